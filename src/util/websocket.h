// A WebSocket stream of text messages over TLS, for a peer's event stream:
// libcurl and wslay on Linux and macOS, WinHTTP on Windows. One thread reads
// it; any thread may close it. Each message is read within a bound: a longer
// one is dropped whole, and the stream goes on.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"
#include "util/http.h"

namespace util::ws {

struct Options {
  // The connection's settings: certificate check, proxy, connect timeout
  // (see util::http::Options; the total timeout is not used).
  http::Options connection;
  // Headers of the upgrade request (Authorization).
  std::vector<std::pair<std::string, std::string>> headers;
  // The subprotocol asked for ("wamp"); the peer may choose none.
  std::string subprotocol;
  // The most bytes of one message, reassembled from its fragments.
  size_t maxMessageBytes = size_t{4} << 20;
  // Called for each message dropped as longer than maxMessageBytes.
  std::function<void(size_t atLeastBytes)> dropped;
};

class Stream {
 public:
  virtual ~Stream() = default;
  // The next whole text message; nothing once the stream has ended (the
  // peer closed it, or Close was called). Binary messages are passed over.
  // Fails when the connection breaks.
  virtual Result<std::optional<std::string>> Next() = 0;
  // Sends one text message.
  virtual Result<void> Send(std::string_view text) = 0;
  // Ends the stream, from any thread: a Next that waits returns nothing.
  virtual void Close() = 0;
};

// Opens the stream at `url` ("wss://127.0.0.1:2999/"). The error names the
// URL and why ("the server answered 403 Forbidden").
Result<std::unique_ptr<Stream>> Open(const std::string& url, const Options& options);

// Reassembles messages from their fragments within a bound.
class Assembler {
 public:
  explicit Assembler(size_t maxBytes) : maxBytes_(maxBytes) {}
  // A message begins; `text` when it is a text message.
  void Begin(bool text);
  // The next bytes of the message.
  void Add(std::string_view bytes);
  // The message is whole: its text, or nothing (not text, or longer than
  // the bound: then `dropped` gets at least how long it was).
  std::optional<std::string> End(const std::function<void(size_t)>& dropped);

 private:
  size_t maxBytes_;
  std::string message_;
  size_t length_ = 0;
  bool text_ = false;
  bool open_ = false;
};

}  // namespace util::ws
