/*
 * Checks how the client's port and token are found, from the parsing of text up to the finder that
 * waits for the client. The first tests feed literal text to SearchListing and LockfileListing.
 * Most finder tests run on FakeSystem, whose system() gives the finder callbacks that replay
 * queued looks and record messages and pauses, so they never really sleep. A look whose listing is
 * denied must be followed by one lockfile read, since that read is what takes it off the queue.
 * The last test uses RealSystem with a system name it does not know.
 */
#include "discovery/discovery.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

using Outcome = discovery::ListingSearch::Outcome;

TEST(SearchListing, PortAndTokenFromTheLeftmostOptions) {
  struct Case {
    const char* listing;
    Outcome outcome;
    const char* port;
    const char* token;
  };
  // Port and token are compared for every outcome, so a half-read client must not leak into info:
  // "--app-port=123 only" is kNotYet with an empty port. One empty value beside a filled one still
  // counts as found.
  const Case cases[] = {
      {"", Outcome::kNoClient, "", ""},
      {"/usr/bin/bash\n", Outcome::kNoClient, "", ""},
      {"LeagueClientUx.exe --app-port=50123 --install-directory=C:/Riot --remoting-auth-token=Ab_9-x\n", Outcome::kFound,
       "50123", "Ab_9-x"},
      // The token before the port, and the token's end at a character outside its alphabet.
      {"--remoting-auth-token=tok\" \"--app-port=7\"", Outcome::kFound, "7", "tok"},
      {"--app-port= --remoting-auth-token=abc", Outcome::kFound, "", "abc"},
      {"--app-port=123 --remoting-auth-token= x", Outcome::kFound, "123", ""},
      {"--app-port=123 only", Outcome::kNotYet, "", ""},
      {"--remoting-auth-token=abc only", Outcome::kNoClient, "", ""},
      // Both options with nothing after either: nothing to reach the client with yet.
      {"--app-port= --remoting-auth-token=", Outcome::kNotYet, "", ""},
      {"a --app-port=1 --remoting-auth-token=first\nb --app-port=2 --remoting-auth-token=second\n", Outcome::kFound, "1",
       "first"},
      {"--app-port=12x34 --remoting-auth-token=a=b", Outcome::kFound, "12", "a"},
  };
  for (const Case& c : cases) {
    discovery::ListingSearch search = discovery::SearchListing(c.listing);
    EXPECT_EQ(search.outcome, c.outcome) << c.listing;
    EXPECT_EQ(search.info.port, c.port) << c.listing;
    EXPECT_EQ(search.info.authToken, c.token) << c.listing;
  }
}

TEST(LockfileListing, PortAndPasswordWhileTheClientRuns) {
  // Only pid 13440 counts as running, so a lockfile naming 13441 gives no listing.
  auto running = [](unsigned long pid) { return pid == 13440; };
  struct Case {
    const char* lockfile;
    std::optional<std::string> listing;
  };
  const Case cases[] = {
      {"LeagueClient:13440:27491:Ab_9-x:https", "--app-port=27491 --remoting-auth-token=Ab_9-x\n"},
      {"LeagueClient:13441:27491:Ab_9-x:https", std::nullopt},  // a crashed client's file
      {"LeagueClient:13440:27491:https", std::nullopt},
      {"LeagueClient:x:27491:Ab_9-x:https", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(discovery::LockfileListing(c.lockfile, running), c.listing) << c.lockfile;
  // The listing made from a lockfile goes through the same search as a real one, so the two must
  // agree on the option names and the token's alphabet.
  auto search = discovery::SearchListing(*discovery::LockfileListing("LeagueClient:13440:27491:Ab_9-x:https", running));
  EXPECT_EQ(search.outcome, Outcome::kFound);
  EXPECT_EQ(search.info.port, "27491");
  EXPECT_EQ(search.info.authToken, "Ab_9-x");
}

// A system whose listings and lockfile are given look by look, and which
// records what the player is told and how long the finder waits.
struct FakeSystem {
  struct Look {
    util::Result<std::string> listing;
    bool accessDenied = false;
    // Already in the form of a listing, as LockfileListing returns it, not the lockfile's raw
    // text.
    std::optional<std::string> lockfile;
  };
  // Taken from the front, one for each look of the finder. front() on an empty deque is undefined,
  // so a test must queue at least as many looks as it causes.
  std::deque<Look> looks;
  std::vector<std::string> told;
  std::vector<std::chrono::milliseconds> slept;

  // The callbacks hold `this`, so the FakeSystem must stay in place and outlive the finder built
  // from it.
  discovery::System system() {
    discovery::System system;
    system.listProcesses = [this]() -> util::Result<util::CommandLines> {
      // A copy, because pop_front below destroys the element while its listing is still needed.
      Look look = looks.front();
      // The lockfile is read only after a listing that was denied.
      if (!look.accessDenied) looks.pop_front();
      if (!look.listing) return std::unexpected(look.listing.error());
      return util::CommandLines{*look.listing, look.accessDenied};
    };
    system.lockfileListing = [this] {
      auto lockfile = looks.front().lockfile;
      looks.pop_front();
      return lockfile;
    };
    system.tell = [this](const plog::Message& message) { told.push_back(message.words); };
    system.sleep = [this](std::chrono::milliseconds pause) { slept.push_back(pause); };
    return system;
  }
};

constexpr const char* kClient = "LeagueClientUx --app-port=50123 --remoting-auth-token=tok";
constexpr const char* kPleaseOpen = "Please open the League of Legends client";
constexpr const char* kAdmin = "The League client runs as administrator: start Ravo as administrator too.";
constexpr const char* kFound = "Found the League client.";

TEST(GetClientInfo, ThePlayerIsToldOnceWhileTheClientIsAway) {
  struct Step {
    FakeSystem::Look look;
    bool found;
    std::vector<std::string> told;  // by this look
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"absent, then found, then absent again: a short pair of lines each time",
       {{{"", false, {}}, false, {kPleaseOpen}},
        {{"", false, {}}, false, {}},
        {{kClient, false, {}}, true, {kFound}},
        {{kClient, false, {}}, true, {}},
        {{"", false, {}}, false, {kPleaseOpen}},
        {{kClient, false, {}}, true, {kFound}}}},
      {"a client starting: its port but no token yet",
       {{{"--app-port=50123", false, {}}, false, {}}, {{kClient, false, {}}, true, {kFound}}}},
      {"a client run as administrator, read from its lockfile once it is there",
       {{{"", true, {}}, false, {kAdmin}},
        {{"", true, {}}, false, {}},
        {{"", true, kClient}, true, {kFound}},
        // Its window is closed: the player is asked to open the client.
        {{"", false, {}}, false, {kPleaseOpen}}}},
      {"an administrator's client whose lockfile is never there, then closed",
       {{{"", true, {}}, false, {kAdmin}}, {{"", false, {}}, false, {kPleaseOpen}}, {{"", true, {}}, false, {kAdmin}}}},
  };
  for (const Case& c : cases) {
    FakeSystem fake;
    for (const Step& step : c.steps) fake.looks.push_back(step.look);
    // One finder serves all steps of a case, because what it tells depends on earlier looks: of
    // two absent looks in a row, only the first tells kPleaseOpen.
    discovery::ClientFinder finder(fake.system());
    for (size_t i = 0; i < c.steps.size(); ++i) {
      fake.told.clear();
      auto info = finder.getClientInfo();
      // The result has two layers: the outer one fails on an error, the inner optional is empty
      // while no client is found. The steps here expect no errors.
      ASSERT_TRUE(info) << c.name;
      EXPECT_EQ(info->has_value(), c.steps[i].found) << c.name << ", look " << i;
      if (*info) {
        EXPECT_EQ((*info)->port, "50123");
      }
      EXPECT_EQ(fake.told, c.steps[i].told) << c.name << ", look " << i;
    }
  }
}

TEST(WaitForPortAndToken, LooksEveryFifteenSecondsUntilTheClientIsThere) {
  FakeSystem fake;
  fake.looks = {{"", false, {}}, {"--app-port=1", false, {}}, {kClient, false, {}}};
  discovery::ClientFinder finder(fake.system());
  auto info = finder.waitForPortAndToken();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->authToken, "tok");
  // Three looks give two pauses: one after the empty listing, one after the listing with a port
  // but no token, and none once the client is found.
  EXPECT_EQ(fake.slept, std::vector<std::chrono::milliseconds>(2, std::chrono::seconds(15)));
  EXPECT_EQ(fake.told, (std::vector<std::string>{kPleaseOpen, kFound}));

  // The first wait used up its three looks, so this one is alone in the queue. A listing that
  // fails must end the wait at once, as another look would find the queue empty.
  fake.looks = {{util::Fail("Unable to get current linux processes: boom"), false, {}}};
  auto failed = finder.waitForPortAndToken();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "Unable to get current linux processes: boom");
}

TEST(GetClientInfo, AnUnknownSystemIsRefused) {
  // Building the finder reports nothing; the error comes from the first look and carries the given
  // name.
  discovery::ClientFinder finder(discovery::RealSystem(opsys::OpSys{opsys::opSysEnum::none, "plan9"}));
  auto info = finder.getClientInfo();
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().text, "Unrecognized GOOS: plan9");
}

}  // namespace
