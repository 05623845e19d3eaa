// A small HTTPS client: libcurl on Linux and macOS, WinHTTP on Windows. A
// Client owns its connections and may be used by several threads at once;
// connections are kept alive and reused between its requests.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/error.h"

namespace util::http {

struct Options {
  // Check the server's certificate against the system's store (and caFile).
  bool verifyPeer = true;
  // Extra trusted certificates, a PEM file (POSIX builds only).
  std::optional<std::string> caFile;
  // Use the system's proxy settings; otherwise never use a proxy, not even
  // one named in the environment.
  bool useProxy = true;
  // Speak HTTP/1.1 only and offer no application protocol in the handshake.
  bool http11Only = false;
  // Follow redirects to other https addresses.
  bool followRedirects = false;
  std::chrono::milliseconds connectTimeout{10000};
  std::chrono::milliseconds totalTimeout{30000};
  // The most bytes of one answer's body, counted after unpacking; a longer
  // body fails the request with TooLargeText(maxBodyBytes) as its cause.
  size_t maxBodyBytes = size_t{4} << 20;
};

// The cause for an answer past `maxBodyBytes`: "the answer is larger than
// 4 MiB, the most that is read".
std::string TooLargeText(size_t maxBodyBytes);

struct Request {
  std::string method;  // "GET", "PATCH", ...
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // sent as it is, with no content type
  // A shorter time for this request, in all, than the client's totalTimeout.
  std::optional<std::chrono::milliseconds> within;
};

// The time a request may take in all: the client's, or the request's own
// when that is shorter.
inline std::chrono::milliseconds TimeFor(const Options& options, const Request& request) {
  return request.within ? std::min(*request.within, options.totalTimeout) : options.totalTimeout;
}

struct Response {
  int status = 0;
  // The status line as the server sent it, less the protocol version: the
  // code, then a space and the reason phrase when there is one.
  std::string statusText;
  // The body, unpacked when the server compressed it.
  std::string body;
};

class Client {
 public:
  virtual ~Client() = default;
  // Performs a request. The error names the method, the URL and the cause.
  virtual Result<Response> Do(const Request& request) = 0;
};

std::unique_ptr<Client> NewClient(const Options& options);

}  // namespace util::http
