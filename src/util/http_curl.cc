// The libcurl side of util/http.h, for Linux and macOS.
#include <curl/curl.h>

#include <mutex>
#include <vector>

#include "util/format.h"
#include "util/curl_connection.h"
#include "util/handle.h"
#include "util/http.h"

namespace util::http {

namespace {

using Easy = UniqueHandle<PointerTraits<CURL*, [](CURL* easy) { curl_easy_cleanup(easy); }>>;
using Slist = UniqueHandle<PointerTraits<curl_slist*, [](curl_slist* list) { curl_slist_free_all(list); }>>;

// Where the body goes, and how much of it may come.
struct BodySink {
  std::string* body;
  size_t limit;
  bool tooLarge = false;
};

// Takes the body as libcurl unpacks it; past the limit it stops the transfer.
size_t writeBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  size_t bytes = size * count;
  // Subtracting cannot wrap, because the body never grows past the limit. With a limit of 10 and 8
  // bytes held, 2 more fit and 3 stop the transfer.
  if (bytes > sink->limit - sink->body->size()) {
    // perform() looks at this flag before libcurl's code, so the caller is told about the size and
    // not about a failed write.
    sink->tooLarge = true;
    return CURL_WRITEFUNC_ERROR;
  }
  sink->body->append(data, bytes);
  return bytes;
}

// Keeps the last status line ("HTTP/1.1 204 No Content").
size_t readHeader(char* data, size_t size, size_t count, void* user) {
  std::string_view line(data, size * count);
  // Header lines of redirects and interim answers come through here too, so each status line
  // replaces the one before and the final answer's remains.
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    size_t space = line.find(' ');
    // "HTTP/1.1 204 No Content" leaves "204 No Content". A line without a space leaves nothing,
    // and perform() then falls back to the numeric code.
    std::string_view status = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    while (!status.empty() && status.front() == ' ') status.remove_prefix(1);
    *static_cast<std::string*>(user) = std::string(status);
  }
  // libcurl takes any other count as an error and ends the transfer.
  return size * count;
}

class CurlClient : public Client {
 public:
  explicit CurlClient(Options options) : settings_(std::move(options)) {}

  Result<Response> Do(const Request& request) override {
    // The handle belongs to this call until give(), since an easy handle must not be used by two
    // threads at once. The lock is held only inside take() and give(), so requests run side by
    // side.
    Easy easy = take();
    if (!easy) return Fail(Format("%s %s: unable to start a transfer", request.method, request.url));
    Result<Response> result = perform(easy.get(), request);
    give(std::move(easy));
    return result;
  }

 private:
  // An idle handle, with its live connection, or a new one.
  Easy take() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (!idle_.empty()) {
        // The move leaves an empty handle in the vector, so pop_back() closes nothing.
        Easy easy = std::move(idle_.back());
        idle_.pop_back();
        return easy;
      }
    }
    return Easy(curl_easy_init());
  }

  // Keeps one idle handle with its connection: a second, made while two
  // threads asked at once (the watcher and an after-game save), would hold
  // its own connection and TLS state, megabytes, until the client goes.
  void give(Easy easy) {
    // The options still point at locals of perform() that are gone by now: the sink, the status
    // line and the header list. The reset drops them but keeps the live connection.
    curl_easy_reset(easy.get());
    std::lock_guard<std::mutex> guard(lock_);
    if (idle_.empty()) idle_.push_back(std::move(easy));
  }

  Result<Response> perform(CURL* easy, const Request& request) {
    Response response;
    BodySink sink{&response.body, settings_.maxBodyBytes};
    std::string statusLine;
    char errorText[CURL_ERROR_SIZE] = {0};

    Slist headers;
    auto addHeader = [&](const std::string& header) {
      // libcurl copies the text, so the temporary string may go. A null result leaves the old list
      // as it was, still owned by `headers`.
      curl_slist* list = curl_slist_append(headers.get(), header.c_str());
      if (list != nullptr) {
        (void)headers.release();
        // Appending to a list that is not empty returns the same head. Had the old pointer not
        // been released first, reset() would free the very list it is about to hold.
        headers.reset(list);
      }
    };
    for (const auto& [name, value] : request.headers) addHeader(name + ": " + value);
    // The body goes without a content type, and at once.
    addHeader("Content-Type:");
    // A name with nothing after its colon makes libcurl leave out the header it would add by
    // itself; without "Expect:", a large body could wait for the server's go-ahead.
    addHeader("Expect:");

    std::chrono::milliseconds total = TimeFor(settings_, request);
    // A request with 300 ms in all gets 300 ms to connect, even when connectTimeout is 10000.
    SetUpConnection(easy, settings_, std::min(settings_.connectTimeout, total), errorText);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https,http");
    // libcurl keeps this pointer and does not copy the list, so `headers` has to live until the
    // transfer is over.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &statusLine);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
    if (settings_.http11Only) {
      curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
      curl_easy_setopt(easy, CURLOPT_SSL_ENABLE_ALPN, 0L);
    }
    if (settings_.followRedirects) {
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
      // The first URL may be plain http, but a redirect is followed only to https.
      curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    }
    if (request.method == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
      // The body is not copied either; `request` must stay unchanged during the transfer. The
      // explicit size lets a body hold zero bytes.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    }

    CURLcode code = curl_easy_perform(easy);
    if (sink.tooLarge) return Fail(Format("%s %s: %s", request.method, request.url, TooLargeText(sink.limit)));
    if (code != CURLE_OK) {
      // The buffer stays empty when libcurl has no detail to give; the general text for the code
      // then serves.
      std::string cause = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
      return Fail(Format("%s %s: %s", request.method, request.url, cause));
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    response.statusText = statusLine.empty() ? std::to_string(status) : statusLine;
    return response;
  }

  Options settings_;
  std::mutex lock_;
  // Guarded by `lock_`; give() keeps it at one handle at most.
  std::vector<Easy> idle_;
};

}  // namespace

std::unique_ptr<Client> NewClient(const Options& options) {
  StartCurl();
  return std::make_unique<CurlClient>(options);
}

}  // namespace util::http
