/*
 * Checks how binding texts, the 28-event record and the quick-cast choices are read from JSON and
 * written back. Most tests are tables of cases run through the json functions, so an expected text
 * covers the record's own hooks and the encoder's treatment of their output together.
 * EmptyRecordJson builds the expected text of an empty record, and the last test reuses it as the
 * prefix of what a record with choices writes.
 */
#include "keybindings/binding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using keybindings::Binding;
using keybindings::KeyBindings;

// Reads with Binding's own hook but writes through the json encoder, so the result includes the
// encoder's escaping. A refused text gives "<refused>", which no written binding can equal, as a
// JSON string starts with a quote.
std::string RoundTrip(const std::string& jsonText, std::string* error = nullptr) {
  Binding binding;
  auto read = binding.UnmarshalJSON(jsonText);
  if (!read) {
    if (error != nullptr) *error = read.error().text;
    return "<refused>";
  }
  std::string out;
  auto written = json::EncodeTo(binding, out);
  // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function
  // returning a string cannot do.
  EXPECT_TRUE(written);
  return out;
}

TEST(Binding, AcceptedTextsComeBackAsTheyWereRead) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Only the two ends of a text decide whether it is accepted, so "[]", "[a]][b]" and spaces
  // between brackets pass and come back unchanged.
  const Case cases[] = {
      {R"("")", R"("")"},
      {R"("[a]")", R"("[a]")"},
      {R"("[a][b]")", R"("[a][b]")"},
      {R"("[a],[b]")", R"("[a],[b]")"},
      {R"("[a],[b],[c]")", R"("[a],[b],[c]")"},
      {R"("[]")", R"("[]")"},
      {R"("[a] [b]")", R"("[a] [b]")"},
      {R"("[a],")", R"("[a],")"},
      {R"("[a]][b]")", R"("[a]][b]")"},
      {R"("null")", R"("null")"},
      // As the client writes them: a secondary binding after the comma.
      {R"("[p],[Right Arrow]")", R"("[p],[Right Arrow]")"},
      {R"("[Button 2],[Shift][Button 2]")", R"("[Button 2],[Shift][Button 2]")"},
      {R"("[Alt][q],")", R"("[Alt][q],")"},
      {R"("[Alt] [Button 2], [Ctrl] [Button 2]")", R"("[Alt] [Button 2], [Ctrl] [Button 2]")"},
      // The writer escapes "<", ">" and "&"; an escape read stays as written.
      {R"("[2],[<Unbound>]")", R"("[2],[\u003cUnbound\u003e]")"},
      {R"("[<]")", R"("[\u003c]")"},
      {R"("[\u003c]")", R"("[\u003c]")"},
      {R"("[\"]")", R"("[\"]")"},
      {"\"[\xC3\xA9][\xE2\x80\xA8]\"", "\"[\xC3\xA9][\\u2028]\""},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundTrip(c.in), c.out) << c.in;
}

TEST(Binding, RefusedTextsNameTheRawText) {
  // Bare null is refused although the quoted "null" above is accepted, and [] without quotes is an
  // array, not a binding. The last three each get one end right or miss an opening bracket: "]"
  // ends well but starts wrong, "[a]x" the other way round.
  const char* cases[] = {R"("a")", R"("[a")", "5", "true", "{}", "[]", "null", R"("a],b")", R"("]")", R"("[a]x")"};
  for (const char* c : cases) {
    std::string error;
    EXPECT_EQ(RoundTrip(c, &error), "<refused>") << c;
    // The message carries the raw JSON, so for a string the quotes are part of the expected text.
    EXPECT_EQ(error, std::string("Binding not in expected format: ") + c);
  }
}

// Four slots of seven kinds give the 28 members. The slot is the outer loop, so all kinds of spell
// 1 come before "evtCastSpell2", which is the eighth member.
std::string EmptyRecordJson() {
  std::string out = R"({"GameEvents":{)";
  const char* kinds[] = {"Cast", "NormalCast", "SelfCast", "SmartCast", "SmartCastWithIndicator", "SmartPlusSelfCast",
                         "SmartPlusSelfCastWithIndicator"};
  for (int slot = 1; slot <= 4; ++slot) {
    for (const char* kind : kinds) {
      // The text ends in "{" only before the first member; after that it ends in a quote, and a
      // comma is due.
      if (out.back() != '{') out += ",";
      out += "\"evt" + std::string(kind) + "Spell" + std::to_string(slot) + "\":\"\"";
    }
  }
  return out + "}}";
}

TEST(KeyBindingsRecord, WritesAllTwentyEightEventsInTheirFixedOrder) {
  KeyBindings record;
  auto out = json::Encode(record);
  ASSERT_TRUE(out);
  // Comparing the whole text pins the names, their order and the absence of a "Quickbinds" member
  // when no choice is known.
  EXPECT_EQ(*out, EmptyRecordJson());
}

TEST(KeyBindingsRecord, ReadsTheClientsAnswerAndSkipsTheRest) {
  const char* answer = R"({"GameEvents":{"evtCastSpell1":"[q]","evtCameraSnap":"[Space]",
      "evtSmartPlusSelfCastWithIndicatorSpell4":"[Alt][r],[Ctrl][r]","evtNormalCastSpell2":"null"},
      "HUDEvents":{"evtToggleFPS":"[Ctrl][f]"},"Quickbinds":{"evtCastSpell1smart":true}})";
  KeyBindings record;
  ASSERT_TRUE(json::DecodeFirst(answer, record));
  EXPECT_EQ(record.GameEvents.Cast1.text(), "[q]");
  EXPECT_EQ(record.GameEvents.NormalCast2.text(), "null");
  EXPECT_EQ(record.GameEvents.SmartPlusSelfCastWithIndicator4.text(), "[Alt][r],[Ctrl][r]");
  // An event missing from the answer stays empty, unlike NormalCast2 above, whose "null" is kept
  // as text.
  EXPECT_TRUE(record.GameEvents.Cast2.empty());
}

TEST(KeyBindingsRecord, NullsMismatchesAndRefusals) {
  struct Case {
    const char* input;
    const char* error;
  };
  // A null for the record or for GameEvents changes nothing and is no error, but a null for a
  // single event reaches Binding and is refused. Member names match whatever their case.
  const Case cases[] = {
      {"null", ""},
      {"{}", ""},
      {R"({"GameEvents":null})", ""},
      {R"({"gameevents":{"EVTCASTSPELL1":"[a]"}})", ""},
      {R"({"GameEvents":"x"})", "cannot decode string into GameEvents of type object"},
      {R"({"GameEvents":{"evtCastSpell1":null}})", "Binding not in expected format: null"},
      {R"({"GameEvents":{"evtCastSpell1":7}})", "Binding not in expected format: 7"},
  };
  for (const Case& c : cases) {
    KeyBindings record;
    auto result = json::DecodeWhole(c.input, record);
    // A successful read counts as the empty error text, so one comparison serves both outcomes.
    EXPECT_EQ(result ? "" : result.error().text, c.error) << c.input;
  }
  // The table shows only that the folded names do not fail; this shows that their value is stored.
  KeyBindings folded;
  ASSERT_TRUE(json::DecodeWhole(R"({"gameevents":{"EVTCASTSPELL1":"[a]"}})", folded));
  EXPECT_EQ(folded.GameEvents.Cast1.text(), "[a]");
}

}  // namespace

namespace {

using keybindings::KeyBindings;

// The record's quick-cast choices as text: "1" on, "0" off, "-" not known.
std::string Choices(const KeyBindings& record) {
  // One character per spell in the order of kQuickCastChoices: "1010" is Q and E on, W and R off.
  std::string out;
  for (const keybindings::Toggle& toggle : record.Quickbinds.spells) {
    // The outer test asks whether the choice is known, the inner one what it is, so a known false
    // gives "0" and not "-".
    out += toggle.on() ? (*toggle.on() ? "1" : "0") : "-";
  }
  return out;
}

TEST(QuickCast, TheFormsAToggleTakesAndNothingElseFailsARead) {
  struct Case {
    const char* quickbinds;  // the section's JSON
    const char* choices;
  };
  // The number 1 is taken but 1.0 is not, and the text "1" is taken but the text "true" is not.
  // Such a value leaves its own toggle unknown without touching the others.
  const Case cases[] = {
      {R"({"evtCastSpell1smart":true,"evtCastSpell2smart":false,"evtCastSpell3smart":1,"evtCastSpell4smart":0})",
       "1010"},
      {R"({"evtCastSpell1smart":"1","evtCastSpell2smart":"0","evtCastSpell3smart":"true","evtCastSpell4smart":2})",
       "10--"},
      {R"({"evtCastSpell1smart":null,"evtCastSpell2smart":{},"evtCastSpell3smart":[1],"evtCastSpell4smart":1.0})",
       "----"},
      // Only the four spells are read; a missing member is not known.
      {R"({"evtCastAvatarSpell1smart":true,"evtUseItem1smart":true,"evtCastSpell4smart":true})", "---1"},
      {R"({"EVTCASTSPELL2SMART":true})", "-1--"},
      {"{}", "----"},
      // A section of another shape gives no choice, and fails nothing.
      {"null", "----"},
      {R"("evtCastSpell1smart")", "----"},
      {"[true,true]", "----"},
      {"7", "----"},
  };
  for (const Case& c : cases) {
    KeyBindings record;
    // The section sits beside a valid binding, so a failed read could only come from the section.
    std::string answer = std::string(R"({"GameEvents":{"evtCastSpell1":"[q]"},"Quickbinds":)") + c.quickbinds + "}";
    auto read = json::DecodeWhole(answer, record);
    ASSERT_TRUE(read) << c.quickbinds << ": " << read.error().text;
    EXPECT_EQ(Choices(record), c.choices) << c.quickbinds;
  }
}

TEST(QuickCast, TheFileHoldsTheChoicesTheClientGaveAfterTheBindings) {
  std::string bindings = EmptyRecordJson();
  // The brace that closes GameEvents stays, so each expected ending starts with a comma or with
  // the record's own closing brace.
  bindings.pop_back();  // the record's closing brace
  struct Case {
    const char* choices;
    std::string written;  // after the bindings
  };
  const Case cases[] = {
      {"1110",
       R"(,"Quickbinds":{"evtCastSpell1smart":true,"evtCastSpell2smart":true,"evtCastSpell3smart":true,)"
       R"("evtCastSpell4smart":false}})"},
      {"-01-", R"(,"Quickbinds":{"evtCastSpell2smart":false,"evtCastSpell3smart":true}})"},
      // Every set stored before the choices were: the bindings alone.
      {"----", "}"},
  };
  for (const Case& c : cases) {
    KeyBindings record;
    for (size_t i = 0; i < keybindings::kQuickCasts; ++i) {
      // A "-" leaves the toggle as constructed, not known. That differs from off: "-01-" writes
      // false for the second spell and no member for the first.
      if (c.choices[i] != '-') record.Quickbinds.spells[i] = keybindings::Toggle(c.choices[i] == '1');
    }
    auto written = json::Encode(record);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, bindings + c.written) << c.choices;
    KeyBindings back;
    ASSERT_TRUE(json::DecodeWhole(*written, back));
    // Reading the written text back must give an equal record, so a choice left out has to return
    // as not known.
    EXPECT_EQ(back, record) << c.choices;
  }
}

}  // namespace
