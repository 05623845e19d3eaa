/*
 * Turns the session's phase text into a constant and declares which JSON members are read. The
 * json reader fills Game through the field tables, and GetPhase converts the stored text anew at
 * each call.
 */
#include "game/game.h"

namespace game {

Phase PhaseNamed(std::string_view text) {
  if (text == "InProgress") return Phase_IN_PROGRESS;
  // The game-flow phase resource (and its event) says "None" where the
  // session is missing.
  if (text.empty() || text == "None") return Phase_NO_GAME;
  if (text == "ChampSelect") return Phase_CHAMP_SELECT;
  if (text == "Lobby") return Phase_LOBBY;
  if (text == "Matchmaking") return Phase_MATCHMAKING;
  if (text == "GameStart" || text == "FailedToLaunch" || text == "Reconnect") return Phase_GAME_START;
  return Phase_UNKNOWN;
}

Phase Game::GetPhase() const { return PhaseNamed(Phase); }

const json::Fields<GameData>& GameData::JsonFields() {
  // Built once, at the first call, and shared by later reads.
  static const json::Fields<GameData> fields{json::Field<&GameData::GameId>("gameId")};
  return fields;
}

const json::Fields<Game>& Game::JsonFields() {
  static const json::Fields<Game> fields{json::Field<&Game::GameData>("gameData"), json::Field<&Game::Phase>("phase")};
  return fields;
}

}  // namespace game
