// The client's event stream: WAMP 1.0 text messages on a WebSocket at the
// client's port, with the same credentials as the requests. The client
// publishes each change of its resources there as it happens; Ravo follows
// two: the game-flow phase, and the champion-select session (the champion of
// the local player).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lolclient {

// One event of a resource Ravo follows.
struct ClientEvent {
  enum class Kind { kPhase, kChampSelect };
  Kind kind = Kind::kPhase;
  // kPhase: the phase text ("ChampSelect").
  std::string phase;
  // kChampSelect: the champion the local player has (0 while none yet);
  // nothing when champion select is over (the session was deleted).
  std::optional<int64_t> champion;
};

// What a message of the stream says of the resources Ravo follows; nothing
// for any other message (a welcome, another resource, text that is no
// event).
std::optional<ClientEvent> ParseEvent(std::string_view message);

// The messages that subscribe to the resources Ravo follows.
std::vector<std::string> Subscriptions();

}  // namespace lolclient
