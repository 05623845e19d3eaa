/*
 * Converts key bindings and cast toggles between their JSON text and their fields. Binding and
 * Toggle compare the raw JSON text, quotes included, while the larger types list their members in
 * JsonFields tables. Binding refuses text of the wrong form, but Toggle and QuickCast accept
 * whatever they are given and fall back to unset.
 */
#include "keybindings/binding.h"

#include <algorithm>
#include <utility>

#include "util/format.h"

namespace keybindings {

util::Result<void> Binding::UnmarshalJSON(std::string_view data) {
  if (data == "\"\"") return {};
  if (data == "\"null\"") {
    text_ = "null";
    return {};
  }
  // A comma may stand between a primary and a secondary binding, and after
  // the last bracket; the text must still open with "[" and close with "]".
  std::string shape(data);
  // Only the first "]," loses its comma, and only in this copy: "[q]," passes as "[q]", while
  // text_ keeps the comma.
  if (size_t comma = shape.find("],"); comma != std::string::npos) shape.erase(comma + 1, 1);
  if (data.size() >= 4 && shape.starts_with("\"[") && shape.ends_with("]\"")) {
    text_ = std::string(data.substr(1, data.size() - 2));
    return {};
  }
  return util::Fail(util::Format("Binding not in expected format: %s", data));
}

// text_ was cut from the JSON text without decoding, so putting the quotes back is enough to
// restore what was read.
util::Result<std::string> Binding::MarshalJSON() const { return "\"" + text_ + "\""; }

// Pastes n into the member and the JSON name alike: for 1, Cast1 pairs with "evtCastSpell1". Each
// use gives seven entries and no trailing comma.
#define RAVO_BINDING_FIELDS(n)                                                                      \
  json::Field<&GameEvents::Cast##n>("evtCastSpell" #n),                                             \
      json::Field<&GameEvents::NormalCast##n>("evtNormalCastSpell" #n),                             \
      json::Field<&GameEvents::SelfCast##n>("evtSelfCastSpell" #n),                                 \
      json::Field<&GameEvents::SmartCast##n>("evtSmartCastSpell" #n),                               \
      json::Field<&GameEvents::SmartCastWithIndicator##n>("evtSmartCastWithIndicatorSpell" #n),     \
      json::Field<&GameEvents::SmartPlusSelfCast##n>("evtSmartPlusSelfCastSpell" #n),               \
      json::Field<&GameEvents::SmartPlusSelfCastWithIndicator##n>("evtSmartPlusSelfCastWithIndicatorSpell" #n)

const json::Fields<GameEvents>& GameEvents::JsonFields() {
  static const json::Fields<GameEvents> fields{
      RAVO_BINDING_FIELDS(1),
      RAVO_BINDING_FIELDS(2),
      RAVO_BINDING_FIELDS(3),
      RAVO_BINDING_FIELDS(4),
  };
  return fields;
}

#undef RAVO_BINDING_FIELDS

util::Result<void> Toggle::UnmarshalJSON(std::string_view data) {
  if (data == "true" || data == "1" || data == "\"1\"") {
    on_ = true;
  } else if (data == "false" || data == "0" || data == "\"0\"") {
    on_ = false;
  } else {
    // Other text, such as null or "true" in quotes, clears an earlier state and is not an error.
    on_.reset();
  }
  return {};
}

util::Result<std::string> Toggle::MarshalJSON() const { return on_.value_or(false) ? "true" : "false"; }

bool QuickCast::Omitted() const {
  return std::all_of(spells.begin(), spells.end(), [](const Toggle& toggle) { return toggle.Omitted(); });
}

namespace {

// Pairs spells[Index] with the choice at the same index, so the order of kQuickCastChoices decides
// which toggle a JSON name reaches.
template <size_t... Index>
json::Fields<QuickCast> quickCastFields(std::index_sequence<Index...>) {
  return {json::Element<&QuickCast::spells, Index>(kQuickCastChoices[Index].member)...};
}

}  // namespace

const json::Fields<QuickCast>& QuickCast::JsonFields() {
  static const json::Fields<QuickCast> fields = quickCastFields(std::make_index_sequence<kQuickCasts>());
  return fields;
}

util::Result<void> QuickCast::UnmarshalJSON(std::string_view data) {
  // The toggles never fail a read: a section of another shape gives none.
  *this = QuickCast{};
  // The first reset clears values from an earlier read; this one drops whatever was filled in
  // before the failure.
  if (!json::DecodeFields(data, *this)) *this = QuickCast{};
  return {};
}

util::Result<std::string> QuickCast::MarshalJSON() const { return json::EncodeFields(*this); }

const json::Fields<KeyBindings>& KeyBindings::JsonFields() {
  static const json::Fields<KeyBindings> fields{json::Field<&KeyBindings::GameEvents>("GameEvents"),
                                                json::Field<&KeyBindings::Quickbinds>("Quickbinds")};
  return fields;
}

}  // namespace keybindings
