/*
 * Tests the reading of single messages by ParseEvent, and the subscriptions and event order of
 * Follow. Event builds frames in the client's form for both. Wire stands in for the WebSocket: it
 * plays back given messages and records what is sent, so no client is needed.
 */
#include "lolclient/events.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

// Derives the topic from `uri` by turning each slash into an underscore. `data` goes in as raw
// JSON, so a string value has to bring its own quotes.
std::string Event(const std::string& uri, const std::string& type, const std::string& data) {
  std::string topic = "OnJsonApiEvent" + uri;
  for (char& c : topic) {
    if (c == '/') c = '_';
  }
  return "[8,\"" + topic + "\",{\"data\":" + data + ",\"eventType\":\"" + type + "\",\"uri\":\"" + uri + "\"}]";
}

TEST(ClientEvents, WhatTheStreamSaysOfThePhaseAndTheChampion) {
  const std::string phase = "/lol-gameflow/v1/gameflow-phase";
  const std::string session = "/lol-champ-select/v1/session";
  // The local cell is 2, so the second player counts: neither 84 of the other player nor the pick
  // intent 103 may be reported.
  const std::string team = R"({"localPlayerCellId":2,"myTeam":[{"cellId":1,"championId":84},)"
                           R"({"cellId":2,"championId":157,"championPickIntent":103}],"timer":{}})";
  struct Case {
    std::string message;
    std::string said;  // "phase N", "champion N", "ended", or "" for nothing
  };
  // The phase numbers are the values of game::Phase; an unrecognised name gives 0. A local player
  // without a championId gives "champion 0", while a local cell that no entry has, 3 against 2,
  // says nothing.
  const Case cases[] = {
      {Event(phase, "Update", "\"ChampSelect\""), "phase 3"},
      {Event(phase, "Update", "\"None\""), "phase 2"},
      {Event(phase, "Update", "\"TerminatedInError\""), "phase 0"},
      // The champion of the local player's cell, not a hovered one.
      {Event(session, "Update", team), "champion 157"},
      {Event(session, "Create", R"({"localPlayerCellId":0,"myTeam":[{"cellId":0}]})"), "champion 0"},
      // Champion select is over.
      {Event(session, "Delete", "null"), "ended"},
      {Event(session, "Update", "null"), "ended"},
      // Everything else says nothing.
      {R"([0,"a1b2",1,"RiotClient"])", ""},
      {Event("/lol-lobby/v2/lobby", "Update", "{}"), ""},
      {Event(phase, "Update", "7"), ""},
      {Event(session, "Update", R"({"localPlayerCellId":3,"myTeam":[{"cellId":2,"championId":157}]})"), ""},
      {Event(session, "Update", R"({"localPlayerCellId":2.5,"myTeam":[]})"), ""},
      {Event(session, "Update", R"({"myTeam":7})"), ""},
      {R"([8,"OnJsonApiEvent",{"uri":"/lol-gameflow/v1/gameflow-phase"}])", ""},
      {R"([8,"t",7])", ""},
      {R"([7,"t",{}])", ""},
      {"[8,", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    lolclient::ClientEvent event = lolclient::ParseEvent(c.message);
    // Stays empty for OtherMessage. The variant holds one alternative, so at most one of the tests
    // below sets it.
    std::string said;
    if (auto* changed = std::get_if<lolclient::PhaseChanged>(&event)) said = "phase " + std::to_string(changed->phase);
    if (auto* changed = std::get_if<lolclient::ChampionChanged>(&event)) {
      said = "champion " + std::to_string(changed->champion);
    }
    if (std::holds_alternative<lolclient::ChampSelectOver>(event)) said = "ended";
    EXPECT_EQ(said, c.said);
  }
}

// A stream whose messages the test gives, and which keeps what it is sent.
class Wire final : public util::ws::Stream {
 public:
  // `sent` is a reference because Follow takes ownership of the Wire, and the test still has to
  // see what was sent. The vector must therefore outlive the stream.
  Wire(std::vector<std::string>& sent, std::vector<std::string> messages) : sent_(sent), messages_(std::move(messages)) {}
  util::Result<std::optional<std::string>> Next() override {
    // Running out of messages looks like a stream that ended, not like a failure.
    if (next_ == messages_.size()) return std::nullopt;
    return messages_[next_++];
  }
  util::Result<void> Send(std::string_view text) override {
    sent_.emplace_back(text);
    return {};
  }
  void Close() override {}

 private:
  std::vector<std::string>& sent_;
  std::vector<std::string> messages_;
  size_t next_ = 0;
};

TEST(ClientEvents, FollowingSubscribesToBothResourcesAndReadsTheirEvents) {
  std::vector<std::string> sent;
  auto events = lolclient::Follow(std::make_unique<Wire>(
      sent, std::vector<std::string>{R"([0,"a1b2",1,"RiotClient"])",
                                     Event("/lol-gameflow/v1/gameflow-phase", "Update", "\"InProgress\"")}));
  ASSERT_TRUE(events.has_value());
  // Both frames go out before the first Next, the phase's first.
  EXPECT_EQ(sent, (std::vector<std::string>{R"([5,"OnJsonApiEvent_lol-gameflow_v1_gameflow-phase"])",
                                            R"([5,"OnJsonApiEvent_lol-champ-select_v1_session"])"}));
  auto first = (*events)->Next();
  ASSERT_TRUE(first.has_value() && first->has_value());
  // The welcome message is not skipped: each call of Next gives one event for one message.
  EXPECT_TRUE(std::holds_alternative<lolclient::OtherMessage>(**first));
  auto second = (*events)->Next();
  ASSERT_TRUE(second.has_value() && second->has_value());
  ASSERT_TRUE(std::holds_alternative<lolclient::PhaseChanged>(**second));
  EXPECT_EQ(std::get<lolclient::PhaseChanged>(**second).phase, game::Phase_IN_PROGRESS);
  auto ended = (*events)->Next();
  // The outer value says that nothing failed, the empty inner one that the stream has ended.
  ASSERT_TRUE(ended.has_value());
  EXPECT_FALSE(ended->has_value());
}

}  // namespace
