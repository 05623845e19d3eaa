// The WebSocket protocol over a byte connection, on Linux and macOS: the
// client's upgrade request and the check of the peer's answer, then the
// frames in and out, with wslay. The connection is libcurl's
// (websocket_curl.cc); the fuzzer gives one in memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/websocket.h"

namespace util::ws {

// The bytes under a stream: a TLS connection, read without waiting.
class Connection {
 public:
  virtual ~Connection() = default;
  // What has come, at most `size` bytes; 0 when nothing has come yet. Fails
  // when the connection broke or the peer ended it.
  virtual Result<size_t> Read(char* buffer, size_t size) = 0;
  // Writes all of `data`.
  virtual Result<void> Write(std::string_view data) = 0;
  // Waits until something may be read, at most `within` (nothing: without a
  // bound), or until Wake; true when woken.
  virtual Result<bool> Wait(std::optional<std::chrono::milliseconds> within) = 0;
  // Ends a Wait, from any thread.
  virtual void Wake() = 0;
};

// The Sec-WebSocket-Accept value a peer must answer to `key`: the Base64 of
// the SHA-1 of the key and the protocol's fixed text.
std::string AcceptFor(std::string_view key);

// A new random Sec-WebSocket-Key.
std::string NewKey();

// The upgrade request for the resource `path` of `host` ("127.0.0.1:2999").
std::string UpgradeRequest(std::string_view host, std::string_view path, std::string_view key,
                           const Options& options);

// Upgrades `connection` to a WebSocket stream: writes the request, reads the
// answer's head (at most 16 KiB, within `timeout`) and checks it (status
// 101, an upgrade to websocket, the Accept of the key, no subprotocol but the
// one asked for). `url` names the stream in errors.
Result<std::unique_ptr<Stream>> Upgrade(std::unique_ptr<Connection> connection, std::string_view url,
                                        std::string_view host, std::string_view path, std::string_view key,
                                        const Options& options, std::chrono::milliseconds timeout);

}  // namespace util::ws
