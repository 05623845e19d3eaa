/*
 * Finds the League client by listing processes with the means of the current system and searching
 * the text for the port and token options. waitForPortAndToken repeats getClientInfo under the
 * caller's lock until a port or a token turns up, or a listing fails. The reminder to open the
 * client is guarded by a flag shared by all calls, so it is printed once for each absence.
 */
#include "discovery.h"

#include <chrono>

#include "util/clock.h"
#include "util/console.h"
#include "util/format.h"
#include "util/process.h"

namespace ravo {

namespace {

constexpr std::chrono::seconds kRetryPause{15};
constexpr std::chrono::seconds kListingTimeout{30};
constexpr std::string_view kPortOption = "--app-port=";
constexpr std::string_view kTokenOption = "--remoting-auth-token=";

// True while "Please open the League of Legends client" has been shown since
// the client was last seen. Touched only under startLock.
bool clientErrorDisplayed = false;

// The leftmost occurrence of `option` and the run of `allowed` characters
// after it.
bool findOption(std::string_view listing, std::string_view option, bool (*allowed)(char), std::string& value) {
  size_t at = listing.find(option);
  if (at == std::string_view::npos) return false;
  // The value ends at the first character not allowed: --app-port=52437" gives 52437. An option
  // with nothing usable after it still counts as present, with an empty value.
  size_t start = at + option.size();
  size_t end = start;
  while (end < listing.size() && allowed(listing[end])) ++end;
  value = std::string(listing.substr(start, end - start));
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isTokenChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

}  // namespace

ListingSearch searchListing(std::string_view listing) {
  ListingSearch search;
  std::string port;
  // The port is looked for first because getClientInfo tells a missing client from one that is
  // still starting by this option alone.
  if (!findOption(listing, kPortOption, isDigit, port)) return search;
  search.portOptionFound = true;
  std::string token;
  if (!findOption(listing, kTokenOption, isTokenChar, token)) return search;
  search.found = true;
  search.info = {std::move(port), std::move(token)};
  return search;
}

util::Result<std::string> getProcessesWindows() {
  bool accessDenied = false;
  auto listing = util::ListImageCommandLines("LeagueClientUx.exe", accessDenied);
  if (!listing) return util::Wrap("Unable to get current windows processes: %s", listing.error());
  return listing;
}

util::Result<std::string> getProcessesMac() {
  // The ww flags keep ps from cutting long lines, which would lose the options. A line of the grep
  // itself may be listed too, but it has no port option and so does no harm.
  auto listing = util::RunCapture({"bash", "-c", "ps -Aww | grep LeagueClientUx"}, kListingTimeout);
  if (!listing) return util::Wrap("Unable to get current mac processes: %s", listing.error());
  return listing;
}

util::Result<std::string> getProcessesLinux() {
  auto listing = util::ListCommandLines("LeagueClientUx");
  if (!listing) return util::Wrap("Unable to get current linux processes: %s", listing.error());
  return listing;
}

util::Result<ClientInfo> getClientInfo(const opsys::OpSys& opSys) {
  // Only a starting value: each branch below assigns a listing or returns.
  util::Result<std::string> listing = util::Fail("");
  if (opSys.IsWindows()) {
    listing = getProcessesWindows();
  } else if (opSys.IsMac()) {
    listing = getProcessesMac();
  } else if (opSys.IsLinux()) {
    listing = getProcessesLinux();
  } else {
    return util::Fail(util::Format("Unrecognized GOOS: %s", opSys.String()));
  }
  if (!listing) return std::unexpected(listing.error());

  ListingSearch search = searchListing(*listing);
  if (!search.portOptionFound) {
    if (!clientErrorDisplayed) {
      util::PrintLine("Please open the League of Legends client");
      clientErrorDisplayed = true;
    }
    return ClientInfo{};
  }
  // The port option is enough to count as seen, even without a token, so the reminder is shown
  // again after the next absence.
  clientErrorDisplayed = false;
  return search.info;
}

util::Result<ClientInfo> waitForPortAndToken(const opsys::OpSys& opSys, std::mutex& startLock) {
  std::lock_guard<std::mutex> guard(startLock);
  for (;;) {
    ClientInfo info = RAVO_TRY(getClientInfo(opSys));
    // Both empty means no client yet, or one whose options are incomplete. The lock stays held
    // through the pause, so a second caller waits for this search to end.
    if (!info.port.empty() || !info.authToken.empty()) return info;
    util::Sleep(kRetryPause);
  }
}

}  // namespace ravo
