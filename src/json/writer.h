// The JSON writer's building blocks: compact output with no white space
// between tokens. Texts escape '"', '\\', control bytes, "<", ">", "&",
// U+2028 and U+2029, and write each byte that is not valid UTF-8 as the
// escape of U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.h"
#include "util/error.h"

namespace json {

void WriteString(std::string_view text, std::string& out);
void WriteInteger(int64_t number, std::string& out);
// Shortest text that reads back as the same float: plain digits for
// magnitudes from 1e-6 up to 1e21, exponent form outside that.
void WriteNumber(double number, std::string& out);
void WriteValue(const Value& value, std::string& out);

// Writes an object: "{", then each member's name and colon (Name), its value
// written by the caller after each, then "}" (Close).
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
  void Name(std::string_view name) {
    if (!first_) out_.push_back(',');
    first_ = false;
    WriteString(name, out_);
    out_.push_back(':');
  }
  void Close() { out_.push_back('}'); }

 private:
  std::string& out_;
  bool first_ = true;
};

// Copies the output of a field's own writer: it must be exactly one JSON value
// (white space around it allowed). White space outside strings is dropped,
// "<", ">", "&", U+2028 and U+2029 are escaped, every other byte is copied.
util::Result<void> WriteRaw(std::string_view json, std::string& out);

}  // namespace json
