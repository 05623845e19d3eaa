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
    return *datadragon::ChampionMapOf(list);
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

TEST(Catalogue, TwoChampionsNeverShareAFileOnAnyFileSystem) {
  // Names as a list could give them beside the real ones: each one's file
  // is another champion's where letter case is ignored, and the two are
  // left out; a name whose file is its own stays.
  struct Case {
    const char* key;  // of a real champion whose name is replaced
    std::string name;
    const char* other;  // the real champion whose file it would be; empty: none
  };
  const Case cases[] = {
      {"266", "\u0130vern", "427"},       // capital I with dot above: "ivern.json"
      {"266", "\u0131vern", "427"},       // dotless i: "I" on Windows
      {"266", "\u212Aayle", "10"},        // Kelvin sign
      {"266", "Z\u00C5C", ""},            // a name of its own
      {"266", "\uFF21HRI", ""},           // full-width letters are letters of their own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChampionMap champions = RealChampions();
    champions[c.key].Name = c.name;
    Catalogue catalogue("13.22.1", champions);
    bool shared = std::string(c.other) != "";
    EXPECT_EQ(catalogue.champions().count(c.key), shared ? 0u : 1u);
    if (shared) {
      EXPECT_EQ(catalogue.champions().count(c.other), 0u);
    }
  }
  // Final sigma, sharp s and the Angstrom sign, against each other.
  ChampionMap champions = RealChampions();
  champions["266"].Name = "\u03A3\u03C3";  // capital and small sigma
  champions["103"].Name = "\u03C3\u03C2";  // small and final sigma
  champions["1"].Name = "Stra\u00DFe";
  champions["2"].Name = "STRA\u1E9EE";     // capital sharp s
  champions["3"].Name = "\u212Bngstr\u00F6m";
  champions["4"].Name = "\u00C5ngstr\u00F6m";
  Catalogue catalogue("13.22.1", champions);
  for (const char* key : {"266", "103", "1", "2", "3", "4"}) EXPECT_EQ(catalogue.champions().count(key), 0u) << key;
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

TEST(Catalogue, NamesInThePlayersLanguage) {
  // The client's own lists of several languages, a few entries each, as the
  // client writes them (Chinese has name and description the other way round).
  datadragon::LocalNameMap local{
      {"145", {"\xEC\xB9\xB4\xEC\x9D\xB4\xEC\x82\xAC", "\xEA\xB3\xB5\xED\x97\x88\xEC\x9D\x98 \xEB\x94\xB8", "Kaisa"}},  // 카이사, 공허의 딸
      {"266", {"\xE6\x9A\x97\xE8\xA3\x94\xE5\x89\x91\xE9\xAD\x94", "\xE4\xBA\x9A\xE6\x89\x98\xE5\x85\x8B\xE6\x96\xAF", "Aatrox"}},  // 暗裔剑魔, 亚托克斯
      {"136", {"\xE9\x93\xB8\xE6\x98\x9F\xE9\xBE\x99\xE7\x8E\x8B", "\xE5\xA5\xA5\xE7\x91\x9E\xE5\x88\xA9\xE5\xAE\x89\xC2\xB7\xE7\xB4\xA2\xE5\xB0\x94", "AurelionSol"}},  // 铸星龙王, 奥瑞利安·索尔
      {"103", {"\xD0\x90\xD1\x80\xD0\xB8", "\xD0\x94\xD0\xB5\xD0\xB2\xD1\x8F\xD1\x82\xD0\xB8\xD1\x85\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB0\xD1\x8F", "Ahri"}},  // Ари
      {"62", {"Ng\xE1\xBB\x99 Kh\xC3\xB4ng", "H\xE1\xBA\xA7u V\xC6\xB0\xC6\xA1ng", "MonkeyKing"}},  // Ngộ Không
      {"238", {"\xE0\xB9\x80\xE0\xB8\x8B\xE0\xB8\x94", "", "Zed"}},  // เซด
      {"9", {"Fiddlesticks", "the Ancient Fear", "FiddleSticks"}},
      {"60001", {"Ahri", "", "Jade_Ahri"}},  // not a champion
      {"-1", {"None", "", "None"}},
  };
  Catalogue catalogue("13.22.1", RealChampions(), local);
  EXPECT_EQ(catalogue.local().count("60001"), 0u);
  EXPECT_EQ(catalogue.local().count("-1"), 0u);
  struct Case {
    std::string typed;
    std::string name;
    std::string local;  // shown beside it
  };
  const Case cases[] = {
      {"\xEC\xB9\xB4\xEC\x9D\xB4\xEC\x82\xAC", "Kai'Sa", "\xEC\xB9\xB4\xEC\x9D\xB4\xEC\x82\xAC"},
      {"\xE4\xBA\x9A\xE6\x89\x98\xE5\x85\x8B\xE6\x96\xAF", "Aatrox", "\xE4\xBA\x9A\xE6\x89\x98\xE5\x85\x8B\xE6\x96\xAF"},
      {"\xE6\x9A\x97\xE8\xA3\x94\xE5\x89\x91\xE9\xAD\x94", "Aatrox", "\xE6\x9A\x97\xE8\xA3\x94\xE5\x89\x91\xE9\xAD\x94"},
      // The middle dot with and without spaces around it.
      {"\xE5\xA5\xA5\xE7\x91\x9E\xE5\x88\xA9\xE5\xAE\x89 \xC2\xB7 \xE7\xB4\xA2\xE5\xB0\x94", "Aurelion Sol",
       "\xE5\xA5\xA5\xE7\x91\x9E\xE5\x88\xA9\xE5\xAE\x89\xC2\xB7\xE7\xB4\xA2\xE5\xB0\x94"},
      {"\xD0\xB0\xD1\x80\xD0\xB8", "Ahri", "\xD0\x90\xD1\x80\xD0\xB8"},  // lower case Cyrillic
      {"ng\xE1\xBB\x99 kh\xC3\xB4ng", "Wukong", "Ng\xE1\xBB\x99 Kh\xC3\xB4ng"},
      {"\xE0\xB9\x80\xE0\xB8\x8B\xE0\xB8\x94", "Zed", "\xE0\xB9\x80\xE0\xB8\x8B\xE0\xB8\x94"},
      {"fiddlesticks", "Fiddlesticks", ""},
      {"Kai'Sa", "Kai'Sa", "\xEC\xB9\xB4\xEC\x9D\xB4\xEC\x82\xAC"},  // the English name still works
  };
  for (const Case& c : cases) {
    auto match = catalogue.FindMatch(c.typed);
    ASSERT_TRUE(match) << c.typed;
    EXPECT_EQ(match->name, c.name) << c.typed;
    EXPECT_EQ(match->local, c.local) << c.typed;
  }
  // Suggestions as the player would know them.
  EXPECT_EQ(catalogue.Closest("\xEC\xB9\xB4\xEC\x9D\xB4", 3),
            std::vector<std::string>{"\xEC\xB9\xB4\xEC\x9D\xB4\xEC\x82\xAC (Kai'Sa)"});
}

TEST(Catalogue, TheOneChampionANameBeginsTheWayThePlayerWroteIt) {
  datadragon::LocalNameMap local{
      {"20", {"\uB204\uB204\uC640 \uC70C\uB7FC", "\uC124\uC778\uACFC \uC18C\uB144", "Nunu"}},  // 누누와 윌럼
      {"145", {"\uCE74\uC774\uC0AC", "\uACF5\uD5C8\uC758 \uB538", "Kaisa"}},
  };
  Catalogue catalogue("13.22.1", RealChampions(), local);
  struct Case {
    std::string typed;
    std::optional<std::string> beginning;
  };
  const Case cases[] = {
      {"\uB204\uB204", "Nunu & Willump (\uB204\uB204\uC640 \uC70C\uB7FC)"},  // 누누
      {"nunu &", "Nunu & Willump (\uB204\uB204\uC640 \uC70C\uB7FC)"},
      {"Aurelion", "Aurelion Sol"},
      {"ka", std::nullopt},  // Kai'Sa, Kalista, Karma, ...
      {"", std::nullopt},
      {"xyzzy", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(catalogue.Beginning(c.typed), c.beginning) << c.typed;
}

}  // namespace
