/*
 * Finds the running League client and reads its port and token, from process command lines or,
 * when Windows denies access to those, from the client's lockfile. Both sources are brought to the
 * same option text, so SearchListing is the one place that judges it. ClientFinder reaches the
 * system only through the functions in System, which RealSystem fills in. waitForPortAndToken
 * loops over getClientInfo, which takes its text from listing(); these share told_, which keeps
 * messages from repeating, while LookNow uses neither told_ nor the start lock.
 */
#include "discovery/discovery.h"

#include "plog/plog.h"

#include <chrono>
#include <optional>
#include <vector>

#include "util/clock.h"
#include "util/output.h"
#include "util/env.h"
#include "util/file_system.h"
#include "util/format.h"
#include "util/process.h"

namespace discovery {

namespace {

constexpr std::chrono::seconds kRetryPause{15};
constexpr std::chrono::seconds kListingTimeout{30};
constexpr std::string_view kPortOption = "--app-port=";
constexpr std::string_view kTokenOption = "--remoting-auth-token=";
// What the player is told, as topics of ClientFinder::told_.
constexpr std::string_view kOpenClient = "open the client";
constexpr std::string_view kAdministrator = "administrator";
constexpr std::string_view kFound = "found";
// The client's own small files that discovery reads.
constexpr size_t kMaxClientFile = 64 * 1024;

// The leftmost occurrence of `option` and the run of `allowed` characters
// after it.
bool findOption(std::string_view listing, std::string_view option, bool (*allowed)(char), std::string& value) {
  // The value stops at the first character not allowed, so --app-port=52437" gives 52437. It may
  // be empty although the option is there, which SearchListing has to tell apart from a missing
  // option.
  size_t at = listing.find(option);
  if (at == std::string_view::npos) return false;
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

// The client's install folder: from the Riot metadata when it names one, else
// the default folder.
std::string clientInstallFolder() {
  std::string programData = util::GetEnv("ProgramData").value_or("C:/ProgramData");
  std::string settings = programData +
                         "/Riot Games/Metadata/league_of_legends.live/league_of_legends.live.product_settings.yaml";
  if (auto text = util::Disk().ReadFile(settings, kMaxClientFile, util::Links::kFollow)) {
    constexpr std::string_view kKey = "product_install_full_path:";
    if (size_t at = text->find(kKey); at != std::string::npos) {
      size_t end = text->find_first_of("\r\n", at);
      // The rest of the line after the key. For product_install_full_path: "D:/LoL" at position 0,
      // end is 35 and the key 26 long, which leaves 9 characters; trimming blanks and quotes gives
      // D:/LoL. A value of nothing but those falls through to the default folder.
      std::string value = text->substr(at + kKey.size(), end == std::string::npos ? end : end - at - kKey.size());
      size_t first = value.find_first_not_of(" \t\"'");
      size_t last = value.find_last_not_of(" \t\"'");
      if (first != std::string::npos) return value.substr(first, last - first + 1);
    }
  }
  return "C:/Riot Games/League of Legends";
}

util::Result<util::CommandLines> getProcessesWindows() {
  auto listing = util::ListImageCommandLines("LeagueClientUx.exe");
  if (!listing) return util::Wrap("Unable to get current windows processes: %s", listing.error());
  return listing;
}

util::Result<util::CommandLines> getProcessesMac() {
  auto listing = util::RunCapture({"bash", "-c", "ps -Aww | grep LeagueClientUx"}, kListingTimeout);
  if (!listing) return util::Wrap("Unable to get current mac processes: %s", listing.error());
  return util::CommandLines{*listing};
}

util::Result<util::CommandLines> getProcessesLinux() {
  auto listing = util::ListCommandLines("LeagueClientUx");
  if (!listing) return util::Wrap("Unable to get current linux processes: %s", listing.error());
  return util::CommandLines{*listing};
}

}  // namespace

std::optional<std::string> LockfileListing(std::string_view lockfile, bool (*running)(unsigned long pid)) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  // Cuts at each colon; the part after the last one is added below.
  // LeagueClient:1234:52437:secret:https gives five fields, and a password with a colon would give
  // six and be refused.
  for (size_t colon; (colon = lockfile.find(':', start)) != std::string_view::npos; start = colon + 1) {
    fields.push_back(lockfile.substr(start, colon - start));
  }
  fields.push_back(lockfile.substr(start));
  if (fields.size() != 5) return std::nullopt;
  std::string_view pid = fields[1];
  // The checks must come before stoul, which throws on text that is no number or is too large.
  // Nine digits, at most 999999999, fit even the 32-bit unsigned long of Windows.
  if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string_view::npos ||
      !running(std::stoul(std::string(pid)))) {
    return std::nullopt;
  }
  // Written with the constants SearchListing looks for: port 52437 and password secret become
  // --app-port=52437 --remoting-auth-token=secret.
  return std::string(kPortOption) + std::string(fields[2]) + " " + std::string(kTokenOption) +
         std::string(fields[3]) + "\n";
}

ListingSearch SearchListing(std::string_view listing) {
  ListingSearch search;
  std::string port;
  if (!findOption(listing, kPortOption, isDigit, port)) return search;
  // Set before the token is looked for, so that the early return below reports a client that is
  // still starting, not a missing one.
  search.outcome = ListingSearch::Outcome::kNotYet;
  std::string token;
  if (!findOption(listing, kTokenOption, isTokenChar, token) || (port.empty() && token.empty())) return search;
  search.outcome = ListingSearch::Outcome::kFound;
  search.info = {std::move(port), std::move(token)};
  return search;
}

System RealSystem(const opsys::OpSys& opSys) {
  System system;
  if (opSys.IsWindows()) {
    system.listProcesses = getProcessesWindows;
  } else if (opSys.IsMac()) {
    system.listProcesses = getProcessesMac;
  } else if (opSys.IsLinux()) {
    system.listProcesses = getProcessesLinux;
  } else {
    // An unknown system is reported when processes are first listed, not here. The name is
    // captured now, so the function does not depend on opSys staying alive.
    system.listProcesses = [name = opSys.String()]() -> util::Result<util::CommandLines> {
      return util::Fail(util::Format("Unrecognized GOOS: %s", name));
    };
  }
  // Finds the folder and reads the file again on each call, so a client restarted with a new port
  // is picked up.
  system.lockfileListing = [] () -> std::optional<std::string> {
    auto text = util::Disk().ReadFile(clientInstallFolder() + "/lockfile", kMaxClientFile, util::Links::kFollow);
    if (!text) return std::nullopt;
    return LockfileListing(*text, util::ProcessRunning);
  };
  system.tell = [](const plog::Message& message) { plog::Tell(message); };
  system.sleep = util::Sleep;
  return system;
}

util::Result<std::string> ClientFinder::listing() {
  RAVO_TRY_ASSIGN(util::CommandLines listing, system_.listProcesses());
  // A command line that could be read wins, even if another was denied. The lockfile is tried only
  // when there is no text at all and access was refused.
  if (!listing.text.empty() || !listing.someDenied) {
    if (told_.Said(kAdministrator)) {
      // The administrator's client is gone: a new absence is told again.
      told_.Clear(kAdministrator);
      told_.Clear(kOpenClient);
    }
    return listing.text;
  }
  // A client started as administrator hides its command line from a program
  // without those rights; its lockfile can be read by anyone.
  if (std::optional<std::string> fromLockfile = system_.lockfileListing()) {
    told_.Clear(kAdministrator);
    return *fromLockfile;
  }
  if (told_.First(kAdministrator)) {
    system_.tell({plog::Kind::kNeedsPlayer,
                  "The League client runs as administrator: start Ravo as administrator too.",
                  {},
                  "the League client runs as administrator"});
  }
  // The client is there: asking the player to open it would mislead.
  told_.First(kOpenClient);
  // Empty text makes SearchListing answer kNoClient; with the topic marked just above,
  // getClientInfo then stays silent about opening the client.
  return std::string();
}

util::Result<std::optional<ClientInfo>> ClientFinder::getClientInfo() {
  RAVO_TRY_ASSIGN(std::string text, listing());
  ListingSearch search = SearchListing(text);
  if (search.outcome == ListingSearch::Outcome::kNoClient) {
    if (told_.First(kOpenClient)) system_.tell({plog::Kind::kNote, "Please open the League of Legends client", {}, "waiting for the League client"});
    told_.Clear(kFound);
    return std::nullopt;
  }
  // Cleared before the kNotYet check, because a client that is still starting has been seen; if it
  // then goes away, the player is told again.
  told_.Clear(kOpenClient);
  if (search.outcome == ListingSearch::Outcome::kNotYet) return std::nullopt;
  // kFound is cleared only on kNoClient, so passing through kNotYet does not announce the same
  // client twice.
  if (told_.First(kFound)) system_.tell({plog::Kind::kNote, "Found the League client.", {}, "the League client is open"});
  return search.info;
}

util::Result<std::optional<ClientInfo>> ClientFinder::LookNow() {
  RAVO_TRY_ASSIGN(util::CommandLines listing, system_.listProcesses());
  std::string text = listing.text;
  // The same fallback as in listing(), but without its messages or any change to told_.
  if (text.empty() && listing.someDenied) text = system_.lockfileListing().value_or("");
  ListingSearch search = SearchListing(text);
  if (search.outcome != ListingSearch::Outcome::kFound) return std::nullopt;
  return search.info;
}

util::Result<ClientInfo> ClientFinder::waitForPortAndToken() {
  // Held through the pauses too, so a second caller waits until this one has a client or an error.
  // LookNow exists beside it for a caller that cannot wait that long.
  std::lock_guard<std::mutex> guard(startLock_);
  for (;;) {
    // A listing that fails ends the wait with its error; only an absent or unready client is tried
    // again.
    RAVO_TRY_ASSIGN(std::optional<ClientInfo> info, getClientInfo());
    if (info) return *info;
    system_.sleep(kRetryPause);
  }
}

}  // namespace discovery
