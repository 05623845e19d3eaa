/*
 * Prepares WinHTTP sessions and requests from the program's HTTP options and turns error codes
 * into readable text. A caller opens a session first, then applies the certificate choice to each
 * request before sending it. Both steps leave the cause of a failure in GetLastError, whose code
 * can be passed to WinHttpErrorText.
 */
#include "util/winhttp_connection.h"

#include "util/platform.h"

namespace util::http {

WinHttpHandle OpenSession(const Options& options, std::chrono::milliseconds connect, std::chrono::milliseconds each) {
  DWORD access = options.useProxy ? WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY;
  WinHttpHandle session(WinHttpOpen(L"Ravo", access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session && options.useProxy) {
    // Before Windows 8.1 the automatic proxy does not exist.
    session.reset(WinHttpOpen(L"Ravo", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0));
  }
  // Returns before any other WinHTTP call, so that GetLastError still holds the cause.
  if (!session) return session;
  int connectMs = static_cast<int>(connect.count());
  int eachMs = static_cast<int>(each.count());
  // The order is resolve, connect, send, receive. Name lookup and connecting each get the full
  // `connect`, so with 5 seconds the two together may take 10.
  WinHttpSetTimeouts(session.get(), connectMs, connectMs, eachMs, eachMs);
  return session;
}

bool CheckPeerAsTold(HINTERNET request, const Options& options) {
  if (options.verifyPeer) return true;
  // Lifts the checks of the issuer, dates, host name and usage for this one request; other
  // requests of the session keep theirs.
  DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
  return WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags) != FALSE;
}

std::string WinHttpErrorText(DWORD code) {
  // Codes outside WinHTTP's own range come from the system, such as 5 for access denied, and have
  // their text there.
  if (code < WINHTTP_ERROR_BASE || code > WINHTTP_ERROR_LAST) return SystemErrorText(code);
  // Ours first, where WinHTTP's own would not tell the player what is wrong.
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "the operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "the server name could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "cannot connect to the server";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "the connection was reset";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "the server's answer is not HTTP";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "the TLS handshake failed";
    case ERROR_WINHTTP_SECURE_FAILURE: return "the server's certificate is not trusted";
    case ERROR_WINHTTP_SECURE_INVALID_CA: return "the server's certificate comes from an unknown authority";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return "the server's certificate names another host";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return "the server's certificate has expired or is not valid yet";
    default: break;
  }
  wchar_t* buffer = nullptr;
  // WinHTTP's messages are in winhttp.dll, not in the system's table. With ALLOCATE_BUFFER the
  // function stores a new buffer's address in `buffer`, hence the cast, and `owned` frees it on
  // every return.
  DWORD size = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                  FORMAT_MESSAGE_IGNORE_INSERTS,
                              GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                              nullptr);
  LocalMemory<wchar_t> owned(buffer);
  if (size != 0 && buffer != nullptr) {
    // System messages usually end in a full stop and a line break, which would break up a sentence
    // built around the text.
    std::string text = Narrow(std::wstring_view(buffer, size));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    if (!text.empty()) return text;
  }
  return "WinHTTP error " + std::to_string(code);
}

}  // namespace util::http
