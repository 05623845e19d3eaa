// Finding the League client: its user-interface process carries the port of
// the client's local interface and the token that authorises requests to it
// on its command line.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "opsys/opsys.h"
#include "util/error.h"

namespace ravo {

struct ClientInfo {
  std::string port;
  std::string authToken;
};

// What a process listing holds: the port and the token from the leftmost
// "--app-port=" and "--remoting-auth-token=" options. The client counts as
// found only when both options are there (either value may be empty).
struct ListingSearch {
  bool portOptionFound = false;
  bool found = false;
  ClientInfo info;
};
ListingSearch searchListing(std::string_view listing);

// The listing text for the client's lockfile ("name:pid:port:password:
// protocol"): its port and password as the two options, while the process it
// names runs (a crashed client leaves its lockfile behind).
std::optional<std::string> lockfileListing(std::string_view lockfile, bool (*running)(unsigned long pid));

// Looks for the client until it is found, every 15 seconds, holding
// `startLock` all the while. Tells the user once to open the client.
util::Result<ClientInfo> waitForPortAndToken(const opsys::OpSys& opSys, std::mutex& startLock);

// One look. Empty port and token mean that no client was found yet. Runs only
// while `startLock` is held.
util::Result<ClientInfo> getClientInfo(const opsys::OpSys& opSys);

util::Result<std::string> getProcessesWindows();
util::Result<std::string> getProcessesMac();
util::Result<std::string> getProcessesLinux();

}  // namespace ravo
