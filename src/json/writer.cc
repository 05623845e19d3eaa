/*
 * Appends compact JSON to a string that the caller owns, and so nested values can share one buffer
 * without joining pieces. WriteValue walks a value tree, calling itself for the items of arrays
 * and objects and the string and number writers for the leaves. WriteRaw takes finished JSON text
 * instead, checks it with the Lexer and then copies it byte by byte with the same extra escapes.
 */
#include "json/writer.h"

#include <charconv>
#include <cmath>

#include "json/lexer.h"
#include "util/unicode.h"

namespace json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void writeEscape(unsigned code, std::string& out) {
  out.append("\\u");
  out.push_back(kHex[(code >> 12) & 0xF]);
  out.push_back(kHex[(code >> 8) & 0xF]);
  out.push_back(kHex[(code >> 4) & 0xF]);
  out.push_back(kHex[code & 0xF]);
}

bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&'; }

}  // namespace

void WriteString(std::string_view text, std::string& out) {
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    size_t run = i;
    // Gathers the longest stretch that needs no change and appends it at once; the code below then
    // handles the single character that stopped it.
    while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80 &&
           !needsEscape(static_cast<unsigned char>(text[run]))) {
      ++run;
    }
    out.append(text.substr(i, run - i));
    i = run;
    if (i == text.size()) break;
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default: writeEscape(c, out); break;
      }
      ++i;
      continue;
    }
    util::unicode::Decoded d = util::unicode::DecodeUtf8(text, i);
    if (!d.valid) {
      writeEscape(util::unicode::kReplacement, out);
    } else if (d.rune == 0x2028 || d.rune == 0x2029) {
      writeEscape(d.rune, out);
    } else {
      out.append(text.substr(i, d.size));
    }
    i += d.size;
  }
  out.push_back('"');
}

void WriteInteger(int64_t number, std::string& out) {
  // The longest value, -9223372036854775808, takes 20 characters. to_chars writes no terminator,
  // so result.ptr marks the end.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, result.ptr);
}

void WriteNumber(double number, std::string& out) {
  char buffer[64];
  double magnitude = std::fabs(number);
  // Zero is excluded by name because it is below 1e-6 and would otherwise be written with an
  // exponent.
  bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number,
                              exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  if (exponent) {
    // "1e-07" becomes "1e-7"; positive exponents keep their sign.
    size_t e = text.find('e');
    // For 1e-07, e is 1: the first part is "1e-" and the rest from index 4 is "7". In 1e-10 the
    // digit after the sign is 1, so the text stays whole.
    if (e != std::string_view::npos && e + 3 < text.size() && text[e + 1] == '-' && text[e + 2] == '0') {
      out.append(text.substr(0, e + 2));
      out.append(text.substr(e + 3));
      return;
    }
  }
  out.append(text);
}

void WriteValue(const Value& value, std::string& out) {
  struct Visitor {
    std::string& out;
    void operator()(std::monostate) { out.append("null"); }
    void operator()(bool b) { out.append(b ? "true" : "false"); }
    void operator()(double d) { WriteNumber(d, out); }
    void operator()(const std::string& s) { WriteString(s, out); }
    void operator()(const Array& array) {
      out.push_back('[');
      for (size_t i = 0; i < array.size(); ++i) {
        if (i != 0) out.push_back(',');
        WriteValue(array[i], out);
      }
      out.push_back(']');
    }
    void operator()(const Object& object) {
      // The constructor has already written the "{", so an empty object still comes out as {}.
      ObjectWriter writer(out);
      for (const auto& [name, member] : object) {
        writer.Name(name);
        WriteValue(member, out);
      }
      writer.Close();
    }
  };
  std::visit(Visitor{out}, value.data);
}

util::Result<void> WriteRaw(std::string_view json, std::string& out) {
  Lexer lexer(json);
  // The whole text is checked before the first byte is appended, so a failure leaves out
  // unchanged. The copying loop below relies on this check for its string tracking.
  RAVO_TRY(lexer.Skip());
  lexer.SkipSpace();
  if (!lexer.AtEnd()) return std::unexpected(lexer.ErrorHere("after top-level value"));

  bool inString = false;
  for (size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (!inString) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      if (c == '"') inString = true;
      out.push_back(c);
      continue;
    }
    switch (c) {
      case '"':
        inString = false;
        out.push_back(c);
        break;
      case '\\':
        out.push_back(c);
        // Takes the escaped byte along with its backslash, so \" does not end the string. The
        // index stays in range because Skip refuses a string that ends in a backslash.
        out.push_back(json[++i]);
        break;
      case '<': case '>': case '&':
        writeEscape(static_cast<unsigned char>(c), out);
        break;
      default:
        // U+2028 and U+2029 are the UTF-8 bytes E2 80 A8 and E2 80 A9; the extra step of 2 passes
        // over the last two.
        if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < json.size() &&
            static_cast<unsigned char>(json[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(json[i + 2]) == 0xA8 || static_cast<unsigned char>(json[i + 2]) == 0xA9)) {
          writeEscape(static_cast<unsigned char>(json[i + 2]) == 0xA8 ? 0x2028 : 0x2029, out);
          i += 2;
        } else {
          out.push_back(c);
        }
    }
  }
  return {};
}

}  // namespace json
