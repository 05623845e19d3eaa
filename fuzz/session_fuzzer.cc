// Feeds arbitrary bytes to the two game-flow readers as the client's answers:
// the session record and the locked-in champion's number.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/game.h"
#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  game::Game session;
  if (json::DecodeFirst(text, session)) (void)session.GetPhase();
  int64_t champion = 0;
  (void)json::DecodeFirst(text, champion);
  return 0;
}
