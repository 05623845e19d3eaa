// The WinHTTP side of util/http.h, for Windows.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "util/format.h"
#include "util/handle.h"
#include "util/http.h"
#include "util/platform.h"

namespace util::http {

namespace {

// A WinHTTP session, connection or request.
using Handle = UniqueHandle<PointerTraits<HINTERNET, [](HINTERNET handle) { WinHttpCloseHandle(handle); }>>;

std::string errorText(DWORD code) {
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    wchar_t* buffer = nullptr;
    DWORD size = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                nullptr);
    LocalMemory<wchar_t> owned(buffer);
    if (size != 0 && buffer != nullptr) {
      std::string text = Narrow(std::wstring_view(buffer, size));
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
      if (!text.empty()) return text;
    }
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
      default: return "WinHTTP error " + std::to_string(code);
    }
  }
  return SystemErrorText(code);
}

class WinHttpClient : public Client {
 public:
  explicit WinHttpClient(Options options) : settings_(std::move(options)) {
    DWORD access = settings_.useProxy ? WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY;
    session_.reset(WinHttpOpen(L"Ravo", access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session_ && settings_.useProxy) {
      // Before Windows 8.1 the automatic proxy does not exist.
      session_.reset(WinHttpOpen(L"Ravo", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
    }
    if (!session_) return;
    int connect = static_cast<int>(settings_.connectTimeout.count());
    int total = static_cast<int>(settings_.totalTimeout.count());
    WinHttpSetTimeouts(session_.get(), connect, connect, total, total);
    DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_GZIP;
    decompresses_ =
        WinHttpSetOption(session_.get(), WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof decompression);
    DWORD redirects = settings_.followRedirects ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                                               : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(session_.get(), WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects);
  }

  Result<Response> Do(const Request& request) override {
    auto fail = [&](DWORD code) { return Fail(Format("%s %s: %s", request.method, request.url, errorText(code))); };
    if (!session_) return fail(GetLastError());

    // One deadline for the whole request, as libcurl's: WinHTTP's own time
    // limits hold for each step, which a peer that sends a byte a second
    // never trips. Each step gets at most what is left, and the reading
    // stops once nothing is.
    const auto deadline = std::chrono::steady_clock::now() + settings_.totalTimeout;
    auto left = [&] {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      return static_cast<int>(std::max<int64_t>(1, ms.count()));
    };
    auto expired = [&] { return std::chrono::steady_clock::now() >= deadline; };
    auto timedOut = [&] {
      return Fail(Format("%s %s: no whole answer within %s ms", request.method, request.url,
                         std::to_string(settings_.totalTimeout.count())));
    };

    std::wstring url = Widen(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return fail(GetLastError());
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength + parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";
    bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

    Handle connection(WinHttpConnect(session_.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return fail(GetLastError());
    Handle handle(WinHttpOpenRequest(connection.get(), Widen(request.method).c_str(), path.c_str(), nullptr,
                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                     secure ? WINHTTP_FLAG_SECURE : 0));
    if (!handle) return fail(GetLastError());
    if (secure && !settings_.verifyPeer) {
      DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                    SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
      if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags)) {
        return fail(GetLastError());
      }
    }

    auto bound = [&](HINTERNET handleToBound) {
      int rest = left();
      int connect = std::min(rest, static_cast<int>(settings_.connectTimeout.count()));
      WinHttpSetTimeouts(handleToBound, connect, connect, rest, rest);
      DWORD headers = static_cast<DWORD>(rest);
      WinHttpSetOption(handleToBound, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers, sizeof headers);
    };
    bound(handle.get());

    std::wstring headers;
    for (const auto& [name, value] : request.headers) headers += Widen(name + ": " + value) + L"\r\n";
    if (!decompresses_) headers += L"Accept-Encoding: identity\r\n";
    if (!headers.empty() &&
        !WinHttpAddRequestHeaders(handle.get(), headers.c_str(), static_cast<DWORD>(-1L), WINHTTP_ADDREQ_FLAG_ADD)) {
      return fail(GetLastError());
    }

    void* body = request.body ? const_cast<char*>(request.body->data()) : WINHTTP_NO_REQUEST_DATA;
    DWORD bodySize = request.body ? static_cast<DWORD>(request.body->size()) : 0;
    if (!WinHttpSendRequest(handle.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, bodySize, bodySize, 0)) {
      return expired() ? timedOut() : fail(GetLastError());
    }
    bound(handle.get());
    if (!WinHttpReceiveResponse(handle.get(), nullptr)) return expired() ? timedOut() : fail(GetLastError());

    Response response;
    DWORD status = 0;
    DWORD size = sizeof status;
    WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    response.status = static_cast<int>(status);
    response.statusText = std::to_string(status);
    wchar_t reason[256];
    size = sizeof reason;
    if (WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX, reason, &size,
                            WINHTTP_NO_HEADER_INDEX)) {
      std::string text = Narrow(std::wstring_view(reason, size / sizeof(wchar_t)));
      while (!text.empty() && text.back() == ' ') text.pop_back();
      if (!text.empty()) response.statusText += " " + text;
    }

    for (;;) {
      if (expired()) return timedOut();
      bound(handle.get());
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(handle.get(), &available)) return expired() ? timedOut() : fail(GetLastError());
      if (available == 0) break;
      size_t at = response.body.size();
      if (available > settings_.maxBodyBytes - at) {
        return Fail(Format("%s %s: %s", request.method, request.url, TooLargeText(settings_.maxBodyBytes)));
      }
      response.body.resize(at + available);
      DWORD got = 0;
      if (!WinHttpReadData(handle.get(), response.body.data() + at, available, &got)) {
        return expired() ? timedOut() : fail(GetLastError());
      }
      response.body.resize(at + got);
    }
    return response;
  }

 private:
  Options settings_;
  Handle session_;
  bool decompresses_ = false;
};

}  // namespace

std::unique_ptr<Client> NewClient(const Options& options) { return std::make_unique<WinHttpClient>(options); }

}  // namespace util::http
