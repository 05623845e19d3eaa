// The libcurl side of util/websocket.h, for Linux and macOS: libcurl makes
// the TLS connection with the requests' settings and hands its bytes over;
// websocket_frames.cc speaks the protocol on it.
#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "util/curl_connection.h"
#include "util/format.h"
#include "util/handle.h"
#include "util/websocket.h"
#include "util/websocket_frames.h"

namespace util::ws {

namespace {

using Easy = UniqueHandle<PointerTraits<CURL*, [](CURL* easy) { curl_easy_cleanup(easy); }>>;

// A TLS connection of libcurl's, read and written without waiting, and a pipe
// that wakes a wait on it.
class CurlConnection final : public Connection {
 public:
  CurlConnection(Easy easy, curl_socket_t socket, std::string url)
      : easy_(std::move(easy)), socket_(socket), url_(std::move(url)) {
    if (pipe(wake_) == 0) {
      // Both ends must not block: the draining loop in Wait ends when the pipe is empty, and Wake
      // returns at once when it is full. Without a pipe the descriptors stay -1, and Wait polls
      // the socket alone.
      for (int fd : wake_) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
  }
  ~CurlConnection() override {
    for (int fd : wake_) {
      if (fd >= 0) close(fd);
    }
  }

  Result<size_t> Read(char* buffer, size_t size) override {
    size_t got = 0;
    CURLcode code = curl_easy_recv(easy_.get(), buffer, size, &got);
    // Zero means "nothing yet" to the caller. The end of the connection, which libcurl reports as
    // success with no bytes, becomes an error below so that the two stay distinct.
    if (code == CURLE_AGAIN) return size_t{0};
    if (code != CURLE_OK) return Fail(Format("read: %s", curl_easy_strerror(code)));
    if (got == 0) return Fail("read: the peer ended the connection");
    return got;
  }

  Result<void> Write(std::string_view data) override {
    while (!data.empty()) {
      size_t sent = 0;
      CURLcode code = curl_easy_send(easy_.get(), data.data(), data.size(), &sent);
      if (code == CURLE_AGAIN) {
        // The socket doesn't wait by itself, so a full send buffer is waited on here, up to ten
        // seconds each time it fills.
        pollfd writable{socket_, POLLOUT, 0};
        if (poll(&writable, 1, 10000) <= 0) return Fail("write: the peer takes no more");
        continue;
      }
      if (code != CURLE_OK) return Fail(Format("write: %s", curl_easy_strerror(code)));
      // libcurl may take only part of the data; the loop goes on with the rest, so success means
      // that all of it was handed over.
      data.remove_prefix(sent);
    }
    return {};
  }

  Result<bool> Wait(std::optional<std::chrono::milliseconds> within) override {
    pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int timeout = within ? static_cast<int>(within->count()) : -1;
    int ready = poll(fds, wake_[0] >= 0 ? 2 : 1, timeout);
    // A signal that interrupts the wait is no failure: it ends as false, and the caller's loop
    // reads and waits again.
    if (ready < 0 && errno != EINTR) return Fail(Format("poll: %s", std::strerror(errno)));
    // True stands for a wake only. Readable data and a timeout both give false, so the caller has
    // to read to find out. With one descriptor polled, fds[1].revents keeps its initial 0.
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
      char drained[64];
      while (read(wake_[0], drained, sizeof drained) > 0) {
      }
      return true;
    }
    return false;
  }

  void Wake() override {
    // A full pipe refuses the byte, which can be ignored: a wake is already pending in it.
    if (wake_[1] >= 0) (void)!write(wake_[1], "w", 1);
  }

 private:
  // Owns the socket as well, which is why the destructor closes only the pipe.
  Easy easy_;
  curl_socket_t socket_;
  std::string url_;
  int wake_[2] = {-1, -1};
};

}  // namespace

Result<std::unique_ptr<Stream>> Open(const std::string& url, const Options& options) {
  http::StartCurl();
  if (!url.starts_with("wss://")) return Fail(Format("%s: only wss:// is spoken", url));
  std::string rest = url.substr(6);
  size_t slash = rest.find('/');
  std::string host = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? "/" : rest.substr(slash);

  Easy easy(curl_easy_init());
  if (!easy) return Fail(Format("%s: unable to start a connection", url));
  char errorText[CURL_ERROR_SIZE] = {0};
  const http::Options& connection = options.connection;
  std::string https = "https://" + host + "/";
  http::SetUpConnection(easy.get(), connection, connection.connectTimeout, errorText);
  curl_easy_setopt(easy.get(), CURLOPT_URL, https.c_str());
  // libcurl stops after the TLS handshake and sends no request, so the URL above needs no path;
  // Upgrade writes the real one.
  curl_easy_setopt(easy.get(), CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "https");
  // The upgrade is HTTP/1.1's.
  curl_easy_setopt(easy.get(), CURLOPT_SSL_ENABLE_ALPN, 0L);
  CURLcode code = curl_easy_perform(easy.get());
  // The connection outlives this frame: libcurl must not write its later
  // errors (a read that fails) into this buffer.
  curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, nullptr);
  if (code != CURLE_OK) {
    return Fail(Format("%s: %s", url, errorText[0] != '\0' ? errorText : curl_easy_strerror(code)));
  }
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(easy.get(), CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD) {
    return Fail(Format("%s: the connection has no socket", url));
  }
  auto bytes = std::make_unique<CurlConnection>(std::move(easy), socket, url);
  return Upgrade(std::move(bytes), url, host, path, NewKey(), options, connection.connectTimeout);
}

}  // namespace util::ws
