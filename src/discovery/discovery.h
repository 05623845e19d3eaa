// Finding the League client: its user-interface process carries the port of
// the client's local interface and the token that authorises requests to it
// on its command line.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "opsys/opsys.h"
#include "plog/message.h"
#include "util/error.h"
#include "util/process.h"
#include "util/told.h"

namespace discovery {

struct ClientInfo {
  std::string port;
  std::string authToken;
};

// What a process listing says about the client. The port and the token are
// the runs of their characters after the leftmost "--app-port=" and
// "--remoting-auth-token=" options.
struct ListingSearch {
  enum class Outcome {
    // No port option: the client does not run, and the player is told so.
    kNoClient,
    // The port option, but no token option, or both options with nothing
    // after either: the client runs and cannot be asked yet.
    kNotYet,
    // Both options, with a port or a token (either may be empty): `info`.
    kFound,
  };
  Outcome outcome = Outcome::kNoClient;
  ClientInfo info;
};
ListingSearch SearchListing(std::string_view listing);

// The listing text for the client's lockfile ("name:pid:port:password:
// protocol"): its port and password as the two options, while the process it
// names runs (a crashed client leaves its lockfile behind).
std::optional<std::string> LockfileListing(std::string_view lockfile, bool (*running)(unsigned long pid));

// Where the finder looks and what it says, so that tests can give it a
// listing and read what the player is told.
struct System {
  // The command lines of the client's user-interface processes; on Windows
  // also whether one could not be read for want of rights (a client started
  // as administrator).
  std::function<util::Result<util::CommandLines>()> listProcesses;
  // The listing made from the client's lockfile (see LockfileListing), if the
  // file is there and the process it names runs.
  std::function<std::optional<std::string>()> lockfileListing;
  // A message for the player, of its kind.
  std::function<void(const plog::Message&)> tell;
  std::function<void(std::chrono::milliseconds)> sleep;
};
// The listing tool of the system `opSys` names, standard output, the
// program's clock.
System RealSystem(const opsys::OpSys& opSys);

// Finds the League client for both activities. It holds the start lock, so
// that the two look in turn, and what the player has been told, so that each
// line is shown once while it holds. main makes one for the process.
class ClientFinder {
 public:
  explicit ClientFinder(System system) : system_(std::move(system)) {}
  ClientFinder(const ClientFinder&) = delete;
  ClientFinder& operator=(const ClientFinder&) = delete;

  // Looks for the client until it is found, every 15 seconds, holding the
  // start lock all the while. Tells the player once to open the client.
  util::Result<ClientInfo> waitForPortAndToken();

  // One look: the client's port and token, or nothing while it is not found.
  // Runs only while the start lock is held. Tells the player once that the
  // client was found, after it was not (or at first).
  util::Result<std::optional<ClientInfo>> getClientInfo();

  // One look now, outside the start lock and telling nothing: for a name
  // typed while no client was known.
  util::Result<std::optional<ClientInfo>> LookNow();

 private:
  util::Result<std::string> listing();

  System system_;
  std::mutex startLock_;
  // What the player was told: "Please open the League of Legends client"
  // since the client was last seen (kOpenClient), that it was found since it
  // was last missed (kFound), and the line about a client that runs as
  // administrator since the client was last read (kAdministrator).
  util::Told told_;
};

}  // namespace discovery
