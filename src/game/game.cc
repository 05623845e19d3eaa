#include "game/game.h"

namespace game {

Phase Game::GetPhase() const {
  if (Phase == "InProgress") return Phase_IN_PROGRESS;
  // The game-flow phase resource (and its event) says "None" where the
  // session is missing.
  if (Phase.empty() || Phase == "None") return Phase_NO_GAME;
  if (Phase == "ChampSelect") return Phase_CHAMP_SELECT;
  if (Phase == "Lobby") return Phase_LOBBY;
  if (Phase == "Matchmaking") return Phase_MATCHMAKING;
  if (Phase == "GameStart" || Phase == "FailedToLaunch" || Phase == "Reconnect") return Phase_GAME_START;
  return Phase_UNKNOWN;
}

const json::Fields<GameData>& GameData::JsonFields() {
  static const json::Fields<GameData> fields{json::Field<&GameData::GameId>("gameId")};
  return fields;
}

const json::Fields<Game>& Game::JsonFields() {
  static const json::Fields<Game> fields{json::Field<&Game::GameData>("gameData"), json::Field<&Game::Phase>("phase")};
  return fields;
}

}  // namespace game
