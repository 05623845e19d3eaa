// The key-binding record: the 28 spell-casting events of the client's input
// settings, each with its binding text, and the quick-cast choice of each of
// the four spells when the client gave it.
//
// A binding text is what the client writes: bracketed key names, a chord of
// keys run together ("[Shift][q]"), and a secondary binding after a comma
// ("[p],[Right Arrow]", "[Alt][q]," when there is none). The text is kept as
// the client sent it, escapes included, and written back byte for byte, so a
// secondary binding survives the round trip.
#pragma once

#include <array>
#include <iterator>
#include <optional>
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

// Whether a spell is cast the moment its key is pressed ("Quick Cast" in the
// game's Hotkeys menu), or not; or not known. The client writes it as a JSON
// boolean; the game's own input.ini as 1 or 0, and its copy on the servers
// as the texts "1" and "0": each is taken, and any other value means not
// known, never a failed read.
class Toggle {
 public:
  Toggle() = default;
  explicit Toggle(bool on) : on_(on) {}

  util::Result<void> UnmarshalJSON(std::string_view data);
  util::Result<std::string> MarshalJSON() const;
  // A toggle not known is left out of what is written.
  bool Omitted() const { return !on_.has_value(); }

  const std::optional<bool>& on() const { return on_; }
  bool operator==(const Toggle&) const = default;

 private:
  std::optional<bool> on_;
};

// The choices a set holds, by their member of the client's section
// "Quickbinds": one line each. The section's other members (summoner
// spells, items, the vision item) are the player's for every champion:
// never read, never stored, never sent.
struct QuickCastChoice {
  std::string_view member;  // the member of "Quickbinds"
  std::string_view key;     // the key it belongs to, as a column of `show`
};
inline constexpr QuickCastChoice kQuickCastChoices[] = {
    {"evtCastSpell1smart", "Q"},
    {"evtCastSpell2smart", "W"},
    {"evtCastSpell3smart", "E"},
    {"evtCastSpell4smart", "R"},
};
inline constexpr size_t kQuickCasts = std::size(kQuickCastChoices);

// The quick-cast choices of a set, in the order of kQuickCastChoices. A
// section that is no object, or a member of another shape, reads as no
// choice: it never fails a read.
struct QuickCast {
  std::array<Toggle, kQuickCasts> spells;

  util::Result<void> UnmarshalJSON(std::string_view data);
  util::Result<std::string> MarshalJSON() const;
  // A set without any choice (every set stored before the choices were) has
  // no "Quickbinds" member at all.
  bool Omitted() const;

  bool operator==(const QuickCast&) const = default;
  static const json::Fields<QuickCast>& JsonFields();
};

struct KeyBindings {
  ::keybindings::GameEvents GameEvents;
  QuickCast Quickbinds;

  // Whether none of the 28 events is bound: what an error answer read as
  // bindings gives, and a set no real client holds. Such a set is never
  // stored and never sent.
  bool BindsNothing() const { return GameEvents == ::keybindings::GameEvents{}; }

  bool operator==(const KeyBindings&) const = default;
  static const json::Fields<KeyBindings>& JsonFields();
};

}  // namespace keybindings
