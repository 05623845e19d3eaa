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

// Finds the League client for both activities. It holds the start lock, so
// that the two look in turn, and what the player has been told, so that each
// line is shown once while it holds. main makes one for the process.
class ClientFinder {
 public:
  explicit ClientFinder(opsys::OpSys opSys) : opSys_(std::move(opSys)) {}
  ClientFinder(const ClientFinder&) = delete;
  ClientFinder& operator=(const ClientFinder&) = delete;

  // Looks for the client until it is found, every 15 seconds, holding the
  // start lock all the while. Tells the player once to open the client.
  util::Result<ClientInfo> waitForPortAndToken();

  // One look. Empty port and token mean that no client was found yet. Runs
  // only while the start lock is held.
  util::Result<ClientInfo> getClientInfo();

 private:
  util::Result<std::string> getProcessesWindows();

  opsys::OpSys opSys_;
  std::mutex startLock_;
  // True while "Please open the League of Legends client" has been shown
  // since the client was last seen.
  bool clientErrorDisplayed_ = false;
  // True while the line about a client that runs as administrator has been
  // shown since the client was last read.
  bool adminErrorDisplayed_ = false;
};

}  // namespace ravo
