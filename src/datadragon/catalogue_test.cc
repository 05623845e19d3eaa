#include "datadragon/catalogue.h"

#include <gtest/gtest.h>

#include "datadragon/datadragon.h"
#include "test_support.h"

namespace {

using datadragon::Catalogue;
using datadragon::models::ChampionMap;

// The real champion list of the fixture, by key.
const ChampionMap& RealChampions() {
  static const ChampionMap champions = [] {
    std::string text = testing_support::ReadFileOrDie(RAVO_SOURCE_DIR "/testdata/datadragon/champion-13.22.1.json");
    datadragon::models::ChampionListUnformatted list;
    EXPECT_TRUE(json::DecodeWhole(text, list));
    ChampionMap map;
    for (const auto& [id, value] : list.Data) {
      auto champion = datadragon::BuildChampion(value);
      map[champion->Key] = *champion;
    }
    return map;
  }();
  return champions;
}

TEST(Catalogue, EveryRealChampionIsFoundByItsNameAndIdHoweverTyped) {
  Catalogue catalogue("13.22.1", RealChampions());
  ASSERT_EQ(catalogue.champions().size(), 165u);
  for (const auto& [key, champion] : catalogue.champions()) {
    for (const std::string& typed : {champion.Name, champion.Id, util::unicode::Lower(champion.Name),
                                     util::unicode::Fold(champion.Id), datadragon::MatchingForm(champion.Name)}) {
      EXPECT_EQ(catalogue.Find(typed), champion.Name) << typed;
    }
  }
}

TEST(Catalogue, NamesAsPlayersTypeThemAndTheClosestForATypo) {
  Catalogue catalogue("13.22.1", RealChampions());
  struct Case {
    const char* typed;
    std::optional<std::string> champion;
    std::vector<std::string> closest;  // when no champion is found
  };
  const Case cases[] = {
      {"kaisa", "Kai'Sa", {}},
      {"Kai'Sa", "Kai'Sa", {}},
      {"KAI SA", "Kai'Sa", {}},
      {"MonkeyKing", "Wukong", {}},
      {"wukong", "Wukong", {}},
      {"nunu", "Nunu & Willump", {}},
      {"Nunu & Willump", "Nunu & Willump", {}},
      {"renata", "Renata Glasc", {}},
      {"Dr Mundo", "Dr. Mundo", {}},
      {"chogath", "Cho'Gath", {}},
      {"lee sin", "Lee Sin", {}},
      {"LeeSin", "Lee Sin", {}},
      {"jarvaniv", "Jarvan IV", {}},
      {"k'sante", "K'Sante", {}},
      {"jarvan 4", std::nullopt, {"Jarvan IV"}},
      {"lee sinn", std::nullopt, {"Lee Sin"}},
      {"ahir", std::nullopt, {"Ahri", "Azir", "Jhin"}},
      {"yasou", std::nullopt, {"Yasuo"}},
      {"zed1", std::nullopt, {"Zed", "Zeri"}},
      {"Mis Fortune", std::nullopt, {"Miss Fortune"}},
      {"xyzzyq", std::nullopt, {}},
      {"", std::nullopt, {}},
      {"'.&", std::nullopt, {}},
      {"default", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(catalogue.Find(c.typed), c.champion) << c.typed;
    if (!c.champion) {
      EXPECT_EQ(catalogue.Closest(c.typed, 3), c.closest) << c.typed;
    }
  }
  // At most the number asked for, closest first.
  EXPECT_EQ(catalogue.Closest("ahir", 1), std::vector<std::string>{"Ahri"});
}

}  // namespace
