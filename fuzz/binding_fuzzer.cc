// Feeds arbitrary bytes to the binding reader as a member's raw JSON text.
// An accepted binding must write back as valid JSON that reads back equal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/json.h"
#include "keybindings/binding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The reader is only ever handed one whole JSON value.
  json::Lexer lexer(text);
  if (!lexer.Skip()) return 0;
  lexer.SkipSpace();
  if (!lexer.AtEnd()) return 0;

  keybindings::Binding binding;
  if (!binding.UnmarshalJSON(text)) return 0;
  std::string out;
  if (!json::EncodeTo(binding, out)) __builtin_trap();
  keybindings::Binding again;
  if (!again.UnmarshalJSON(out)) __builtin_trap();
  std::string twice;
  if (!json::EncodeTo(again, twice) || twice != out) __builtin_trap();
  return 0;
}
