#include "lolclient/lolclient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "fake_http.h"
#include "util/base64.h"
#include "opsys/opsys.h"
#include "sim_client.h"

namespace {

using lolclient::NewLoLClient;
using testing_support::SimClient;

const json::Object& AsObject(const json::Value& value) {
  static const json::Object empty;
  return value.AsObject() != nullptr ? *value.AsObject() : empty;
}

json::Value ParseOrNull(const std::string& text) { return json::Parse(text).value_or(json::Value()); }

double Connections(SimClient& sim) {
  return *AsObject(ParseOrNull(sim.Control("GET", "state"))).at("connections").AsNumber();
}

json::Array Requests(SimClient& sim) {
  json::Value all = ParseOrNull(sim.Control("GET", "requests"));
  return all.AsArray() != nullptr ? *all.AsArray() : json::Array();
}

std::string Header(const json::Value& request, const std::string& name) {
  const json::Object& headers = AsObject(AsObject(request).at("headers"));
  auto it = headers.find(name);
  return it == headers.end() ? "<none>" : *it->second.AsString();
}

TEST(LoLClient, AuthorizationValue) {
  struct Case {
    const char* token;
    const char* authorization;
  };
  const Case cases[] = {{"abc", "Basic cmlvdDphYmM="}, {"", "Basic cmlvdDo="}};
  for (const Case& c : cases) {
    auto fake = std::make_shared<testing_support::FakeHttp>();
    lolclient::LoLClient client(testing_support::FakeHttp::Share(fake), c.token, "https://127.0.0.1:1/");
    (void)client.GetKeyBindings();
    ASSERT_EQ(fake->Requests().size(), 1u);
    EXPECT_EQ(fake->Requests()[0].headers,
              (std::vector<std::pair<std::string, std::string>>{{"Authorization", c.authorization}}));
  }
  EXPECT_EQ(NewLoLClient("t", lolclient::kClientURL, "")->url(), "https://127.0.0.1:/");
}

class LoLClientTest : public ::testing::Test {
 protected:
  SimClient sim_;
  std::shared_ptr<lolclient::LoLClient> client_ = NewLoLClient(sim_.token(), lolclient::kClientURL, sim_.port());
};

TEST_F(LoLClientTest, ReadsAndWritesBindingsOverOneKeptAliveConnection) {
  double before = Connections(sim_);
  auto bindings = client_->GetKeyBindings();
  ASSERT_TRUE(bindings) << bindings.error().text;
  EXPECT_EQ(bindings->GameEvents.Cast1.text(), "[q]");
  EXPECT_EQ(bindings->GameEvents.SmartCast2.text(), "[Shift][w],[Button 2]");
  EXPECT_EQ(bindings->GameEvents.Cast4.text(), "[r],[<Unbound>]");

  keybindings::KeyBindings changed = *bindings;
  ASSERT_TRUE(json::DecodeWhole(R"({"GameEvents":{"evtCastSpell1":"[a],[Right Arrow]"}})", changed));
  ASSERT_TRUE(client_->PatchKeyBindings(changed));
  auto again = client_->GetKeyBindings();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->GameEvents.Cast1.text(), "[a],[Right Arrow]");
  // One connection for all three requests (Wine's WinHTTP may even reuse the
  // connection of the test's own control requests).
  EXPECT_LE(Connections(sim_) - before, 1);

  json::Array requests = Requests(sim_);
  ASSERT_EQ(requests.size(), 3u);
  const json::Value& patch = requests[1];
  EXPECT_EQ(*AsObject(patch).at("method").AsString(), "PATCH");
  EXPECT_EQ(*AsObject(patch).at("body").AsString(), *json::Encode(changed));
  EXPECT_EQ(Header(patch, "Content-Type"), "<none>");
  EXPECT_EQ(Header(patch, "Authorization"), "Basic " + util::Base64Encode("riot:" + sim_.token()));
  // WinHTTP under Wine cannot unpack answers, and then asks for none packed.
  std::string encoding = Header(requests[0], "Accept-Encoding");
  EXPECT_TRUE(encoding == "gzip" || (opsys::Current().IsWindows() && encoding == "identity")) << encoding;
}

TEST_F(LoLClientTest, StatusTextOfARefusedUpdate) {
  struct Case {
    const char* fault;
    const char* error;
  };
  const Case cases[] = {
      {R"({"method":"PATCH","status":204,"reason":"No Content"})", "PatchKeyBindings response code is not 200: 204 No Content"},
      {R"({"method":"PATCH","status":500,"reason":"Server Trouble"})",
       "PatchKeyBindings response code is not 200: 500 Server Trouble"},
      {R"({"method":"PATCH","status":202,"reason":""})", "PatchKeyBindings response code is not 200: 202"},
  };
  auto bindings = client_->GetKeyBindings();
  ASSERT_TRUE(bindings) << bindings.error().text;
  for (const Case& c : cases) {
    sim_.Control("POST", "fault", c.fault);
    auto result = client_->PatchKeyBindings(*bindings);
    ASSERT_FALSE(result) << c.fault;
    EXPECT_EQ(result.error().text, c.error);
    EXPECT_FALSE(lolclient::ClientGone(result.error()));
  }
  auto wrongToken = NewLoLClient("wrong", lolclient::kClientURL, sim_.port());
  auto refused = wrongToken->PatchKeyBindings(*bindings);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "PatchKeyBindings response code is not 200: 401 Unauthorized");
  EXPECT_TRUE(lolclient::ClientGone(refused.error()));

  // A set that binds nothing is never sent.
  size_t sent = Requests(sim_).size();
  auto nothing = client_->PatchKeyBindings({});
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().text, "Unable to marshal keybindings into JSON: none of the 28 spell events is bound, "
                                  "which no real client's set is");
  EXPECT_EQ(Requests(sim_).size(), sent);
}

TEST_F(LoLClientTest, OnlyTheClientsOwnSettingsAreBindings) {
  // An error answer, whatever its body, is never the player's bindings.
  const std::string url = sim_.url() + "lol-game-settings/v1/input-settings";
  struct Case {
    const char* fault;
    std::string error;
  };
  const Case cases[] = {
      {R"({"method":"GET","status":500,"body":"{\"errorCode\":\"RPC_ERROR\",\"httpStatus\":500}"})",
       "Error performing GetKeyBindings request: GET " + url + ": the client answered 500 Internal Server Error"},
      {R"({"method":"GET","status":503,"reason":"Service Unavailable","body":"{\"GameEvents\":{}}"})",
       "Error performing GetKeyBindings request: GET " + url + ": the client answered 503 Service Unavailable"},
      {R"({"method":"GET","status":200,"body":"{\"errorCode\":\"RPC_ERROR\"}"})",
       "Error decoding KeyBindings object from GetGameSettings response: the answer (200 OK) holds no GameEvents "
       "object"},
      {R"({"method":"GET","status":200,"body":"{\"GameEvents\":\"[q]\"}"})",
       "Error decoding KeyBindings object from GetGameSettings response: the answer (200 OK) holds no GameEvents "
       "object"},
      {R"({"method":"GET","status":200,"body":"{\"GameEvents\":{\"evtCastSpell1\":\"\"}}"})",
       "Error decoding KeyBindings object from GetGameSettings response: none of the 28 spell events is bound, "
       "which no real client's set is"},
  };
  for (const Case& c : cases) {
    sim_.Control("POST", "fault", c.fault);
    auto read = client_->GetKeyBindings();
    ASSERT_FALSE(read) << c.fault;
    EXPECT_EQ(read.error().text, c.error);
    EXPECT_FALSE(lolclient::ClientGone(read.error())) << c.fault;
  }
}

TEST_F(LoLClientTest, ATokenTheClientRefusesMeansTheClientIsGone) {
  // A client restarted on the same port answers every request of the old
  // token with 401; the session's other error answers still mean no game.
  auto old = NewLoLClient("old-token", lolclient::kClientURL, sim_.port());
  auto session = old->GetGameSession();
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().text, "Error performing GetGameSession request: GET " + sim_.url() +
                                      "lol-gameflow/v1/session: the client answered 401 Unauthorized");
  EXPECT_TRUE(lolclient::ClientGone(session.error()));
  auto champion = old->GetLockedChampion();
  ASSERT_FALSE(champion);
  EXPECT_TRUE(lolclient::ClientGone(champion.error()));
  auto bindings = old->GetKeyBindings();
  ASSERT_FALSE(bindings);
  EXPECT_TRUE(lolclient::ClientGone(bindings.error()));

  sim_.Control("POST", "fault", R"({"path":"/lol-gameflow/v1/session","status":403,"body":"{}"})");
  auto forbidden = client_->GetGameSession();
  ASSERT_FALSE(forbidden);
  EXPECT_TRUE(lolclient::ClientGone(forbidden.error()));
  sim_.Control("POST", "fault", R"({"path":"/lol-gameflow/v1/session","status":503,"body":"{}"})");
  auto unavailable = client_->GetGameSession();
  ASSERT_TRUE(unavailable) << unavailable.error().text;
  EXPECT_EQ(unavailable->GetPhase(), game::Phase_NO_GAME);
}

TEST_F(LoLClientTest, TheClientsOwnChampionList) {
  // The English list of a real 16.x client, as the simulated client serves it.
  auto summary = client_->GetChampionSummary();
  ASSERT_TRUE(summary) << summary.error().text;
  ASSERT_EQ(summary->size(), 237u);
  auto kaisa = std::find_if(summary->begin(), summary->end(), [](const auto& e) { return e.Id == 145; });
  ASSERT_NE(kaisa, summary->end());
  EXPECT_EQ(kaisa->Name, "Kai'Sa");
  EXPECT_EQ(kaisa->Alias, "Kaisa");
  // An older client, or an error answer: no list.
  sim_.Control("POST", "fault",
               R"({"path":"/lol-game-data/assets/v1/champion-summary.json","status":404,"body":"{\"errorCode\":\"RPC_ERROR\"}"})");
  EXPECT_FALSE(client_->GetChampionSummary());
}

TEST_F(LoLClientTest, ErrorAnswersAndBrokenBodies) {
  sim_.Control("POST", "fault", R"({"method":"GET","status":200,"body":""})");
  auto noBody = client_->GetKeyBindings();
  ASSERT_FALSE(noBody);
  EXPECT_EQ(noBody.error().text,
            "Error decoding KeyBindings object from GetGameSettings response: unexpected end of JSON input");

  sim_.Control("POST", "fault", R"({"method":"GET","status":200,"body":"{\"GameEvents\":{\"evtCastSpell1\":\"q\"}}"})");
  auto badBinding = client_->GetKeyBindings();
  ASSERT_FALSE(badBinding);
  EXPECT_EQ(badBinding.error().text,
            "Error decoding KeyBindings object from GetGameSettings response: Binding not in expected format: \"q\"");

  // A kept-alive connection that breaks is tried once more on a new one.
  sim_.Control("POST", "fault", R"({"method":"GET","close":true,"count":2})");
  auto closed = client_->GetKeyBindings();
  ASSERT_FALSE(closed);
  std::string prefix = "Error performing GetKeyBindings request: GET " + sim_.url() + "lol-game-settings/v1/input-settings: ";
  EXPECT_EQ(closed.error().text.substr(0, prefix.size()), prefix);
  EXPECT_EQ(closed.error().text.find(sim_.token()), std::string::npos);
  EXPECT_TRUE(lolclient::ClientGone(closed.error()));

  // The handle stays usable.
  sim_.Control("DELETE", "faults");
  EXPECT_TRUE(client_->GetKeyBindings());
}

TEST_F(LoLClientTest, AnswersPastTheLimitFailWhatEverTheirSizeOnTheWire) {
  // 5 MiB of JSON: sent as it is, and gzip-compressed to a few kB when the
  // request allows it; either way it is refused once unpacked past 4 MiB.
  const std::string limit = "the answer is larger than 4 MiB, the most that is read";
  sim_.Control("POST", "fault", R"({"method":"GET","status":200,"body":"          ","repeat":524288})");
  auto large = client_->GetKeyBindings();
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().text, "Error performing GetKeyBindings request: GET " + sim_.url() +
                                    "lol-game-settings/v1/input-settings: " + limit);

  // A small answer that would unfold into hundreds of megabytes of records
  // is refused as it is read: 900 kB of empty team members.
  sim_.Control("POST", "fault",
               R"({"path":"/lol-gameflow/v1/session","status":200,"head":"{\"gameData\":{\"teamOne\":[",)"
               R"("body":"{},","repeat":300000,"tail":"{}]}}"})");
  auto unfolding = client_->GetGameSession();
  ASSERT_FALSE(unfolding);
  EXPECT_EQ(unfolding.error().text,
            "Error decoding Game object from GetGameSession response: the value needs more than 32 MiB of memory");
  EXPECT_TRUE(client_->GetKeyBindings());  // the handle stays usable
}

TEST_F(LoLClientTest, GameFlowSession) {
  struct Case {
    const char* phase;  // set through the control request; "None" answers 404
    game::Phase expected;
  };
  const Case cases[] = {{"ChampSelect", game::Phase_CHAMP_SELECT}, {"champselect", game::Phase_UNKNOWN},
                        {"InProgress", game::Phase_IN_PROGRESS},   {"Lobby", game::Phase_LOBBY},
                        {"Matchmaking", game::Phase_MATCHMAKING},  {"EndOfGame", game::Phase_UNKNOWN},
                        {"None", game::Phase_NO_GAME}};
  for (const Case& c : cases) {
    sim_.Control("POST", "phase", c.phase);
    auto session = client_->GetGameSession();
    ASSERT_TRUE(session) << c.phase << ": " << session.error().text;
    EXPECT_EQ(session->GetPhase(), c.expected) << c.phase;
  }

  struct Body {
    const char* body;
    const char* error;
    game::Phase expected;
  };
  const Body bodies[] = {
      {R"({})", "", game::Phase_NO_GAME},
      {R"({"phase":null})", "", game::Phase_NO_GAME},
      {R"({"phase":"Lobby","gameData":{"gameId":1.5}})",
       "Error decoding Game object from GetGameSession response: cannot decode number 1.5 into gameData.gameId of type integer",
       game::Phase_UNKNOWN},
      {R"({"phase":"Lobby","gameData":{"teamOne":[{"summonerId":"x"}]}})",
       "Error decoding Game object from GetGameSession response: cannot decode string into gameData.teamOne.summonerId of type number",
       game::Phase_UNKNOWN},
  };
  for (const Body& b : bodies) {
    sim_.Control("POST", "fault", std::string(R"({"path":"/lol-gameflow/v1/session","status":200,"body":)") +
                                      *json::Encode(std::string(b.body)) + "}");
    auto session = client_->GetGameSession();
    if (*b.error != '\0') {
      ASSERT_FALSE(session) << b.body;
      EXPECT_EQ(session.error().text, b.error);
    } else {
      ASSERT_TRUE(session) << b.body << ": " << session.error().text;
      EXPECT_EQ(session->GetPhase(), b.expected);
    }
  }
}

TEST_F(LoLClientTest, LockedChampion) {
  struct Case {
    const char* answer;
    int64_t champion;
    const char* error;
  };
  const Case cases[] = {
      {"0", 0, ""},
      {"157", 157, ""},
      {"null", 0, ""},
      {"-3", -3, ""},
      {"\"157\"", 0, "Error champion number from GetCurrentChampion response: cannot decode string into value of type integer"},
      {"157.0", 0, "Error champion number from GetCurrentChampion response: cannot decode number 157.0 into value of type integer"},
      {R"({"errorCode":"RPC_ERROR"})", 0,
       "Error champion number from GetCurrentChampion response: cannot decode object into value of type integer"},
  };
  for (const Case& c : cases) {
    sim_.Control("POST", "champion", c.answer);
    auto champion = client_->GetLockedChampion();
    if (*c.error != '\0') {
      ASSERT_FALSE(champion) << c.answer;
      EXPECT_EQ(champion.error().text, c.error);
    } else {
      ASSERT_TRUE(champion) << c.answer << ": " << champion.error().text;
      EXPECT_EQ(*champion, c.champion);
    }
  }
}

TEST_F(LoLClientTest, OneHandleFromTwoThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < 20; ++i) {
        auto bindings = client_->GetKeyBindings();
        ASSERT_TRUE(bindings) << bindings.error().text;
        ASSERT_TRUE(client_->PatchKeyBindings(*bindings));
        ASSERT_TRUE(client_->GetGameSession());
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

TEST(LoLClientNoServer, ConnectionRefused) {
  auto client = NewLoLClient("secret-token", lolclient::kClientURL, "1");
  auto result = client->GetGameSession();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text.rfind("Error performing GetGameSession request: GET https://127.0.0.1:1/lol-gameflow/v1/session: ", 0), 0u)
      << result.error().text;
  EXPECT_EQ(result.error().text.find("secret-token"), std::string::npos);
}

}  // namespace
