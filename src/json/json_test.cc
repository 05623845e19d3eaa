/*
 * Checks the JSON reader and writer through Sample, a record with a field of nearly every
 * supported kind. Reading tests decode literal text into a fresh Sample and look at both the error
 * text and the fields, since a failed read can still have filled some of them. Writing tests
 * compare the exact output. Sample's field table is shared by both sides: its order settles folded
 * name matches and the order of written members, so a change to it affects tests of both.
 */
#include "json/json.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A field with its own reader and writer: keeps the raw text, refuses "bad".
struct Raw {
  // Starts empty, which is not valid JSON, so a Sample can be encoded only after this is set.
  std::string seen;
  util::Result<void> UnmarshalJSON(std::string_view data) {
    // The reader gets raw JSON text, so the quotes are part of what is compared.
    if (data == "\"bad\"") return util::Fail("refused " + std::string(data));
    seen = std::string(data);
    return {};
  }
  util::Result<std::string> MarshalJSON() const { return seen; }
};

struct Inner {
  int64_t n = 0;
  std::string s;
  static const json::Fields<Inner>& JsonFields() {
    static const json::Fields<Inner> fields{json::Field<&Inner::n>("n"), json::Field<&Inner::s>("s")};
    return fields;
  }
};

// The fields of the basic kinds start with values that differ from their type's default, so a test
// can tell a field that was left alone from one that was reset.
struct Sample {
  std::string text = "keep";
  int64_t integer = 7;
  double number = 1.5;
  bool flag = true;
  std::vector<std::string> list{"x"};
  std::map<std::string, int64_t> map{{"k", 1}};
  json::Value any = json::Value("old");
  Inner inner{3, "in"};
  json::EmptyObject empty;
  Raw raw;
  std::string upperFirst;
  std::string lowerSecond;
  std::string kelvin;

  static const json::Fields<Sample>& JsonFields() {
    // "aB" and "ab" are equal once case is folded, and "aB" comes first. The folded match depends
    // on that order.
    static const json::Fields<Sample> fields{
        json::Field<&Sample::text>("text"),         json::Field<&Sample::integer>("integer"),
        json::Field<&Sample::number>("number"),     json::Field<&Sample::flag>("flag"),
        json::Field<&Sample::list>("list"),         json::Field<&Sample::map>("map"),
        json::Field<&Sample::any>("any"),           json::Field<&Sample::inner>("inner"),
        json::Field<&Sample::empty>("empty"),       json::Field<&Sample::raw>("raw"),
        json::Field<&Sample::upperFirst>("aB"),     json::Field<&Sample::lowerSecond>("ab"),
        json::Field<&Sample::kelvin>("kelvin"),
    };
    return fields;
  }
};

// Success gives an empty text, so one comparison in a table covers both success and the exact
// error.
std::string ErrorOf(const util::Result<void>& result) { return result ? "" : result.error().text; }

TEST(JsonRead, MembersMatchExactlyFirstThenByCaseFoldingInDeclarationOrder) {
  Sample s;
  // "ab" reaches lowerSecond although "aB" is declared earlier and folds to the same name: exact
  // names are tried over the whole table before any folded one.
  ASSERT_TRUE(json::DecodeWhole(R"({"ab":"exact","TEXT":"folded"})", s));
  EXPECT_EQ(s.lowerSecond, "exact");
  EXPECT_EQ(s.upperFirst, "");
  EXPECT_EQ(s.text, "folded");

  Sample t;
  // "AB" equals neither name exactly and both when folded, so the earlier declared field takes it.
  // The unknown member's nested value is skipped whole.
  ASSERT_TRUE(json::DecodeWhole(R"({"AB":"first declared wins","unknown":[1,{"a":2}]})", t));
  EXPECT_EQ(t.upperFirst, "first declared wins");
  EXPECT_EQ(t.lowerSecond, "");

  // U+212A KELVIN SIGN folds to k.
  Sample u;
  // The literal is split after \xAA because the hex escape would otherwise take the E of ELVIN as
  // another digit.
  ASSERT_TRUE(json::DecodeWhole("{\"\xE2\x84\xAA" "ELVIN\":\"K\"}", u));
  EXPECT_EQ(u.kelvin, "K");
}

TEST(JsonRead, NullLeavesScalarsAndRecordsAndEmptiesCollections) {
  Sample s;
  ASSERT_TRUE(json::DecodeWhole(
      R"({"text":null,"integer":null,"number":null,"flag":null,"list":null,"map":null,"any":null,"inner":null,"empty":null,"raw":null})",
      s));
  EXPECT_EQ(s.text, "keep");
  EXPECT_EQ(s.integer, 7);
  EXPECT_EQ(s.number, 1.5);
  EXPECT_TRUE(s.flag);
  EXPECT_TRUE(s.list.empty());
  EXPECT_TRUE(s.map.empty());
  EXPECT_TRUE(s.any.IsNull());
  EXPECT_EQ(s.inner.n, 3);
  EXPECT_EQ(s.raw.seen, "null");  // its own reader is handed the null itself
}

TEST(JsonRead, MismatchLetsReadingGoOnAndFailsWithTheFirst) {
  Sample s;
  // Three values mismatch here: 1.5, "x" and "z". Only the first is reported, yet "text" and
  // "inner.s" are still filled, and integer keeps its 7 because a token with a fraction is never
  // converted.
  auto result = json::DecodeWhole(R"({"integer":1.5,"text":"filled","inner":{"n":"x","s":"y"},"number":"z"})", s);
  EXPECT_EQ(ErrorOf(result), "cannot decode number 1.5 into integer of type integer");
  EXPECT_EQ(s.text, "filled");
  EXPECT_EQ(s.inner.s, "y");
  EXPECT_EQ(s.integer, 7);

  Sample t;
  EXPECT_EQ(ErrorOf(json::DecodeWhole(R"({"inner":{"n":true}})", t)),
            "cannot decode bool into inner.n of type integer");
}

TEST(JsonRead, OwnReaderRefusalEndsTheReadAtOnceEvenAfterAMismatch) {
  Sample s;
  // The mismatch on integer is only noted, to be reported at the end. The refusal by raw returns
  // at once, so it is the error that comes out and "text" is never reached.
  auto result = json::DecodeWhole(R"({"integer":"x","raw":"bad","text":"late"})", s);
  EXPECT_EQ(ErrorOf(result), "refused \"bad\"");
  EXPECT_EQ(s.text, "keep");
}

TEST(JsonRead, OwnReaderGetsTheRawTextWithEscapesAsWritten) {
  Sample s;
  // The spaces around the value are not handed over, while the escapes inside it stay undecoded.
  ASSERT_TRUE(json::DecodeWhole(R"({"raw" : "[\u003c]\n" })", s));
  EXPECT_EQ(s.raw.seen, R"("[\u003c]\n")");
}

TEST(JsonRead, NumbersByDeclaredType) {
  struct Case {
    const char* input;
    const char* error;
  };
  // The first two integers are the limits of int64_t, and the third is one past the upper limit.
  // 1e2 and 1.0 are whole in value but refused for their exponent or point. A double may underflow
  // (1e-400) but not overflow (1e400). Inside a generic value the message names no field. In 01
  // the number ends after the 0, so the 1 is a stray character after the pair.
  const Case cases[] = {
      {R"({"integer":9223372036854775807})", ""},
      {R"({"integer":-9223372036854775808})", ""},
      {R"({"integer":9223372036854775808})",
       "cannot decode number 9223372036854775808 into integer of type integer"},
      {R"({"integer":1e2})", "cannot decode number 1e2 into integer of type integer"},
      {R"({"integer":1.0})", "cannot decode number 1.0 into integer of type integer"},
      {R"({"number":1e308})", ""},
      {R"({"number":1e-400})", ""},
      {R"({"number":1e400})", "cannot decode number 1e400 into number of type number"},
      {R"({"any":[1e400]})", "cannot decode number 1e400 into a value of type number"},
      {R"({"integer":01})", "invalid character '1' after object key:value pair"},
      {R"({"number":-})", "invalid character '}' in numeric literal"},
  };
  for (const Case& c : cases) {
    Sample s;
    EXPECT_EQ(ErrorOf(json::DecodeWhole(c.input, s)), c.error) << c.input;
  }
}

TEST(JsonRead, WholeTextVersusFirstValue) {
  struct Case {
    std::string input;
    const char* whole;
    const char* first;
  };
  // The two columns differ only where something follows the first value. Both functions skip over
  // the whole value before they decode it, so a syntax error anywhere in it hides a mismatch that
  // comes earlier, such as the "x" given for integer.
  const Case cases[] = {
      {" {\"integer\":2}\n\t ", "", ""},
      {"{\"integer\":2} trailing", "invalid character 't' after top-level value", ""},
      {"{}{}", "invalid character '{' after top-level value", ""},
      {"\xEF\xBB\xBF{}", "invalid character '\\xef' looking for beginning of value",
       "invalid character '\\xef' looking for beginning of value"},
      {"", "unexpected end of JSON input", "unexpected end of JSON input"},
      {"   ", "unexpected end of JSON input", "unexpected end of JSON input"},
      {"{\"integer\":", "unexpected end of JSON input", "unexpected end of JSON input"},
      // Malformed input fails at once, before any mismatch is reported.
      {"{\"integer\":\"x\",\"text\":}", "invalid character '}' looking for beginning of value",
       "invalid character '}' looking for beginning of value"},
      {"{\"text\":\"a\x01\"}", "invalid character '\\x01' in string literal",
       "invalid character '\\x01' in string literal"},
      {"{\"text\":\"\\x\"}", "invalid character 'x' in string escape code",
       "invalid character 'x' in string escape code"},
      {"{\"text\":tru}", "invalid character '}' in literal true (expecting 'e')",
       "invalid character '}' in literal true (expecting 'e')"},
      {"[1,]", "invalid character ']' looking for beginning of value",
       "invalid character ']' looking for beginning of value"},
  };
  for (const Case& c : cases) {
    Sample whole;
    Sample first;
    auto wholeResult = json::DecodeWhole(c.input, whole);
    auto firstResult = json::DecodeFirst(c.input, first);
    EXPECT_EQ(ErrorOf(wholeResult), c.whole) << c.input;
    EXPECT_EQ(ErrorOf(firstResult), c.first) << c.input;
  }

  int64_t number = 0;
  // The first value may end without a separator: the number stops at the "a".
  ASSERT_TRUE(json::DecodeFirst("157abc", number));
  EXPECT_EQ(number, 157);
}

TEST(JsonRead, StringsResolveEscapesAndReplaceInvalidUtf8) {
  struct Case {
    std::string input;
    std::string text;
  };
  // A surrogate pair joins into one character of four bytes, while a lone half becomes U+FFFD (EF
  // BF BD) and the text after it is kept. Bytes that are not valid UTF-8 are replaced the same
  // way. A cut-off sequence such as \xC3 does not swallow the closing quote.
  const Case cases[] = {
      {R"("a\"\\\/\b\f\n\r\t")", "a\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\ud800x")", "\xEF\xBF\xBDx"},
      {R"("\udc00")", "\xEF\xBF\xBD"},
      {"\"a\xFF" "b\"", "a\xEF\xBF\xBD" "b"},
      {"\"\xC3\"", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    std::string text;
    ASSERT_TRUE(json::DecodeWhole(c.input, text)) << c.input;
    EXPECT_EQ(text, c.text) << c.input;
  }
}

TEST(JsonRead, TypeMismatchesOfEveryKind) {
  Sample s;
  auto result = json::DecodeWhole(R"({"list":{},"map":[],"inner":"s","empty":[],"flag":0,"text":{"a":1}})", s);
  EXPECT_EQ(ErrorOf(result), "cannot decode object into list of type list");
  // The type is checked before the list is cleared, so a mismatch leaves the old elements in
  // place.
  EXPECT_EQ(s.list, std::vector<std::string>{"x"});
}

TEST(JsonRead, DeepNestingIsRefused) {
  // The brackets are balanced, so depth is the only thing that can fail here.
  std::string deep(5000, '[');
  deep += std::string(5000, ']');
  auto parsed = json::Parse(deep);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().text, "exceeded max depth");
  json::Value any;
  EXPECT_EQ(ErrorOf(json::DecodeWhole(deep, any)), "exceeded max depth");
}

TEST(JsonRead, ValuesThatWouldTakeTooMuchMemoryAreRefused) {
  // A few megabytes of text that would unfold into hundreds of megabytes.
  auto repeated = [](std::string_view head, std::string_view item, size_t n, std::string_view tail) {
    std::string text(head);
    // Each of the n items gets a comma and one more item ends the text, so the result holds n + 1
    // items: 1'000'001 zeros for a million.
    for (size_t i = 0; i < n; ++i) text.append(item).push_back(',');
    text.append(item).append(tail);
    return text;
  };
  std::string zeros = repeated("[", "0", 1'000'000, "]");
  std::vector<Sample> records;
  std::map<std::string, Sample> byName;
  json::Value any;
  // Elements are charged by their size in memory, so a two-byte "{}" costs a whole Sample. In the
  // last text the added comma falls inside the quotes, so the members are named "" or "," over and
  // over; each is charged as it is read, even though it replaces an earlier one.
  const std::string cases[] = {
      ErrorOf(json::DecodeWhole(zeros, any)),
      [&] {
        auto parsed = json::Parse(repeated("{\"a\":[", "[]", 1'000'000, "]}"));
        return parsed ? std::string() : parsed.error().text;
      }(),
      ErrorOf(json::DecodeFirst(repeated("[", "{}", 200'000, "]"), records)),
      ErrorOf(json::DecodeFirst(repeated("{\"", "\":{},\"", 200'000, "\":{}}"), byName)),
  };
  for (const std::string& error : cases) EXPECT_EQ(error, "the value needs more than 32 MiB of memory");
  // Within the budget, the same shapes read as usual.
  std::vector<int64_t> numbers;
  // The same text that was refused as a json::Value fits here, because an int64_t element is
  // charged less.
  EXPECT_EQ(ErrorOf(json::DecodeWhole(zeros, numbers)), "");
  EXPECT_EQ(numbers.size(), 1'000'001u);
}

TEST(JsonRead, GenericValues) {
  auto value = json::Parse(R"({"b":[true,false,null,-2.5e1,"s"],"a":{},"b":1})");
  ASSERT_TRUE(value);
  const json::Object* object = value->AsObject();
  ASSERT_NE(object, nullptr);
  // Three members are written, but "b" comes twice and keeps one place.
  EXPECT_EQ(object->size(), 2u);
  EXPECT_EQ(*object->at("b").AsNumber(), 1.0);  // the later duplicate wins
}

TEST(JsonWrite, RecordsInDeclarationOrderMapsInByteOrder) {
  Sample s;
  // Byte order puts "B" (0x42) before "a" (0x61), and "é", which starts with 0xC3, last.
  s.map = {{"b", 2}, {"a", 1}, {"B", 3}, {"\xC3\xA9", 4}};
  s.any = json::Value(json::Object{{"z", json::Value(1.0)}, {"y", json::Value(json::Array{json::Value(), json::Value(true)})}});
  // The spaces show that a field's own output is compacted, not copied as it stands.
  s.raw.seen = " { \"k\" : [ 1 , 2 ] } ";
  auto out = json::Encode(s);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out,
            R"({"text":"keep","integer":7,"number":1.5,"flag":true,"list":["x"],"map":{"B":3,"a":1,"b":2,"é":4},)"
            R"("any":{"y":[null,true],"z":1},"inner":{"n":3,"s":"in"},"empty":{},"raw":{"k":[1,2]},"aB":"","ab":"","kelvin":""})");
}

TEST(JsonWrite, TextEscapes) {
  std::string out;
  json::WriteString("q\"b\\s/<>&\n\r\t\x01\x1f\x7f \xE2\x80\xA8\xE2\x80\xA9 \xFF\xC3 \xC3\xA9", out);
  EXPECT_EQ(out, R"("q\"b\\s/\u003c\u003e\u0026\n\r\t\u0001\u001f)" "\x7f" R"( \u2028\u2029 \ufffd\ufffd é")");
}

TEST(JsonWrite, OwnWriterOutputIsValidatedAndCopied) {
  struct Case {
    std::string raw;
    std::string out;
    std::string error;
  };
  const Case cases[] = {
      {" \"[<]\" ", R"("[\u003c]")", ""},
      {"\"[\\u003c]\"", R"("[\u003c]")", ""},
      {"\"a\xE2\x80\xA8\xFF\"", "\"a\\u2028\xFF\"", ""},
      {"[ 1, {\"a b\" : true} ]", R"([1,{"a b":true}])", ""},
      {"\"[a\"b]\"", "", "invalid character 'b' after top-level value"},
      {"\"a\\q\"", "", "invalid character 'q' in string escape code"},
      {"\"a\nb\"", "", "invalid character '\\x0a' in string literal"},
      {"", "", "unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    std::string out;
    auto result = json::WriteRaw(c.raw, out);
    EXPECT_EQ(ErrorOf(result), c.error) << c.raw;
    // What a failed call leaves in out is not checked.
    if (result) {
      EXPECT_EQ(out, c.out) << c.raw;
    }
  }
}

TEST(JsonWrite, Numbers) {
  struct Case {
    double number;
    const char* text;
  };
  // The change to exponent form is tested on both sides: 1e20 is written in full and 1e21 is not;
  // 1e-6 is written in full and 1e-7 is not. A positive exponent has its plus sign, and a
  // one-digit exponent has no leading zero.
  const Case cases[] = {{0, "0"},         {100, "100"},        {2.5, "2.5"},   {-0.1, "-0.1"},
                        {1e20, "100000000000000000000"},      {1e21, "1e+21"}, {1e-6, "0.000001"},
                        {1e-7, "1e-7"},   {1.5e-10, "1.5e-10"}, {123456789.125, "123456789.125"}};
  for (const Case& c : cases) {
    std::string out;
    json::WriteNumber(c.number, out);
    EXPECT_EQ(out, c.text);
  }
}

}  // namespace
