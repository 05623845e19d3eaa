#include "game/game.h"

namespace game {

Phase Game::GetPhase() const {
  if (Phase == "InProgress") return Phase_IN_PROGRESS;
  if (Phase.empty()) return Phase_NO_GAME;
  if (Phase == "ChampSelect") return Phase_CHAMP_SELECT;
  if (Phase == "Lobby") return Phase_LOBBY;
  if (Phase == "Matchmaking") return Phase_MATCHMAKING;
  return Phase_UNKNOWN;
}

const json::Fields<GameClient>& GameClient::JsonFields() {
  static const json::Fields<GameClient> fields{
      json::Field<&GameClient::ObserverServerIp>("observerServerIp"),
      json::Field<&GameClient::ObserverServerPort>("observerServerPort"),
      json::Field<&GameClient::Running>("running"),
      json::Field<&GameClient::ServerIp>("serverIp"),
      json::Field<&GameClient::ServerPort>("serverPort"),
      json::Field<&GameClient::Visible>("visible"),
  };
  return fields;
}

const json::Fields<PlayerChampionSelection>& PlayerChampionSelection::JsonFields() {
  static const json::Fields<PlayerChampionSelection> fields{
      json::Field<&PlayerChampionSelection::ChampionId>("championId"),
      json::Field<&PlayerChampionSelection::SelectedSkinIndex>("selectedSkinIndex"),
      json::Field<&PlayerChampionSelection::Spell1Id>("spell1Id"),
      json::Field<&PlayerChampionSelection::Spell2Id>("spell2Id"),
      json::Field<&PlayerChampionSelection::SummonerInternalName>("summonerInternalName"),
  };
  return fields;
}

const json::Fields<GameTypeConfig>& GameTypeConfig::JsonFields() {
  static const json::Fields<GameTypeConfig> fields{
      json::Field<&GameTypeConfig::AdvancedLearningQuests>("advancedLearningQuests"),
      json::Field<&GameTypeConfig::AllowTrades>("allowTrades"),
      json::Field<&GameTypeConfig::BanMode>("banMode"),
      json::Field<&GameTypeConfig::BanTimerDuration>("banTimerDuration"),
      json::Field<&GameTypeConfig::BattleBoost>("battleBoost"),
      json::Field<&GameTypeConfig::CrossTeamChampionPool>("crossTeamChampionPool"),
      json::Field<&GameTypeConfig::DeathMatch>("deathMatch"),
      json::Field<&GameTypeConfig::DoNotRemove>("doNotRemove"),
      json::Field<&GameTypeConfig::DuplicatePick>("duplicatePick"),
      json::Field<&GameTypeConfig::ExclusivePick>("exclusivePick"),
      json::Field<&GameTypeConfig::Id>("id"),
      json::Field<&GameTypeConfig::LearningQuests>("learningQuests"),
      json::Field<&GameTypeConfig::MainPickTimerDuration>("mainPickTimerDuration"),
      json::Field<&GameTypeConfig::MaxAllowableBans>("maxAllowableBans"),
      json::Field<&GameTypeConfig::Name>("name"),
      json::Field<&GameTypeConfig::OnboardCoopBeginner>("onboardCoopBeginner"),
      json::Field<&GameTypeConfig::PickMode>("pickMode"),
      json::Field<&GameTypeConfig::PostPickTimerDuration>("postPickTimerDuration"),
      json::Field<&GameTypeConfig::Reroll>("reroll"),
      json::Field<&GameTypeConfig::TeamChampionPool>("teamChampionPool"),
  };
  return fields;
}

const json::Fields<QueueRewards>& QueueRewards::JsonFields() {
  static const json::Fields<QueueRewards> fields{
      json::Field<&QueueRewards::IsChampionPointsEnabled>("isChampionPointsEnabled"),
      json::Field<&QueueRewards::IsIpEnabled>("isIpEnabled"),
      json::Field<&QueueRewards::IsXpEnabled>("isXpEnabled"),
      json::Field<&QueueRewards::PartySizeIpRewards>("partySizeIpRewards"),
  };
  return fields;
}

const json::Fields<Queue>& Queue::JsonFields() {
  static const json::Fields<Queue> fields{
      json::Field<&Queue::AllowablePremadeSizes>("allowablePremadeSizes"),
      json::Field<&Queue::AreFreeChampionsAllowed>("areFreeChampionsAllowed"),
      json::Field<&Queue::AssetMutator>("assetMutator"),
      json::Field<&Queue::Category>("category"),
      json::Field<&Queue::ChampionsRequiredToPlay>("championsRequiredToPlay"),
      json::Field<&Queue::Description>("description"),
      json::Field<&Queue::DetailedDescription>("detailedDescription"),
      json::Field<&Queue::GameMode>("gameMode"),
      json::Field<&Queue::GameTypeConfig>("gameTypeConfig"),
      json::Field<&Queue::Id>("id"),
      json::Field<&Queue::IsRanked>("isRanked"),
      json::Field<&Queue::IsTeamBuilderManaged>("isTeamBuilderManaged"),
      json::Field<&Queue::IsTeamOnly>("isTeamOnly"),
      json::Field<&Queue::LastToggledOffTime>("lastToggledOffTime"),
      json::Field<&Queue::LastToggledOnTime>("lastToggledOnTime"),
      json::Field<&Queue::MapId>("mapId"),
      json::Field<&Queue::MaxLevel>("maxLevel"),
      json::Field<&Queue::MaxSummonerLevelForFirstWinOfTheDay>("maxSummonerLevelForFirstWinOfTheDay"),
      json::Field<&Queue::MaximumParticipantListSize>("maximumParticipantListSize"),
      json::Field<&Queue::MinLevel>("minLevel"),
      json::Field<&Queue::MinimumParticipantListSize>("minimumParticipantListSize"),
      json::Field<&Queue::Name>("name"),
      json::Field<&Queue::NumPlayersPerTeam>("numPlayersPerTeam"),
      json::Field<&Queue::QueueAvailability>("queueAvailability"),
      json::Field<&Queue::QueueRewards>("queueRewards"),
      json::Field<&Queue::RemovalFromGameAllowed>("removalFromGameAllowed"),
      json::Field<&Queue::RemovalFromGameDelayMinutes>("removalFromGameDelayMinutes"),
      json::Field<&Queue::ShortName>("shortName"),
      json::Field<&Queue::ShowPositionSelector>("showPositionSelector"),
      json::Field<&Queue::SpectatorEnabled>("spectatorEnabled"),
      json::Field<&Queue::Type>("type"),
  };
  return fields;
}

const json::Fields<GameCustomization>& GameCustomization::JsonFields() {
  static const json::Fields<GameCustomization> fields{
      json::Field<&GameCustomization::Regalia>("Regalia"),
      json::Field<&GameCustomization::Perks>("perks"),
      json::Field<&GameCustomization::SummonerEmotes>("summonerEmotes"),
      json::Field<&GameCustomization::WardSkin>("wardSkin"),
  };
  return fields;
}

const json::Fields<TeamOneMember>& TeamOneMember::JsonFields() {
  static const json::Fields<TeamOneMember> fields{
      json::Field<&TeamOneMember::AccountId>("accountId"),
      json::Field<&TeamOneMember::AdjustmentFlags>("adjustmentFlags"),
      json::Field<&TeamOneMember::BotDifficulty>("botDifficulty"),
      json::Field<&TeamOneMember::ClientInSynch>("clientInSynch"),
      json::Field<&TeamOneMember::GameCustomization>("gameCustomization"),
      json::Field<&TeamOneMember::Index>("index"),
      json::Field<&TeamOneMember::LastSelectedSkinIndex>("lastSelectedSkinIndex"),
      json::Field<&TeamOneMember::Locale>("locale"),
      json::Field<&TeamOneMember::Minor>("minor"),
      json::Field<&TeamOneMember::OriginalAccountNumber>("originalAccountNumber"),
      json::Field<&TeamOneMember::OriginalPlatformId>("originalPlatformId"),
      json::Field<&TeamOneMember::PartnerId>("partnerId"),
      json::Field<&TeamOneMember::PickMode>("pickMode"),
      json::Field<&TeamOneMember::PickTurn>("pickTurn"),
      json::Field<&TeamOneMember::ProfileIconId>("profileIconId"),
      json::Field<&TeamOneMember::Puuid>("puuid"),
      json::Field<&TeamOneMember::QueueRating>("queueRating"),
      json::Field<&TeamOneMember::RankedTeamGuest>("rankedTeamGuest"),
      json::Field<&TeamOneMember::SelectedPosition>("selectedPosition"),
      json::Field<&TeamOneMember::SelectedRole>("selectedRole"),
      json::Field<&TeamOneMember::SummonerId>("summonerId"),
      json::Field<&TeamOneMember::SummonerInternalName>("summonerInternalName"),
      json::Field<&TeamOneMember::SummonerName>("summonerName"),
      json::Field<&TeamOneMember::TeamOwner>("teamOwner"),
      json::Field<&TeamOneMember::TeamParticipantId>("teamParticipantId"),
      json::Field<&TeamOneMember::TeamRating>("teamRating"),
      json::Field<&TeamOneMember::TimeAddedToQueue>("timeAddedToQueue"),
      json::Field<&TeamOneMember::TimeChampionSelectStart>("timeChampionSelectStart"),
      json::Field<&TeamOneMember::TimeGameCreated>("timeGameCreated"),
      json::Field<&TeamOneMember::TimeMatchmakingStart>("timeMatchmakingStart"),
      json::Field<&TeamOneMember::VoterRating>("voterRating"),
  };
  return fields;
}

const json::Fields<TeamTwoMember>& TeamTwoMember::JsonFields() {
  static const json::Fields<TeamTwoMember> fields{
      json::Field<&TeamTwoMember::BotDifficulty>("botDifficulty"),
      json::Field<&TeamTwoMember::BotSkillLevel>("botSkillLevel"),
      json::Field<&TeamTwoMember::ChampionId>("championId"),
      json::Field<&TeamTwoMember::GameCustomization>("gameCustomization"),
      json::Field<&TeamTwoMember::LastSelectedSkinIndex>("lastSelectedSkinIndex"),
      json::Field<&TeamTwoMember::Locale>("locale"),
      json::Field<&TeamTwoMember::PickMode>("pickMode"),
      json::Field<&TeamTwoMember::PickTurn>("pickTurn"),
      json::Field<&TeamTwoMember::Role>("role"),
      json::Field<&TeamTwoMember::Spell1Id>("spell1Id"),
      json::Field<&TeamTwoMember::Spell2Id>("spell2Id"),
      json::Field<&TeamTwoMember::SummonerInternalName>("summonerInternalName"),
      json::Field<&TeamTwoMember::SummonerName>("summonerName"),
      json::Field<&TeamTwoMember::TeamId>("teamId"),
  };
  return fields;
}

const json::Fields<GameData>& GameData::JsonFields() {
  static const json::Fields<GameData> fields{
      json::Field<&GameData::GameId>("gameId"),
      json::Field<&GameData::GameName>("gameName"),
      json::Field<&GameData::IsCustomGame>("isCustomGame"),
      json::Field<&GameData::Password>("password"),
      json::Field<&GameData::PlayerChampionSelections>("playerChampionSelections"),
      json::Field<&GameData::Queue>("queue"),
      json::Field<&GameData::SpectatorsAllowed>("spectatorsAllowed"),
      json::Field<&GameData::TeamOne>("teamOne"),
      json::Field<&GameData::TeamTwo>("teamTwo"),
  };
  return fields;
}

const json::Fields<GameDodge>& GameDodge::JsonFields() {
  static const json::Fields<GameDodge> fields{
      json::Field<&GameDodge::DodgeIds>("dodgeIds"),
      json::Field<&GameDodge::Phase>("phase"),
      json::Field<&GameDodge::State>("state"),
  };
  return fields;
}

const json::Fields<MapAssets>& MapAssets::JsonFields() {
  static const json::Fields<MapAssets> fields{
      json::Field<&MapAssets::ChampSelectBackgroundSound>("champ-select-background-sound"),
      json::Field<&MapAssets::ChampSelectFlyoutBackground>("champ-select-flyout-background"),
      json::Field<&MapAssets::ChampSelectPlanningIntro>("champ-select-planning-intro"),
      json::Field<&MapAssets::GameSelectIconActive>("game-select-icon-active"),
      json::Field<&MapAssets::GameSelectIconActiveVideo>("game-select-icon-active-video"),
      json::Field<&MapAssets::GameSelectIconDefault>("game-select-icon-default"),
      json::Field<&MapAssets::GameSelectIconDisabled>("game-select-icon-disabled"),
      json::Field<&MapAssets::GameSelectIconHover>("game-select-icon-hover"),
      json::Field<&MapAssets::GameSelectIconIntroVideo>("game-select-icon-intro-video"),
      json::Field<&MapAssets::GameflowBackground>("gameflow-background"),
      json::Field<&MapAssets::GameselectButtonHoverSound>("gameselect-button-hover-sound"),
      json::Field<&MapAssets::IconDefeat>("icon-defeat"),
      json::Field<&MapAssets::IconDefeatVideo>("icon-defeat-video"),
      json::Field<&MapAssets::IconEmpty>("icon-empty"),
      json::Field<&MapAssets::IconHover>("icon-hover"),
      json::Field<&MapAssets::IconLeaver>("icon-leaver"),
      json::Field<&MapAssets::IconVictory>("icon-victory"),
      json::Field<&MapAssets::IconVictoryVideo>("icon-victory-video"),
      json::Field<&MapAssets::MapNorth>("map-north"),
      json::Field<&MapAssets::MapSouth>("map-south"),
      json::Field<&MapAssets::MusicInqueueLoopSound>("music-inqueue-loop-sound"),
      json::Field<&MapAssets::PartiesBackground>("parties-background"),
      json::Field<&MapAssets::PostgameAmbienceLoopSound>("postgame-ambience-loop-sound"),
      json::Field<&MapAssets::ReadyCheckBackground>("ready-check-background"),
      json::Field<&MapAssets::ReadyCheckBackgroundSound>("ready-check-background-sound"),
      json::Field<&MapAssets::SfxAmbiencePregameLoopSound>("sfx-ambience-pregame-loop-sound"),
      json::Field<&MapAssets::SocialIconLeaver>("social-icon-leaver"),
      json::Field<&MapAssets::SocialIconVictory>("social-icon-victory"),
  };
  return fields;
}

const json::Fields<MapProperties>& MapProperties::JsonFields() {
  static const json::Fields<MapProperties> fields{
      json::Field<&MapProperties::SuppressRunesMasteriesPerks>("suppressRunesMasteriesPerks"),
  };
  return fields;
}

const json::Fields<Map>& Map::JsonFields() {
  static const json::Fields<Map> fields{
      json::Field<&Map::Assets>("assets"),
      json::Field<&Map::CategorizedContentBundles>("categorizedContentBundles"),
      json::Field<&Map::Description>("description"),
      json::Field<&Map::GameMode>("gameMode"),
      json::Field<&Map::GameModeName>("gameModeName"),
      json::Field<&Map::GameModeShortName>("gameModeShortName"),
      json::Field<&Map::GameMutator>("gameMutator"),
      json::Field<&Map::Id>("id"),
      json::Field<&Map::IsRGM>("isRGM"),
      json::Field<&Map::MapStringId>("mapStringId"),
      json::Field<&Map::Name>("name"),
      json::Field<&Map::PerPositionDisallowedSummonerSpells>("perPositionDisallowedSummonerSpells"),
      json::Field<&Map::PerPositionRequiredSummonerSpells>("perPositionRequiredSummonerSpells"),
      json::Field<&Map::PlatformId>("platformId"),
      json::Field<&Map::PlatformName>("platformName"),
      json::Field<&Map::Properties>("properties"),
  };
  return fields;
}

const json::Fields<Game>& Game::JsonFields() {
  static const json::Fields<Game> fields{
      json::Field<&Game::GameClient>("gameClient"),
      json::Field<&Game::GameData>("gameData"),
      json::Field<&Game::GameDodge>("gameDodge"),
      json::Field<&Game::Map>("map"),
      json::Field<&Game::Phase>("phase"),
  };
  return fields;
}
}  // namespace game
