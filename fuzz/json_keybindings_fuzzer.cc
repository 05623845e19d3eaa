// Feeds arbitrary bytes to the JSON reader as a key-binding record, whole and
// as the first value of a body; whatever is read must write back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/json.h"
#include "keybindings/binding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  keybindings::KeyBindings whole;
  if (json::DecodeWhole(text, whole)) {
    auto written = json::Encode(whole);
    if (!written) __builtin_trap();
    keybindings::KeyBindings again;
    if (!json::DecodeWhole(*written, again)) __builtin_trap();
  }
  keybindings::KeyBindings first;
  (void)json::DecodeFirst(text, first);
  (void)json::Parse(text);
  return 0;
}
