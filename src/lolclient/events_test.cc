#include "lolclient/events.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
  const std::string team = R"({"localPlayerCellId":2,"myTeam":[{"cellId":1,"championId":84},)"
                           R"({"cellId":2,"championId":157,"championPickIntent":103}],"timer":{}})";
  struct Case {
    std::string message;
    std::string said;  // "phase X", "champion N", "ended", or "" for nothing
  };
  const Case cases[] = {
      {Event(phase, "Update", "\"ChampSelect\""), "phase ChampSelect"},
      {Event(phase, "Update", "\"None\""), "phase None"},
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
    std::optional<lolclient::ClientEvent> event = lolclient::ParseEvent(c.message);
    std::string said;
    if (event && event->kind == lolclient::ClientEvent::Kind::kPhase) said = "phase " + event->phase;
    if (event && event->kind == lolclient::ClientEvent::Kind::kChampSelect) {
      said = event->champion ? "champion " + std::to_string(*event->champion) : "ended";
    }
    EXPECT_EQ(said, c.said);
  }
  EXPECT_EQ(lolclient::Subscriptions(),
            (std::vector<std::string>{R"([5,"OnJsonApiEvent_lol-gameflow_v1_gameflow-phase"])",
                                      R"([5,"OnJsonApiEvent_lol-champ-select_v1_session"])"}));
}

}  // namespace
