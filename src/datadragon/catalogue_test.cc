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

TEST(Catalogue, NamesThatAreNoPortableFileNamesAreLeftOut) {
  // An edited copy of the real list: names a mirror or a broken download
  // could give.
  ChampionMap champions = RealChampions();
  champions["22"].Name = "Ashe\x1b[31m";                                       // an escape sequence
  champions["1"].Name = "Annie\n2026-01-01 00.00.00 Saved keybindings for everyone";  // a forged line
  champions["36"].Name = "wh?t*<is>|this\"";
  champions["266"].Name = "AHRI";               // Aatrox's key: Ahri's file
  champions["11"].Name = "\xE2\x84\xAA" "ayle";  // a Kelvin sign: Kayle's file
  champions["157"].Name = std::string(10000, 'y');
  champions["84"].Name = "Akali.";
  Catalogue catalogue("13.22.1", champions);
  // Both champions that share a file go: which one is real is not known.
  for (const char* key : {"22", "1", "36", "266", "103", "11", "10", "157", "84"}) {
    EXPECT_EQ(catalogue.champions().count(key), 0u) << key;
  }
  EXPECT_EQ(catalogue.champions().size(), 165u - 9u);
  ASSERT_EQ(catalogue.leftOut().size(), 9u);
  for (const std::string& line : catalogue.leftOut()) EXPECT_LE(line.size(), 200u) << line;
  EXPECT_EQ(catalogue.Find("ahri"), std::nullopt);
  EXPECT_EQ(catalogue.Find("Zed"), "Zed");
  EXPECT_EQ(catalogue.Find("Yasuo"), std::nullopt);
}

TEST(Catalogue, TheClosestNamesCostLittleWhateverTheLengths) {
  // A 10 kB id against a 4000-letter line: only the first 64 bytes of each
  // side are compared.
  ChampionMap champions = RealChampions();
  champions["157"].Id = std::string(10000, 'y');
  Catalogue catalogue("13.22.1", champions);
  EXPECT_EQ(catalogue.Closest(std::string(4000, 'y'), 3), std::vector<std::string>{"Yasuo"});
  EXPECT_EQ(catalogue.Closest("Lee Sinn", 3), std::vector<std::string>{"Lee Sin"});
}

}  // namespace
