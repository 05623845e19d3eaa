/*
 * Checks what a client handle sends, accepts and reports, at two levels. Many tests put it over an
 * in-memory HTTP fake that plays scripted answers and records requests, which allows exact checks
 * of error texts, of ClientGone and of how often something was asked. Others drive a simulated
 * client through the real HTTPS stack, where connection reuse, size limits and threads matter; its
 * control resources set faults and list what arrived. In the fixture tests, one handle serves a
 * whole table of cases, so answers are queued just before the call that uses them, and the
 * handle's knowledge that the settings are loaded carries over.
 */
#include "lolclient/lolclient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "fake_http.h"
#include "memory_fs.h"
#include "settingsdb/settingsdb.h"
#include "util/base64.h"
#include "opsys/opsys.h"
#include "sim_client.h"
#include "test_support.h"

namespace {

using lolclient::NewLoLClient;
using testing_support::kChampion;
using testing_support::kFakeClientURL;
using testing_support::kSession;
using testing_support::kSettings;
using testing_support::kSummary;
using testing_support::SimClient;

// Gives a shared empty object for a value that is not an object, so that callers can chain lookups
// without testing for null. The result otherwise points into `value`, which must outlive it.
const json::Object& AsObject(const json::Value& value) {
  static const json::Object empty;
  return value.AsObject() != nullptr ? *value.AsObject() : empty;
}

// Text that does not parse becomes a default value rather than a failure here; the lookups made on
// it afterwards are what fail.
json::Value ParseOrNull(const std::string& text) { return json::Parse(text).value_or(json::Value()); }

// The parsed state is a temporary that lives to the end of the full expression, so the number is
// copied out before the object it was found in goes away.
double Connections(SimClient& sim) {
  return *AsObject(ParseOrNull(sim.Control("GET", "state"))).at("connections").AsNumber();
}

// The requests the simulated client received for its input settings.
json::Array Requests(SimClient& sim) {
  // Requests to other resources, such as the question whether the settings are loaded, are left
  // out, so the indexes and counts of the result speak of input-settings alone, in the order
  // listed.
  json::Value all = ParseOrNull(sim.Control("GET", "requests"));
  json::Array settings;
  // The two arms differ in value category, so the conditional yields a copy of the array; the loop
  // keeps that copy alive until it ends.
  for (const json::Value& request : all.AsArray() != nullptr ? *all.AsArray() : json::Array()) {
    if (*AsObject(request).at("path").AsString() == "/lol-game-settings/v1/input-settings") {
      settings.push_back(request);
    }
  }
  return settings;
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
  // The encoded text is "riot:" and the token: "riot:abc" is 8 bytes and gives 12 characters with
  // one "=". With an empty token "riot:" alone is encoded, and the header is still sent.
  const Case cases[] = {{"abc", "Basic cmlvdDphYmM="}, {"", "Basic cmlvdDo="}};
  for (const Case& c : cases) {
    auto fake = std::make_shared<testing_support::FakeHttp>();
    // The handle takes ownership of a client object that shares `fake`, so the test can still read
    // the recorded requests through its own pointer.
    lolclient::LoLClient client(testing_support::FakeHttp::Share(fake), c.token, kFakeClientURL);
    (void)client.GetKeyBindings();
    // The question whether the settings are loaded, and the read.
    ASSERT_EQ(fake->Requests().size(), 2u);
    for (const auto& request : fake->Requests()) {
      // Comparing the whole list, not just one entry, also shows that the handle adds no other
      // header to a read.
      EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{{"Authorization", c.authorization}}));
    }
  }
  // The port is put in place of "%s" as it is, so an empty one leaves the colon standing in the
  // URL.
  EXPECT_EQ(NewLoLClient("t", lolclient::kClientURL, "")->url(), "https://127.0.0.1:/");
}

// What the handle makes of the client's answers, over a client in memory.
class LoLClientAnswers : public ::testing::Test {
 protected:
  using Answer = testing_support::FakeHttp::Answer;

  // Binds a single event, the least that counts as a set: with nothing bound, PatchKeyBindings
  // would fail before it sent anything.
  keybindings::KeyBindings Set() {
    keybindings::KeyBindings set;
    EXPECT_TRUE(json::DecodeWhole(R"({"GameEvents":{"evtCastSpell1":"[q]"}})", set));
    return set;
  }

  // Must stay declared before client_, whose initialiser uses it: members are initialised in the
  // order of their declaration.
  std::shared_ptr<testing_support::FakeHttp> http_ = std::make_shared<testing_support::FakeHttp>();
  lolclient::LoLClient client_{testing_support::FakeHttp::Share(http_), "token", kFakeClientURL};
};

// An update succeeds on exactly 200, so other 2xx answers are failures too. Only the refused token
// makes the client count as gone; the rest leave the handle worth keeping.
TEST_F(LoLClientAnswers, StatusTextOfARefusedUpdate) {
  struct Case {
    Answer answer;
    const char* error;
    bool gone;  // the client is taken for gone
  };
  // An Answer is its status, body, transport error and reason phrase, in that order. Without a
  // reason phrase the message ends at the number, as in "202", with no space after it.
  const Case cases[] = {
      {{204, "", "", "No Content"}, "PatchKeyBindings response code is not 200: 204 No Content", false},
      {{500, "", "", "Server Trouble"}, "PatchKeyBindings response code is not 200: 500 Server Trouble", false},
      {{202, "", "", ""}, "PatchKeyBindings response code is not 200: 202", false},
      // A token the client refuses: a client restarted on the same port.
      {{401, "", "", "Unauthorized"}, "PatchKeyBindings response code is not 200: 401 Unauthorized", true},
  };
  for (const Case& c : cases) {
    // Then queues answers that are used up one by one, while Always sets the one that stands once
    // the queue is empty. One answer is queued for each case, so each call meets its own.
    http_->Then("PATCH", kSettings, {c.answer});
    auto result = client_.PatchKeyBindings(Set());
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error().text, c.error);
    EXPECT_EQ(lolclient::ClientGone(result.error()), c.gone) << c.error;
  }
  // The empty body shows that a successful update is judged by its status alone.
  http_->Always("PATCH", kSettings, {200, "", ""});
  ASSERT_TRUE(client_.PatchKeyBindings(Set()));
  EXPECT_EQ(*http_->Requests().back().body, *json::Encode(Set()));

  // A set that binds nothing is never sent.
  size_t sent = http_->Requests().size();
  // The refusal comes from the handle itself, before any request; the count taken just above
  // proves that nothing reached the client.
  auto nothing = client_.PatchKeyBindings({});
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().text, "Unable to marshal keybindings into JSON: none of the 28 spell events is bound, "
                                  "which no real client's set is");
  EXPECT_EQ(http_->Requests().size(), sent);
}

TEST_F(LoLClientAnswers, OnlyTheClientsOwnSettingsAreBindings) {
  // An error answer, whatever its body, is never the player's bindings.
  const std::string url = std::string(kFakeClientURL) + "lol-game-settings/v1/input-settings";
  const std::string decoding = "Error decoding KeyBindings object from GetGameSettings response: ";
  struct Case {
    Answer answer;
    std::string error;
  };
  // The status is judged before the body: the 503 case is reported as a failed request although
  // its body has a GameEvents object. A 2xx answer that holds no usable bindings fails under the
  // decoding prefix instead, and the text then says what was wrong with it.
  const Case cases[] = {
      {{500, R"({"errorCode":"RPC_ERROR","httpStatus":500})", "", "Internal Server Error"},
       "Error performing GetKeyBindings request: GET " + url + ": the client answered 500 Internal Server Error"},
      {{503, R"({"GameEvents":{}})", "", "Service Unavailable"},
       "Error performing GetKeyBindings request: GET " + url + ": the client answered 503 Service Unavailable"},
      {{200, R"({"errorCode":"RPC_ERROR"})", "", "OK"},
       decoding + "the answer (200 OK) holds no GameEvents object"},
      {{200, R"({"GameEvents":"[q]"})", "", "OK"}, decoding + "the answer (200 OK) holds no GameEvents object"},
      {{200, R"({"GameEvents":{"evtCastSpell1":""}})", "", ""},
       decoding + "none of the 28 spell events is bound, which no real client's set is"},
      {{200, "", "", ""}, decoding + "unexpected end of JSON input"},
      {{200, R"({"GameEvents":{"evtCastSpell1":"q"}})", "", ""},
       decoding + "Binding not in expected format: \"q\""},
  };
  for (const Case& c : cases) {
    http_->Then("GET", kSettings, {c.answer});
    auto read = client_.GetKeyBindings();
    ASSERT_FALSE(read) << c.answer.body;
    EXPECT_EQ(read.error().text, c.error);
    // In all these cases the client did answer, and not with 401 or 403, so looking for a new
    // client would not help.
    EXPECT_FALSE(lolclient::ClientGone(read.error())) << c.answer.body;
  }
}

TEST_F(LoLClientAnswers, ATokenTheClientRefusesMeansTheClientIsGone) {
  // A client restarted on the same port answers every request of the old
  // token with 401; the session's other error answers still mean no game.
  const Answer refused{401, "{}", "", "Unauthorized"};
  // The three session answers are used in this order by the three GetGameSession calls below: 401,
  // 403, then 503. Moving or adding a call shifts which answer each one gets.
  http_->Then("GET", kSession, {refused, {403, "{}", "", "Forbidden"}, {503, "{}", "", ""}});
  http_->Then("GET", kChampion, {refused});
  http_->Then("GET", kSettings, {refused});
  auto session = client_.GetGameSession();
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().text, "Error performing GetGameSession request: GET " + std::string(kFakeClientURL) +
                                      "lol-gameflow/v1/session: the client answered 401 Unauthorized");
  EXPECT_TRUE(lolclient::ClientGone(session.error()));
  auto champion = client_.GetLockedChampion();
  ASSERT_FALSE(champion);
  EXPECT_TRUE(lolclient::ClientGone(champion.error()));
  // The refusal here comes from the read of the settings; the earlier question whether they are
  // loaded must have passed for that read to be made.
  auto bindings = client_.GetKeyBindings();
  ASSERT_FALSE(bindings);
  EXPECT_TRUE(lolclient::ClientGone(bindings.error()));

  auto forbidden = client_.GetGameSession();
  ASSERT_FALSE(forbidden);
  EXPECT_TRUE(lolclient::ClientGone(forbidden.error()));
  auto unavailable = client_.GetGameSession();
  ASSERT_TRUE(unavailable) << unavailable.error().text;
  // The 503 body is an empty object, so it decodes to a session without a phase, which is read as
  // no game.
  EXPECT_EQ(unavailable->GetPhase(), game::Phase_NO_GAME);
}

TEST(LoLClientSettings, ReadOrWrittenOnlyOnceTheClientHasLoadedThem) {
  using std::chrono::milliseconds;
  constexpr const char* kReady = "/lol-game-settings/v1/ready";
  using Answer = testing_support::FakeHttp::Answer;
  struct Case {
    const char* what;
    std::vector<Answer> first;  // the first answers to "ready",
    Answer standing;            // and every later one
    int asked;                  // how often it is asked before the read
    bool said;                  // the player is told that Ravo waits
    std::string error;          // empty: the settings are read, and then it is not asked again
    std::string odd;            // what is logged of an answer that is no boolean
  };
  const Answer notYet{200, "false"};
  const std::string notLoaded = "the League client has not loaded your settings (it did not within 30 s)";
  // The counts follow from a question at once and one after each half-second pause. Two "not yet"
  // answers make 1 s and 3 questions; ten make 5 s and 11, past the 2 s at which the player is
  // told; 30 s is 60 pauses and so 61 questions. The last case asks once, because a missing answer
  // ends the wait without a pause.
  const Case cases[] = {
      {"loaded", {}, {200, "true"}, 1, false, "", ""},
      {"a client without the resource", {}, {404, R"({"errorCode":"RPC_ERROR","httpStatus":404})"}, 1, false, "",
       ""},
      {"loaded after a second", {notYet, notYet}, {200, "true"}, 3, false, "", ""},
      {"loaded after five seconds", std::vector<Answer>(10, notYet), {200, "true"}, 11, true, "", ""},
      {"never loaded: nothing is read after 30 s", {}, notYet, 61, true, notLoaded, ""},
      {"an error status is not yet", {{500, R"({"httpStatus":500})"}}, {200, "true"}, 2, false, "", "500 {\"httpStatus\":500}"},
      {"nor is the text true", {}, {200, R"("true")"}, 61, true, notLoaded, "200 \"true\""},
      {"nor a page", {}, {200, "<html>true</html>"}, 61, true, notLoaded, "200 <html>true</html>"},
      {"no answer: the wait ends at once with the reason",
       {},
       {0, "", "Couldn't connect to server"},
       1,
       false,
       "unable to learn whether the League client has loaded your settings: GET https://127.0.0.1:1/lol-game-"
       "settings/v1/ready: Couldn't connect to server",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<testing_support::FakeHttp>();
    http->Then("GET", kReady, c.first);
    http->Always("GET", kReady, c.standing);
    http->Always("GET", testing_support::kSettings, {200, R"({"GameEvents":{"evtCastSpell1":"[q]"}})"});
    // Program time exists only in this variable, so a 30 s wait costs the test no real time.
    util::ProgramTime clock{};
    int said = 0;
    std::vector<std::string> odd;
    // The sleep callback moves the clock that the second callback reads; without that, a wait for
    // settings that never load would not reach its limit. The fourth member, `loaded`, is left
    // empty on purpose: the handle has to work without it. The callbacks refer to the locals
    // above, which are declared before the handle and so outlive it.
    lolclient::SettingsWait wait{[&](milliseconds pause) { clock += pause; }, [&] { return clock; },
                                 [&] { ++said; }, {}, [&](const std::string& answer) { odd.push_back(answer); }};
    lolclient::LoLClient client(testing_support::FakeHttp::Share(http), "token", kFakeClientURL, wait);
    auto read = client.GetKeyBindings();
    // The counts are checked before any further call on the handle, since another wait could ask
    // and report again.
    EXPECT_EQ(http->Requests("GET", kReady).size(), static_cast<size_t>(c.asked));
    EXPECT_EQ(said, c.said ? 1 : 0);
    // The strange answer may come 61 times in one wait, yet it is reported once, as the status, a
    // space and the body.
    EXPECT_EQ(odd, c.odd.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.odd});
    if (!c.error.empty()) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().text, c.error);
      // Nothing was read, and nothing is written either.
      EXPECT_TRUE(http->Requests("GET", testing_support::kSettings).empty());
      keybindings::KeyBindings set;
      ASSERT_TRUE(json::DecodeWhole(R"({"GameEvents":{"evtCastSpell1":"[q]"}})", set));
      // A wait that ran out does not mark the settings as loaded, so the update is held back just
      // as the read was.
      EXPECT_FALSE(client.PatchKeyBindings(set));
      EXPECT_TRUE(http->Requests("PATCH", testing_support::kSettings).empty());
      continue;
    }
    ASSERT_TRUE(read) << read.error().text;
    // Once loaded, the client is not asked again.
    size_t asked = http->Requests("GET", kReady).size();
    // The fake would still answer the question, so an unchanged count shows that the handle
    // remembers the first success.
    EXPECT_TRUE(client.GetKeyBindings());
    EXPECT_EQ(http->Requests("GET", kReady).size(), asked);
  }
}

TEST_F(LoLClientAnswers, ThreePlayersSettingsGoFromTheClientToAFileAndBack) {
  // Three players' own input.ini files: the client's answer made from each
  // is read, stored, read back and sent as an update. The update carries the
  // 28 bindings and the four spells' quick-cast choices as the file has them,
  // and nothing of the summoner spells, the items or the other sections.
  struct Case {
    const char* file;
    const char* spells;  // evtCastSpell1smart..4smart in the file
  };
  // Each digit is one spell slot, from 1 to 4, with 1 for quick cast. "1110" is therefore quick
  // cast on the first three and normal cast on the fourth.
  const Case cases[] = {
      {"input-2019-mixed-quickcast.ini", "0110"},
      {"input-2020-r-normal-cast.ini", "1110"},
      {"input-2026-all-quickcast.ini", "1111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string answer = testing_support::ClientAnswerFromIni(RAVO_SOURCE_DIR "/testdata/input-settings/" +
                                                              std::string(c.file));
    http_->Then("GET", testing_support::kSettings, {{200, answer}});
    auto read = client_.GetKeyBindings();
    ASSERT_TRUE(read) << read.error().text;

    testing_support::MemoryFileSystem files;
    // The store is given a directory that already exists in the in-memory file system, so the test
    // leaves nothing on the disk.
    ASSERT_TRUE(files.MakeDirs("/settings", 0755));
    settingsdb::SettingsDB store("/settings", files);
    ASSERT_TRUE(store.PutKeyBindings("Ahri", *read));
    auto stored = store.GetKeyBindings("Ahri");
    // Two things are checked: that the read of the store worked, and that it found a set for this
    // champion. Only then may `stored` be dereferenced twice below.
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(**stored, *read);
    http_->Always("PATCH", testing_support::kSettings, {200, "{}"});
    ASSERT_TRUE(client_.PatchKeyBindings(**stored));
    // The fake keeps the requests of all three players, so the last one is this player's.
    std::string body = *http_->Requests("PATCH", testing_support::kSettings).back().body;

    json::Value sent = *json::Parse(body);
    json::Value client = *json::Parse(answer);
    // Refers into `sent`, which is a named local for that reason; a reference into a temporary
    // would dangle after this line.
    const json::Object& sentEvents = AsObject(AsObject(sent).at("GameEvents"));
    ASSERT_EQ(sentEvents.size(), 28u);
    for (const auto& [name, binding] : sentEvents) {
      // Compared by event name with the client's own answer, so a binding that changed its text on
      // the way through the file, or moved to another event, is caught.
      EXPECT_EQ(binding, AsObject(AsObject(client).at("GameEvents")).at(name)) << name;
    }
    std::string spells;
    const json::Object& sentToggles = AsObject(AsObject(sent).at("Quickbinds"));
    ASSERT_EQ(sentToggles.size(), 4u);
    for (int slot = 1; slot <= 4; ++slot) {
      spells += *sentToggles.at("evtCastSpell" + std::to_string(slot) + "smart").AsBool() ? "1" : "0";
    }
    EXPECT_EQ(spells, c.spells);
    // Exactly GameEvents and Quickbinds are sent. A third section would overwrite settings of the
    // player that are no concern of the update.
    EXPECT_EQ(AsObject(sent).size(), 2u);
  }
}

TEST_F(LoLClientAnswers, TheClientsOwnChampionList) {
  // The English list of a real 16.x client.
  http_->Then("GET", kSummary,
              {{200, testing_support::ReadFileOrDie(RAVO_SOURCE_DIR "/testdata/client/champion-summary-default.json"),
                ""}});
  auto summary = client_.GetChampionSummary();
  ASSERT_TRUE(summary) << summary.error().text;
  ASSERT_EQ(summary->size(), 237u);
  // Entries are looked up by the champion's number, since the test should not depend on the order
  // of the list.
  auto kaisa = std::find_if(summary->begin(), summary->end(), [](const auto& e) { return e.Id == 145; });
  ASSERT_NE(kaisa, summary->end());
  // The two names differ: `name` is the displayed one with its apostrophe, `alias` the plain one.
  EXPECT_EQ(kaisa->name, "Kai'Sa");
  EXPECT_EQ(kaisa->alias, "Kaisa");
  // An older client, or an error answer: no list.
  http_->Then("GET", kSummary, {{404, R"({"errorCode":"RPC_ERROR"})", ""}});
  EXPECT_FALSE(client_.GetChampionSummary());
}

TEST_F(LoLClientAnswers, GameFlowSession) {
  const std::string decoding = "Error decoding Game object from GetGameSession response: ";
  struct Case {
    Answer answer;
    std::string error;
    game::Phase expected;
  };
  // Phase names are matched with their exact case, so "champselect" is unknown. A phase that is
  // present but not recognised is unknown, while a missing or null one means no game. A game id
  // that is not an integer fails the whole session, even though its phase could be read.
  const Case cases[] = {
      {{200, R"({"phase":"ChampSelect"})", ""}, "", game::Phase_CHAMP_SELECT},
      {{200, R"({"phase":"champselect"})", ""}, "", game::Phase_UNKNOWN},
      {{200, R"({"phase":"InProgress","gameData":{"gameId":42}})", ""}, "", game::Phase_IN_PROGRESS},
      {{200, R"({"phase":"Lobby"})", ""}, "", game::Phase_LOBBY},
      {{200, R"({"phase":"Matchmaking"})", ""}, "", game::Phase_MATCHMAKING},
      {{200, R"({"phase":"EndOfGame"})", ""}, "", game::Phase_UNKNOWN},
      {{200, R"({"phase":"GameStart"})", ""}, "", game::Phase_GAME_START},
      {{200, R"({"phase":"None"})", ""}, "", game::Phase_NO_GAME},
      {{200, R"({"phase":"Reconnect"})", ""}, "", game::Phase_GAME_START},
      // No session: no game.
      {{404, R"({"errorCode":"RPC_ERROR"})", ""}, "", game::Phase_NO_GAME},
      {{200, R"({})", ""}, "", game::Phase_NO_GAME},
      {{200, R"({"phase":null})", ""}, "", game::Phase_NO_GAME},
      {{200, R"({"phase":"Lobby","gameData":{"gameId":1.5}})", ""},
       decoding + "cannot decode number 1.5 into gameData.gameId of type integer", game::Phase_UNKNOWN},
      // Members the watcher does not use are not read, whatever their type or size.
      {{200, R"({"phase":"Lobby","gameData":{"teamOne":[{"summonerId":"x"}],"queue":{"id":"420"}},"map":7})", ""},
       "", game::Phase_LOBBY},
      {{200, R"({"gameData":{"teamOne":[)" + [] {
          std::string members;
          // Adds 3 bytes 300000 times, about 900 kB, and the phase comes after it: the reader must
          // pass over the whole array to find "InProgress", yet the answer stays under the 4 MiB
          // limit.
          for (int i = 0; i < 300000; ++i) members += "{},";
          return members;
        }() + R"({}]},"phase":"InProgress"})", ""},
       "", game::Phase_IN_PROGRESS},
  };
  for (const Case& c : cases) {
    http_->Then("GET", kSession, {c.answer});
    auto session = client_.GetGameSession();
    if (!c.error.empty()) {
      // Only the start of the body is printed.
      ASSERT_FALSE(session) << c.answer.body.substr(0, 80);
      EXPECT_EQ(session.error().text, c.error);
    } else {
      ASSERT_TRUE(session) << c.answer.body << ": " << session.error().text;
      EXPECT_EQ(session->GetPhase(), c.expected) << c.answer.body;
    }
  }
}

TEST_F(LoLClientAnswers, LockedChampion) {
  const std::string decoding = "Error champion number from GetCurrentChampion response: ";
  struct Case {
    const char* answer;
    int64_t champion;
    std::string error;
  };
  // The number must be written as an integer: 157.0 is refused although its value is whole, and so
  // is a number in quotes. null counts as no champion, 0, and a negative number is passed on
  // unchanged.
  const Case cases[] = {
      {"0", 0, ""},
      {"157", 157, ""},
      {"null", 0, ""},
      {"-3", -3, ""},
      {"\"157\"", 0, decoding + "cannot decode string into value of type integer"},
      {"157.0", 0, decoding + "cannot decode number 157.0 into value of type integer"},
      {R"({"errorCode":"RPC_ERROR"})", 0, decoding + "cannot decode object into value of type integer"},
  };
  for (const Case& c : cases) {
    http_->Then("GET", kChampion, {{200, c.answer, ""}});
    auto champion = client_.GetLockedChampion();
    if (!c.error.empty()) {
      ASSERT_FALSE(champion) << c.answer;
      EXPECT_EQ(champion.error().text, c.error);
    } else {
      ASSERT_TRUE(champion) << c.answer << ": " << champion.error().text;
      EXPECT_EQ(*champion, c.champion);
    }
  }
}

// The handle over the simulated client, through the real HTTPS stack.
class LoLClientTest : public ::testing::Test {
 protected:
  // Declared before client_, which takes its token and port from it. It is also destroyed after
  // client_, so the handle never outlives the server it talks to.
  SimClient sim_;
  std::shared_ptr<lolclient::LoLClient> client_ = NewLoLClient(sim_.token(), lolclient::kClientURL, sim_.port());
};

TEST_F(LoLClientTest, ReadsAndWritesBindingsOverOneKeptAliveConnection) {
  // Taken as a baseline because the simulated client's count runs on, and the control requests may
  // open connections of their own.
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
  // The read, the update and the second read, so index 1 is the update. The question whether the
  // settings are loaded went to another path and is not among them.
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

TEST_F(LoLClientTest, AKeptAliveConnectionThatBreaksIsTriedOnceMore) {
  // Two closings are needed for a failure: the handle's request is tried once more after a
  // kept-alive connection breaks, so a single one would be hidden by the second try. The fault
  // names only the settings resource, so the question before it is answered and leaves an open
  // connection to reuse.
  sim_.Control("POST", "fault", R"({"method":"GET","path":"/lol-game-settings/v1/input-settings","close":true,"count":2})");
  auto closed = client_->GetKeyBindings();
  ASSERT_FALSE(closed);
  std::string prefix = "Error performing GetKeyBindings request: GET " + sim_.url() + "lol-game-settings/v1/input-settings: ";
  // Only the handle's own part of the message is compared, as the cause after it is worded by the
  // HTTP stack.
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
  // Ten spaces repeated 524288 times are 5242880 bytes, which is 5 MiB. No count is given, and the
  // read at the end succeeds without the faults being deleted, so the fault serves a single
  // request.
  sim_.Control("POST", "fault", R"({"method":"GET","path":"/lol-game-settings/v1/input-settings","status":200,"body":"          ",)"
                                R"("repeat":524288})");
  auto large = client_->GetKeyBindings();
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().text, "Error performing GetKeyBindings request: GET " + sim_.url() +
                                    "lol-game-settings/v1/input-settings: " + limit);

  EXPECT_TRUE(client_->GetKeyBindings());  // the handle stays usable
}

// Both threads share the handle from its first use, so the question whether the settings are
// loaded may be under way in both at once. Each writes back what it read, so the bindings stay the
// same whatever the order of the requests.
TEST_F(LoLClientTest, OneHandleFromTwoThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    // A failed ASSERT returns from this lambda only: that thread stops, the other goes on, and the
    // failure is still recorded.
    threads.emplace_back([this] {
      for (int i = 0; i < 20; ++i) {
        auto bindings = client_->GetKeyBindings();
        ASSERT_TRUE(bindings) << bindings.error().text;
        ASSERT_TRUE(client_->PatchKeyBindings(*bindings));
        ASSERT_TRUE(client_->GetGameSession());
      }
    });
  }
  // Both must end before the fixture goes, as they use client_ through `this`; destroying a thread
  // that was not joined would also end the program.
  for (auto& thread : threads) thread.join();
}

TEST(LoLClientNoServer, ConnectionRefused) {
  // Nothing is expected to listen on port 1, so the connection is refused. GetGameSession does not
  // wait for the settings, so its own request is the one that fails.
  auto client = NewLoLClient("secret-token", lolclient::kClientURL, "1");
  auto result = client->GetGameSession();
  ASSERT_FALSE(result);
  // rfind from position 0 returns 0 only when the text starts with the prefix; the cause after it
  // differs between systems.
  EXPECT_EQ(result.error().text.rfind("Error performing GetGameSession request: GET https://127.0.0.1:1/lol-gameflow/v1/session: ", 0), 0u)
      << result.error().text;
  // Errors may be logged or shown, so the token must not appear in them.
  EXPECT_EQ(result.error().text.find("secret-token"), std::string::npos);
}

}  // namespace
