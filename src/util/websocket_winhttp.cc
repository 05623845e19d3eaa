// The WinHTTP side of util/websocket.h, for Windows 8 and later: WinHTTP does
// the upgrade (and checks the peer's answer), the frames and the pings; the
// messages are reassembled here within their bound.
#include <windows.h>
#include <winhttp.h>

#include <atomic>

#include "util/format.h"
#include "util/handle.h"
#include "util/platform.h"
#include "util/websocket.h"
#include "util/winhttp_connection.h"

namespace util::ws {

namespace {

using Handle = http::WinHttpHandle;

// How often a read that waits looks whether the stream is to close.
constexpr DWORD kLook = 1000;

// Next does the reading and keeps the state of the message under way, while Close only sets an
// atomic flag, so another thread may call it during a read. The handles are declared from session
// to socket because members are destroyed in reverse: the socket closes before the connection and
// session it came from.
class WinHttpStream final : public Stream {
 public:
  WinHttpStream(Handle session, Handle connection, Handle socket, const Options& options, std::string url)
      : session_(std::move(session)),
        connection_(std::move(connection)),
        socket_(std::move(socket)),
        assembler_(options.maxMessageBytes),
        dropped_(options.dropped),
        url_(std::move(url)) {}

  Result<std::optional<std::string>> Next() override {
    for (;;) {
      // Looked at before each receive, so that no new wait starts once the stream is closing.
      if (closing_) return std::nullopt;
      char buffer[16384];
      DWORD got = 0;
      WINHTTP_WEB_SOCKET_BUFFER_TYPE type{};
      DWORD error = WinHttpWebSocketReceive(socket_.get(), buffer, sizeof buffer, &got, &type);
      // A timeout is no failure here, only the regular chance to go back and look at closing_.
      if (error == ERROR_WINHTTP_TIMEOUT) continue;
      // Checked again before the error, so that whatever ended the receive during a close counts
      // as an orderly end.
      if (closing_) return std::nullopt;
      if (error != NO_ERROR) return Fail(Format("%s: read: %s", url_, http::WinHttpErrorText(error)));
      switch (type) {
        case WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE:
          return std::nullopt;
        case WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE:
        case WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE:
        case WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE:
        case WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE: {
          // WinHTTP gives a FRAGMENT type while more of the message is to come and a MESSAGE type
          // for its last piece. A text of 40000 bytes cannot fit the buffer, so it comes as
          // several fragments and then a message.
          bool text = type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE ||
                      type == WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE;
          bool last = type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE ||
                      type == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE;
          // Begin must run once per message, on its first piece; inMessage_ carries that across
          // receives and across calls of Next.
          if (!inMessage_) assembler_.Begin(text);
          inMessage_ = !last;
          assembler_.Add(std::string_view(buffer, got));
          if (last) {
            // When End gives no string, the loop goes on to the next message instead of returning
            // an empty result, which would mean the end of the stream.
            if (std::optional<std::string> whole = assembler_.End(dropped_)) return whole;
          }
          break;
        }
        default:
          break;
      }
    }
  }

  Result<void> Send(std::string_view text) override {
    // Sends the text as one complete message. The cast is there because WinHTTP's parameter is not
    // const.
    DWORD error = WinHttpWebSocketSend(socket_.get(), WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE,
                                       const_cast<char*>(text.data()), static_cast<DWORD>(text.size()));
    if (error != NO_ERROR) return Fail(Format("%s: write: %s", url_, http::WinHttpErrorText(error)));
    return {};
  }

  // The read that waits looks again within kLook.
  void Close() override { closing_ = true; }

 private:
  Handle session_;
  Handle connection_;
  Handle socket_;
  Assembler assembler_;
  std::function<void(size_t)> dropped_;
  std::string url_;
  bool inMessage_ = false;
  std::atomic<bool> closing_{false};
};

}  // namespace

// Each step needs the handle of the one before, and the request's options and headers must be set
// before it is sent. A failure at any step returns at once, and the handles opened so far close
// themselves.
Result<std::unique_ptr<Stream>> Open(const std::string& url, const Options& options) {
  auto fail = [&](DWORD code) { return Fail(Format("%s: %s", url, http::WinHttpErrorText(code))); };
  if (!url.starts_with("wss://")) return Fail(Format("%s: only wss:// is spoken", url));
  std::wstring https = Widen("https://" + url.substr(6));
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks for pointers into `https` itself. The parts are not
  // null-terminated, so they are copied below by their lengths.
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (!WinHttpCrackUrl(https.c_str(), static_cast<DWORD>(https.size()), 0, &parts)) return fail(GetLastError());
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (path.empty()) path = L"/";

  const http::Options& connection = options.connection;
  Handle session = http::OpenSession(connection, connection.connectTimeout, connection.connectTimeout);
  if (!session) return fail(GetLastError());
  Handle server(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!server) return fail(GetLastError());
  Handle request(WinHttpOpenRequest(server.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!request) return fail(GetLastError());
  if (!http::CheckPeerAsTold(request.get(), connection)) return fail(GetLastError());
  // Makes WinHTTP add the handshake's own headers when it sends the request, so only the
  // subprotocol and the caller's headers are added below.
  if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0)) return fail(GetLastError());
  std::wstring headers;
  if (!options.subprotocol.empty()) headers += Widen("Sec-WebSocket-Protocol: " + options.subprotocol) + L"\r\n";
  for (const auto& [name, value] : options.headers) headers += Widen(name + ": " + value) + L"\r\n";
  if (!headers.empty() &&
      !WinHttpAddRequestHeaders(request.get(), headers.c_str(), static_cast<DWORD>(-1L), WINHTTP_ADDREQ_FLAG_ADD)) {
    return fail(GetLastError());
  }
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    return fail(GetLastError());
  }
  // Stays 0 if the query fails, which then counts as a refused upgrade.
  DWORD status = 0;
  DWORD size = sizeof status;
  WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  if (status != 101) {
    std::string answered = std::to_string(status);
    wchar_t reason[256];
    // WinHTTP counts this size in bytes both ways: "Forbidden" comes back as 18, which makes 9
    // characters.
    size = sizeof reason;
    if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX, reason, &size,
                            WINHTTP_NO_HEADER_INDEX) &&
        size > 0) {
      answered += " " + Narrow(std::wstring_view(reason, size / sizeof(wchar_t)));
    }
    return Fail(Format("%s: the server answered %s", url, answered));
  }
  // From here the frames go through the new socket handle; the request handle closes on return,
  // while the session and connection move into the stream.
  Handle socket(WinHttpWebSocketCompleteUpgrade(request.get(), 0));
  if (!socket) return fail(GetLastError());
  // A read that waits looks now and then whether the stream is to close.
  DWORD look = kLook;
  // Replaces the session's receive limit, so a quiet stream wakes Next about once a second instead
  // of failing.
  WinHttpSetOption(socket.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &look, sizeof look);
  return std::make_unique<WinHttpStream>(std::move(session), std::move(server), std::move(socket), options, url);
}

}  // namespace util::ws
