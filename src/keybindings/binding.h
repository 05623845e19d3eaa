// The key-binding record: the 28 spell-casting events of the client's input
// settings, each with its binding text.
//
// A binding text is what the client writes: bracketed key names, a chord of
// keys run together ("[Shift][q]"), and a secondary binding after a comma
// ("[p],[Right Arrow]", "[Alt][q]," when there is none). The text is kept as
// the client sent it, escapes included, and written back byte for byte, so a
// secondary binding survives the round trip.
#pragma once

#include <string>
#include <string_view>

#include "json/json.h"
#include "util/error.h"

namespace keybindings {

class Binding {
 public:
  Binding() = default;

  // Accepts the raw JSON text of a binding: the empty string, the string
  // "null" (the client's text for an event never bound), or a string that
  // starts with "[" and ends with "]" (a comma after the last bracket allowed).
  // Anything else fails with "Binding not in expected format: %s".
  util::Result<void> UnmarshalJSON(std::string_view data);
  // The binding as a JSON string, as it was read.
  util::Result<std::string> MarshalJSON() const;

  // The text between the JSON quotes, escapes as written; empty for no binding.
  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }

  bool operator==(const Binding&) const = default;

 private:
  std::string text_;
};

// Why a set that binds nothing is refused, for messages.
inline constexpr std::string_view kBindsNothing =
    "none of the 28 spell events is bound, which no real client's set is";

#define RAVO_BINDING_SLOT(n)                                                                               \
  Binding Cast##n, NormalCast##n, SelfCast##n, SmartCast##n, SmartCastWithIndicator##n, SmartPlusSelfCast##n, \
      SmartPlusSelfCastWithIndicator##n

struct GameEvents {
  RAVO_BINDING_SLOT(1);
  RAVO_BINDING_SLOT(2);
  RAVO_BINDING_SLOT(3);
  RAVO_BINDING_SLOT(4);

  bool operator==(const GameEvents&) const = default;
  static const json::Fields<GameEvents>& JsonFields();
};

#undef RAVO_BINDING_SLOT

struct KeyBindings {
  ::keybindings::GameEvents GameEvents;

  // Whether none of the 28 events is bound: what an error answer read as
  // bindings gives, and a set no real client holds. Such a set is never
  // stored and never sent.
  bool BindsNothing() const { return GameEvents == ::keybindings::GameEvents{}; }

  bool operator==(const KeyBindings&) const = default;
  static const json::Fields<KeyBindings>& JsonFields();
};

}  // namespace keybindings
