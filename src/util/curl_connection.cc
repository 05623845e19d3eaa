/*
 * Starts libcurl once for the process and sets one easy handle's options, leaving libcurl's own
 * certificate and proxy defaults in place unless the options say otherwise.
 */
#include "util/curl_connection.h"

#include <mutex>

namespace util::http {

void StartCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void SetUpConnection(CURL* easy, const Options& options, std::chrono::milliseconds connectTimeout, char* errorText) {
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // libcurl keeps this pointer, so the buffer must stay alive as long as the handle may write to
  // it.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count()));
  if (!options.verifyPeer) {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  } else if (options.caFile) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, options.caFile->c_str());
  }
  if (!options.useProxy) {
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  }
}

}  // namespace util::http
