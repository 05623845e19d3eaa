#include "util/http.h"

#include <gtest/gtest.h>

#include "sim_client.h"

namespace {

TEST(Http, AWholeRequestHasOneDeadlineHoweverSlowlyTheAnswerComes) {
  // A peer that sends its answer a byte every 0.2 s never trips a time limit
  // on each step; the request's own deadline (2 s here, for 8 s of answer)
  // ends it all the same, in the WinHTTP build as in the libcurl one.
  testing_support::SimClient sim;
  util::http::Options options;
  options.verifyPeer = false;
  options.useProxy = false;
  options.connectTimeout = std::chrono::seconds(2);
  options.totalTimeout = std::chrono::seconds(2);
  auto client = util::http::NewClient(options);
  sim.Control("POST", "fault",
              R"({"path":"/drip","status":200,"body":"0123456789012345678901234567890123456789","drip":0.2})");
  auto dripped = client->Do({"GET", sim.url() + "drip", {}, std::nullopt, std::nullopt});
  ASSERT_FALSE(dripped) << dripped->body;
  EXPECT_EQ(dripped.error().text.rfind("GET " + sim.url() + "drip: ", 0), 0u) << dripped.error().text;

  // The same answer at once is read whole.
  sim.Control("POST", "fault", R"({"path":"/drip","status":200,"body":"0123456789012345678901234567890123456789"})");
  auto whole = client->Do({"GET", sim.url() + "drip", {}, std::nullopt, std::nullopt});
  ASSERT_TRUE(whole) << whole.error().text;
  EXPECT_EQ(whole->body, "0123456789012345678901234567890123456789");

  // A request may have a shorter time of its own: a peer that hangs holds
  // it no longer than that.
  sim.Control("POST", "fault", R"({"path":"/hang","status":200,"body":"late","delay":3})");
  auto started = std::chrono::steady_clock::now();
  auto hung = client->Do({"GET", sim.url() + "hang", {}, std::nullopt, std::chrono::milliseconds(300)});
  ASSERT_FALSE(hung) << hung->body;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
}

TEST(Http, TheStatusLineAsTheServerSentIt) {
  testing_support::SimClient sim;
  util::http::Options options;
  options.verifyPeer = false;
  options.useProxy = false;
  auto client = util::http::NewClient(options);
  struct Case {
    const char* fault;
    int status;
    const char* statusText;
  };
  const Case cases[] = {
      {R"({"path":"/status","status":204,"reason":"No Content"})", 204, "204 No Content"},
      {R"({"path":"/status","status":500,"reason":"Server Trouble","body":"{}"})", 500, "500 Server Trouble"},
      {R"({"path":"/status","status":202,"reason":""})", 202, "202"},
  };
  for (const Case& c : cases) {
    sim.Control("POST", "fault", c.fault);
    auto answer = client->Do({"PATCH", sim.url() + "status", {}, std::string("{}"), std::nullopt});
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->statusText, c.statusText);
  }
}

}  // namespace
