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

TEST(GetClientInfo, AnUnknownSystemIsRefused) {
  auto info = ravo::getClientInfo(opsys::OpSys{opsys::opSysEnum::none, "plan9"});
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().text, "Unrecognized GOOS: plan9");
}

}  // namespace
