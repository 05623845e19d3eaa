#include "keybindings/binding.h"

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
  if (size_t comma = shape.find("],"); comma != std::string::npos) shape.erase(comma + 1, 1);
  if (data.size() >= 4 && shape.starts_with("\"[") && shape.ends_with("]\"")) {
    text_ = std::string(data.substr(1, data.size() - 2));
    return {};
  }
  return util::Fail(util::Format("Binding not in expected format: %s", data));
}

util::Result<std::string> Binding::MarshalJSON() const { return "\"" + text_ + "\""; }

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
    on_.reset();
  }
  return {};
}

util::Result<std::string> Toggle::MarshalJSON() const { return on_.value_or(false) ? "true" : "false"; }

namespace {

// The section as JSON: the four members, each read leniently by its toggle.
struct QuickCastRecord {
  Toggle Spell1, Spell2, Spell3, Spell4;
  static const json::Fields<QuickCastRecord>& JsonFields() {
    static const json::Fields<QuickCastRecord> fields{json::Field<&QuickCastRecord::Spell1>("evtCastSpell1smart"),
                                                      json::Field<&QuickCastRecord::Spell2>("evtCastSpell2smart"),
                                                      json::Field<&QuickCastRecord::Spell3>("evtCastSpell3smart"),
                                                      json::Field<&QuickCastRecord::Spell4>("evtCastSpell4smart")};
    return fields;
  }
};

}  // namespace

util::Result<void> QuickCast::UnmarshalJSON(std::string_view data) {
  // The toggles never fail a read: a section of another shape gives none.
  QuickCastRecord read;
  if (!data.starts_with('{') || !json::DecodeLenient(data, read)) read = QuickCastRecord{};
  *this = QuickCast{read.Spell1, read.Spell2, read.Spell3, read.Spell4};
  return {};
}

util::Result<std::string> QuickCast::MarshalJSON() const {
  return json::Encode(QuickCastRecord{Spell1, Spell2, Spell3, Spell4});
}

const json::Fields<KeyBindings>& KeyBindings::JsonFields() {
  static const json::Fields<KeyBindings> fields{json::Field<&KeyBindings::GameEvents>("GameEvents"),
                                                json::Field<&KeyBindings::Quickbinds>("Quickbinds")};
  return fields;
}

}  // namespace keybindings
