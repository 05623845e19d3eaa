// How this program sets up a libcurl connection (Linux and macOS), for the
// requests and the event stream alike: libcurl started once for the process,
// and the options every connection takes from util::http::Options.
#pragma once

#include <curl/curl.h>

#include <chrono>

#include "util/http.h"

namespace util::http {

// Starts libcurl, once for the process, before its first handle.
void StartCurl();

// Sets on `easy` what every connection of this program has: no signals, the
// error text into `errorText` (CURL_ERROR_SIZE bytes), the time to connect,
// the peer's certificate checked against the system's store and the options'
// CA file (or, for the League client's own certificate, not checked), and no
// proxy unless the options use one.
void SetUpConnection(CURL* easy, const Options& options, std::chrono::milliseconds connectTimeout, char* errorText);

}  // namespace util::http
