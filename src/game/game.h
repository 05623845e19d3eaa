// The client's game-flow session, as "lol-gameflow/v1/session" answers it,
// and the phase constants. Only what the watcher uses is read: the phase and
// the game's id (gameData.gameId). Every other member of the session is
// skipped, whatever its type, so that a client whose session changes shape
// where Ravo never looks still switches bindings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/json.h"

namespace game {

enum Phase {
  Phase_UNKNOWN = 0,
  Phase_IN_PROGRESS = 1,
  Phase_NO_GAME = 2,
  Phase_CHAMP_SELECT = 3,
  Phase_LOBBY = 4,
  Phase_MATCHMAKING = 5,
  // Between a champion select and its game: the game is being started
  // ("GameStart"), or joined again after it failed to start or the game
  // client lost it ("FailedToLaunch", "Reconnect").
  Phase_GAME_START = 6,
};

// The phase constant of a phase text, as the client writes it (exact, with
// case; "None" or no text is Phase_NO_GAME); any text not known is
// Phase_UNKNOWN.
Phase PhaseNamed(std::string_view text);

struct GameData {
  int64_t GameId = 0;  // 0 when the client gives none
  static const json::Fields<GameData>& JsonFields();
};

struct Game {
  ::game::GameData GameData;
  std::string Phase;
  // PhaseNamed(Phase).
  ::game::Phase GetPhase() const;

  static const json::Fields<Game>& JsonFields();
};

}  // namespace game
