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
#include "util/winhttp_connection.h"

namespace util::http {

namespace {

using Handle = WinHttpHandle;

// One request's way through WinHTTP, step by step. One deadline holds for the
// whole request, as libcurl's: WinHTTP's own time limits hold for each step,
// which a peer that sends a byte a second never trips. Each step gets at most
// what is left, and the reading stops once nothing is.
class Exchange {
 public:
  // The clock starts here, so the time Open() takes counts as well. Settings and request are held
  // by reference and must outlive the exchange.
  Exchange(const Options& settings, const Request& request)
      : settings_(settings), request_(request),
        total_(TimeFor(settings, request)),
        deadline_(std::chrono::steady_clock::now() + total_) {}

  // The request's failure with WinHTTP's error `code`.
  std::unexpected<Error> Failed(DWORD code) const {
    return Fail(Format("%s %s: %s", request_.method, request_.url, WinHttpErrorText(code)));
  }

  // Connects to the URL's host and opens the request.
  Result<void> Open(HINTERNET session) {
    std::wstring url = Widen(request_.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length that is not zero, with a null pointer, asks for pointers into `url` instead of
    // copies. These parts have no terminator, so the strings below are built from pointer and
    // length.
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return Failed(GetLastError());
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    // The query follows the path directly in `url`, so one range covers both: "/a?b=1" is 2
    // characters of path and 4 of extra information.
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength + parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";
    bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

    connection_.reset(WinHttpConnect(session, host.c_str(), parts.nPort, 0));
    if (!connection_) return Failed(GetLastError());
    handle_.reset(WinHttpOpenRequest(connection_.get(), Widen(request_.method).c_str(), path.c_str(), nullptr,
                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                     secure ? WINHTTP_FLAG_SECURE : 0));
    if (!handle_) return Failed(GetLastError());
    if (secure && !CheckPeerAsTold(handle_.get(), settings_)) return Failed(GetLastError());
    return {};
  }

  // Sends the headers and the body, and waits for the answer's headers.
  Result<void> Send(bool decompresses) {
    bound();
    std::wstring headers;
    for (const auto& [name, value] : request_.headers) headers += Widen(name + ": " + value) + L"\r\n";
    // When the session cannot unpack gzip, the server is asked for a plain body, as ReadBody()
    // would otherwise hand on packed bytes.
    if (!decompresses) headers += L"Accept-Encoding: identity\r\n";
    if (!headers.empty() &&
        !WinHttpAddRequestHeaders(handle_.get(), headers.c_str(), static_cast<DWORD>(-1L), WINHTTP_ADDREQ_FLAG_ADD)) {
      return Failed(GetLastError());
    }
    // WinHTTP's parameter is not const, though the data is only read. It is not copied, so the
    // request's body must stay in place until the answer has been received.
    void* body = request_.body ? const_cast<char*>(request_.body->data()) : WINHTTP_NO_REQUEST_DATA;
    DWORD bodySize = request_.body ? static_cast<DWORD>(request_.body->size()) : 0;
    if (!WinHttpSendRequest(handle_.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, bodySize, bodySize, 0)) {
      return stepFailed();
    }
    // Sending has used up part of the time, so the limits are worked out anew before the wait for
    // the answer.
    bound();
    if (!WinHttpReceiveResponse(handle_.get(), nullptr)) return stepFailed();
    return {};
  }

  // The answer's status code and reason.
  Response Status() {
    Response response;
    DWORD status = 0;
    DWORD size = sizeof status;
    WinHttpQueryHeaders(handle_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    response.status = static_cast<int>(status);
    response.statusText = std::to_string(status);
    wchar_t reason[256];
    // The size counts bytes, both going in and coming out, hence the division below. A reason too
    // long for the buffer makes the query fail, and the status text is then the code alone.
    size = sizeof reason;
    if (WinHttpQueryHeaders(handle_.get(), WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX, reason, &size,
                            WINHTTP_NO_HEADER_INDEX)) {
      std::string text = Narrow(std::wstring_view(reason, size / sizeof(wchar_t)));
      while (!text.empty() && text.back() == ' ') text.pop_back();
      // An empty reason adds no space either: "202", not "202 ".
      if (!text.empty()) response.statusText += " " + text;
    }
    return response;
  }

  // The answer's body, within the size bound and the deadline.
  Result<std::string> ReadBody() {
    std::string body;
    for (;;) {
      // Checked on every round, because a peer that keeps sending a little makes each step succeed
      // and no step's own limit would end the loop.
      if (expired()) return timedOut();
      bound();
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(handle_.get(), &available)) return stepFailed();
      if (available == 0) return body;
      size_t at = body.size();
      // Tested before the body grows, so a large answer never takes memory past the limit. The
      // subtraction cannot wrap, since `at` is at most maxBodyBytes.
      if (available > settings_.maxBodyBytes - at) {
        return Fail(Format("%s %s: %s", request_.method, request_.url, TooLargeText(settings_.maxBodyBytes)));
      }
      body.resize(at + available);
      DWORD got = 0;
      if (!WinHttpReadData(handle_.get(), body.data() + at, available, &got)) return stepFailed();
      // A read may bring less than was announced: with 100 bytes held, 50 available and 30 read,
      // the body grows to 150 and is cut back to 130.
      body.resize(at + got);
    }
  }

 private:
  bool expired() const { return std::chrono::steady_clock::now() >= deadline_; }
  std::unexpected<Error> timedOut() const {
    return Fail(Format("%s %s: no whole answer within %s ms", request_.method, request_.url,
                       std::to_string(total_.count())));
  }
  // A step that failed: past the deadline, the time is the reason.
  std::unexpected<Error> stepFailed() const { return expired() ? timedOut() : Failed(GetLastError()); }

  // Gives the next step at most what is left of the deadline.
  void bound() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    // Never below 1, because WinHTTP takes a time limit of 0 as no limit. With 0.4 ms left the
    // cast gives 0, and the step gets 1 ms.
    int rest = static_cast<int>(std::max<int64_t>(1, ms.count()));
    // Used for name resolution and for connecting; with 2000 ms left and a connectTimeout of
    // 10000, both get 2000.
    int connect = std::min(rest, static_cast<int>(settings_.connectTimeout.count()));
    WinHttpSetTimeouts(handle_.get(), connect, connect, rest, rest);
    DWORD headers = static_cast<DWORD>(rest);
    // The wait for the answer's headers has a limit of its own, apart from the four set above.
    WinHttpSetOption(handle_.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers, sizeof headers);
  }

  const Options& settings_;
  const Request& request_;
  const std::chrono::milliseconds total_;
  const std::chrono::steady_clock::time_point deadline_;
  // Declared before `handle_`, so that the request is closed first and its connection after it.
  Handle connection_;
  Handle handle_;
};

class WinHttpClient : public Client {
 public:
  explicit WinHttpClient(Options options) : settings_(std::move(options)) {
    session_ = OpenSession(settings_, settings_.connectTimeout, settings_.totalTimeout);
    if (!session_) return;
    DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_GZIP;
    // Requests inherit this from the session. A system that does not know the option refuses it,
    // and Send() has to know that.
    decompresses_ =
        WinHttpSetOption(session_.get(), WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof decompression);
    DWORD redirects = settings_.followRedirects ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                                               : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(session_.get(), WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects);
  }

  Result<Response> Do(const Request& request) override {
    // Each call has its own exchange. Calls on several threads share only the session and members
    // that do not change after construction, so no lock is needed.
    Exchange exchange(settings_, request);
    if (!session_) return exchange.Failed(GetLastError());
    RAVO_TRY(exchange.Open(session_.get()));
    RAVO_TRY(exchange.Send(decompresses_));
    Response response = exchange.Status();
    RAVO_TRY_ASSIGN(response.body, exchange.ReadBody());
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
