// Feeds arbitrary bytes to the reader of the client's event stream as what the
// client sends after a well-formed upgrade: wslay's frames, the reassembly of
// messages within their bound (small here, so that it is passed often), and
// the reading of each message as the client's event.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lolclient/events.h"
#include "util/websocket_frames.h"

namespace {

// The client's side: the answer to the upgrade, then the fuzzer's bytes, a
// little at a time, then the end of the connection.
class Replay final : public util::ws::Connection {
 public:
  explicit Replay(std::string_view bytes) : bytes_(bytes) {}

  util::Result<size_t> Read(char* buffer, size_t size) override {
    if (!answer_.empty()) return take(answer_, buffer, size);
    if (bytes_.empty()) return util::Fail("read: the peer ended the connection");
    // Now and then nothing has come yet.
    if (++reads_ % 3 == 0) return size_t{0};
    return take(bytes_, buffer, std::min<size_t>(size, 1 + reads_ % 7));
  }

  util::Result<void> Write(std::string_view data) override {
    if (answer_.empty() && !upgraded_) {
      // The key of the upgrade request, answered as a client would.
      size_t at = data.find("Sec-WebSocket-Key: ");
      std::string key(data.substr(at + 19, data.find("\r\n", at) - at - 19));
      answer_ = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Protocol: wamp\r\nSec-WebSocket-Accept: " +
                util::ws::AcceptFor(key) + "\r\n\r\n";
      upgraded_ = true;
    }
    return {};
  }

  util::Result<bool> Wait(std::optional<std::chrono::milliseconds> /*within*/) override { return false; }
  void Wake() override {}

 private:
  static size_t take(std::string_view& from, char* buffer, size_t size) {
    size_t n = std::min(size, from.size());
    from.copy(buffer, n);
    from.remove_prefix(n);
    return n;
  }
  static size_t take(std::string& from, char* buffer, size_t size) {
    size_t n = std::min(size, from.size());
    from.copy(buffer, n);
    from.erase(0, n);
    return n;
  }

  std::string_view bytes_;
  std::string answer_;
  bool upgraded_ = false;
  size_t reads_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  util::ws::Options options;
  options.subprotocol = "wamp";
  options.maxMessageBytes = 4096;
  size_t dropped = 0;
  options.dropped = [&](size_t bytes) {
    if (bytes <= options.maxMessageBytes) __builtin_trap();
    ++dropped;
  };
  auto stream = util::ws::Upgrade(std::make_unique<Replay>(std::string_view(reinterpret_cast<const char*>(data), size)),
                                  "wss://127.0.0.1:1/", "127.0.0.1:1", "/", util::ws::NewKey(), options,
                                  std::chrono::milliseconds(0));
  if (!stream) __builtin_trap();
  for (int messages = 0; messages < 100000; ++messages) {
    auto next = (*stream)->Next();
    if (!next || !*next) break;
    if ((*next)->size() > options.maxMessageBytes) __builtin_trap();
    (void)lolclient::ParseEvent(**next);
  }
  return 0;
}
