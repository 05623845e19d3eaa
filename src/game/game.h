// The client's game-flow session, as "lol-gameflow/v1/session" answers it,
// and the phase constants. The phase and the game's id (gameData.gameId) are
// used; every other member is declared with its type so that an answer of
// another shape is noticed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json/json.h"

namespace game {

enum Phase {
  Phase_UNKNOWN = 0,
  Phase_IN_PROGRESS = 1,
  Phase_NO_GAME = 2,
  Phase_CHAMP_SELECT = 3,
  Phase_LOBBY = 4,
  Phase_MATCHMAKING = 5,
};

struct GameClient {
  std::string ObserverServerIp;
  int64_t ObserverServerPort = 0;
  bool Running = false;
  std::string ServerIp;
  int64_t ServerPort = 0;
  bool Visible = false;
  static const json::Fields<GameClient>& JsonFields();
};

struct PlayerChampionSelection {
  double ChampionId = 0;
  double SelectedSkinIndex = 0;
  double Spell1Id = 0;
  double Spell2Id = 0;
  std::string SummonerInternalName;
  static const json::Fields<PlayerChampionSelection>& JsonFields();
};

struct GameTypeConfig {
  bool AdvancedLearningQuests = false;
  bool AllowTrades = false;
  std::string BanMode;
  int64_t BanTimerDuration = 0;
  bool BattleBoost = false;
  bool CrossTeamChampionPool = false;
  bool DeathMatch = false;
  bool DoNotRemove = false;
  bool DuplicatePick = false;
  bool ExclusivePick = false;
  int64_t Id = 0;
  bool LearningQuests = false;
  int64_t MainPickTimerDuration = 0;
  int64_t MaxAllowableBans = 0;
  std::string Name;
  bool OnboardCoopBeginner = false;
  std::string PickMode;
  int64_t PostPickTimerDuration = 0;
  bool Reroll = false;
  bool TeamChampionPool = false;
  static const json::Fields<GameTypeConfig>& JsonFields();
};

struct QueueRewards {
  bool IsChampionPointsEnabled = false;
  bool IsIpEnabled = false;
  bool IsXpEnabled = false;
  std::vector<json::Value> PartySizeIpRewards;
  static const json::Fields<QueueRewards>& JsonFields();
};

struct Queue {
  std::vector<json::Value> AllowablePremadeSizes;
  bool AreFreeChampionsAllowed = false;
  std::string AssetMutator;
  std::string Category;
  int64_t ChampionsRequiredToPlay = 0;
  std::string Description;
  std::string DetailedDescription;
  std::string GameMode;
  ::game::GameTypeConfig GameTypeConfig;
  int64_t Id = 0;
  bool IsRanked = false;
  bool IsTeamBuilderManaged = false;
  bool IsTeamOnly = false;
  int64_t LastToggledOffTime = 0;
  int64_t LastToggledOnTime = 0;
  int64_t MapId = 0;
  int64_t MaxLevel = 0;
  int64_t MaxSummonerLevelForFirstWinOfTheDay = 0;
  int64_t MaximumParticipantListSize = 0;
  int64_t MinLevel = 0;
  int64_t MinimumParticipantListSize = 0;
  std::string Name;
  int64_t NumPlayersPerTeam = 0;
  std::string QueueAvailability;
  ::game::QueueRewards QueueRewards;
  bool RemovalFromGameAllowed = false;
  int64_t RemovalFromGameDelayMinutes = 0;
  std::string ShortName;
  bool ShowPositionSelector = false;
  bool SpectatorEnabled = false;
  std::string Type;
  static const json::Fields<Queue>& JsonFields();
};

struct GameCustomization {
  std::string Regalia;
  std::string Perks;
  std::string SummonerEmotes;
  std::string WardSkin;
  static const json::Fields<GameCustomization>& JsonFields();
};

struct TeamOneMember {
  double AccountId = 0;
  double AdjustmentFlags = 0;
  std::string BotDifficulty;
  bool ClientInSynch = false;
  ::game::GameCustomization GameCustomization;
  double Index = 0;
  double LastSelectedSkinIndex = 0;
  json::Value Locale;
  bool Minor = false;
  double OriginalAccountNumber = 0;
  std::string OriginalPlatformId;
  std::string PartnerId;
  double PickMode = 0;
  double PickTurn = 0;
  double ProfileIconId = 0;
  std::string Puuid;
  double QueueRating = 0;
  bool RankedTeamGuest = false;
  json::Value SelectedPosition;
  json::Value SelectedRole;
  double SummonerId = 0;
  std::string SummonerInternalName;
  std::string SummonerName;
  bool TeamOwner = false;
  json::Value TeamParticipantId;
  double TeamRating = 0;
  json::Value TimeAddedToQueue;
  double TimeChampionSelectStart = 0;
  double TimeGameCreated = 0;
  double TimeMatchmakingStart = 0;
  double VoterRating = 0;
  static const json::Fields<TeamOneMember>& JsonFields();
};

struct TeamTwoMember {
  std::string BotDifficulty;
  double BotSkillLevel = 0;
  json::Value ChampionId;
  json::EmptyObject GameCustomization;
  double LastSelectedSkinIndex = 0;
  json::Value Locale;
  double PickMode = 0;
  double PickTurn = 0;
  json::Value Role;
  json::Value Spell1Id;
  json::Value Spell2Id;
  std::string SummonerInternalName;
  std::string SummonerName;
  std::string TeamId;
  static const json::Fields<TeamTwoMember>& JsonFields();
};

struct GameData {
  int64_t GameId = 0;
  std::string GameName;
  bool IsCustomGame = false;
  std::string Password;
  std::vector<::game::PlayerChampionSelection> PlayerChampionSelections;
  ::game::Queue Queue;
  bool SpectatorsAllowed = false;
  std::vector<::game::TeamOneMember> TeamOne;
  std::vector<::game::TeamTwoMember> TeamTwo;
  static const json::Fields<GameData>& JsonFields();
};

struct GameDodge {
  std::vector<json::Value> DodgeIds;
  std::string Phase;
  std::string State;
  static const json::Fields<GameDodge>& JsonFields();
};

struct MapAssets {
  std::string ChampSelectBackgroundSound;
  std::string ChampSelectFlyoutBackground;
  std::string ChampSelectPlanningIntro;
  std::string GameSelectIconActive;
  std::string GameSelectIconActiveVideo;
  std::string GameSelectIconDefault;
  std::string GameSelectIconDisabled;
  std::string GameSelectIconHover;
  std::string GameSelectIconIntroVideo;
  std::string GameflowBackground;
  std::string GameselectButtonHoverSound;
  std::string IconDefeat;
  std::string IconDefeatVideo;
  std::string IconEmpty;
  std::string IconHover;
  std::string IconLeaver;
  std::string IconVictory;
  std::string IconVictoryVideo;
  std::string MapNorth;
  std::string MapSouth;
  std::string MusicInqueueLoopSound;
  std::string PartiesBackground;
  std::string PostgameAmbienceLoopSound;
  std::string ReadyCheckBackground;
  std::string ReadyCheckBackgroundSound;
  std::string SfxAmbiencePregameLoopSound;
  std::string SocialIconLeaver;
  std::string SocialIconVictory;
  static const json::Fields<MapAssets>& JsonFields();
};

struct MapProperties {
  bool SuppressRunesMasteriesPerks = false;
  static const json::Fields<MapProperties>& JsonFields();
};

struct Map {
  ::game::MapAssets Assets;
  json::EmptyObject CategorizedContentBundles;
  std::string Description;
  std::string GameMode;
  std::string GameModeName;
  std::string GameModeShortName;
  std::string GameMutator;
  int64_t Id = 0;
  bool IsRGM = false;
  std::string MapStringId;
  std::string Name;
  json::EmptyObject PerPositionDisallowedSummonerSpells;
  json::EmptyObject PerPositionRequiredSummonerSpells;
  std::string PlatformId;
  std::string PlatformName;
  ::game::MapProperties Properties;
  static const json::Fields<Map>& JsonFields();
};

struct Game {
  ::game::GameClient GameClient;
  ::game::GameData GameData;
  ::game::GameDodge GameDodge;
  ::game::Map Map;
  std::string Phase;
  // The phase constant of the phase text: exact, with case; any text not
  // known is Phase_UNKNOWN.
  ::game::Phase GetPhase() const;

  static const json::Fields<Game>& JsonFields();
};
}  // namespace game
