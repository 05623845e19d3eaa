// The client's event stream: WAMP 1.0 text messages on a WebSocket at the
// client's port, with the same credentials as the requests. The client
// publishes each change of its resources there as it happens; Ravo follows
// two: the game-flow phase, and the champion-select session (the champion of
// the local player). Its readers see events, never the wire's text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "game/game.h"
#include "util/error.h"
#include "util/websocket.h"

namespace lolclient {

// The game-flow phase is now `phase`.
struct PhaseChanged {
  game::Phase phase = game::Phase_UNKNOWN;
};
// In champion select, the local player has `champion` (0 while none yet).
struct ChampionChanged {
  int64_t champion = 0;
};
// Champion select is over (its session was deleted).
struct ChampSelectOver {};
// A message that says nothing of what Ravo follows (a welcome, another
// resource, text that is no event): only that the stream is alive.
struct OtherMessage {};

using ClientEvent = std::variant<OtherMessage, PhaseChanged, ChampionChanged, ChampSelectOver>;

// What one message of the stream says.
ClientEvent ParseEvent(std::string_view message);

// The events of the resources Ravo follows. One thread reads it; any thread
// may close it.
class EventStream {
 public:
  virtual ~EventStream() = default;
  // The next message's event; nothing once the stream has ended (the client
  // closed it, or Close was called). Fails when the connection breaks.
  virtual util::Result<std::optional<ClientEvent>> Next() = 0;
  // Ends the stream: a Next that waits returns nothing.
  virtual void Close() = 0;
};

// Subscribes `stream` (open at the client's port) to the resources Ravo
// follows, and reads their events from it.
util::Result<std::unique_ptr<EventStream>> Follow(std::unique_ptr<util::ws::Stream> stream);

}  // namespace lolclient
