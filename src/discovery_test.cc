/*
 * Checks the port and token search on literal listing and lockfile text, and the finder's refusal
 * of a system it does not know. The listing that lockfileListing makes is fed back to
 * searchListing, which shows that the two agree on its form.
 */
#include "discovery.h"

#include <gtest/gtest.h>

namespace {

TEST(SearchListing, PortAndTokenFromTheLeftmostOptions) {
  struct Case {
    const char* listing;
    bool portOptionFound;
    bool found;
    const char* port;
    const char* token;
  };
  // portOptionFound can be true while found is false: "--app-port=123 only" has the option but no
  // token, and the port is then left empty in info. A token without the port option sets neither
  // flag.
  const Case cases[] = {
      {"", false, false, "", ""},
      {"/usr/bin/bash\n", false, false, "", ""},
      {"LeagueClientUx.exe --app-port=50123 --install-directory=C:/Riot --remoting-auth-token=Ab_9-x\n", true, true,
       "50123", "Ab_9-x"},
      // The token before the port, and the token's end at a character outside its alphabet.
      {"--remoting-auth-token=tok\" \"--app-port=7\"", true, true, "7", "tok"},
      {"--app-port= --remoting-auth-token=abc", true, true, "", "abc"},
      {"--app-port=123 --remoting-auth-token= x", true, true, "123", ""},
      {"--app-port=123 only", true, false, "", ""},
      {"--remoting-auth-token=abc only", false, false, "", ""},
      {"a --app-port=1 --remoting-auth-token=first\nb --app-port=2 --remoting-auth-token=second\n", true, true, "1",
       "first"},
      {"--app-port=12x34 --remoting-auth-token=a=b", true, true, "12", "a"},
  };
  for (const Case& c : cases) {
    ravo::ListingSearch search = ravo::searchListing(c.listing);
    EXPECT_EQ(search.portOptionFound, c.portOptionFound) << c.listing;
    EXPECT_EQ(search.found, c.found) << c.listing;
    EXPECT_EQ(search.info.port, c.port) << c.listing;
    EXPECT_EQ(search.info.authToken, c.token) << c.listing;
  }
}

TEST(LockfileListing, PortAndPasswordWhileTheClientRuns) {
  // Only pid 13440 counts as running, which is why the row with 13441 gives nothing.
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
  for (const Case& c : cases) EXPECT_EQ(ravo::lockfileListing(c.lockfile, running), c.listing) << c.lockfile;
  auto search = ravo::searchListing(*ravo::lockfileListing("LeagueClient:13440:27491:Ab_9-x:https", running));
  EXPECT_TRUE(search.found);
  EXPECT_EQ(search.info.port, "27491");
  EXPECT_EQ(search.info.authToken, "Ab_9-x");
}

TEST(GetClientInfo, AnUnknownSystemIsRefused) {
  // The constructor reports nothing; the unknown system shows as an error of getClientInfo, with
  // the given name in its text.
  ravo::ClientFinder finder(opsys::OpSys{opsys::opSysEnum::none, "plan9"});
  auto info = finder.getClientInfo();
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().text, "Unrecognized GOOS: plan9");
}

}  // namespace
