// How this program sets up a WinHTTP connection (Windows), for the requests
// and the event stream alike: the session, a request's check of the peer's
// certificate, and one text for each WinHTTP error.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <string>

#include "util/handle.h"
#include "util/http.h"

namespace util::http {

// Closes a WinHTTP handle (a function of its own, not a lambda: the handle's
// type is the same in every file that uses it).
inline void CloseWinHttp(HINTERNET handle) { WinHttpCloseHandle(handle); }
// A WinHTTP session, connection or request.
using WinHttpHandle = UniqueHandle<PointerTraits<HINTERNET, CloseWinHttp>>;

// A session with the options' proxies (the system's automatic proxy, or its
// default one before Windows 8.1; none for the League client) and time limits:
// `connect` to connect, `each` for each step after it. Empty when WinHTTP
// refuses (GetLastError says why).
WinHttpHandle OpenSession(const Options& options, std::chrono::milliseconds connect, std::chrono::milliseconds each);

// On a request over TLS: the peer's certificate not checked, when the options
// say so (the League client's own certificate). False when WinHTTP refuses
// (GetLastError says why).
bool CheckPeerAsTold(HINTERNET request, const Options& options);

// The text of a WinHTTP (or system) error code, as a sentence's end.
std::string WinHttpErrorText(DWORD code);

}  // namespace util::http
