#include "ui/ui.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseEntry, TheWholeLineIsTheName) {
  struct Case {
    std::string line;
    std::optional<std::string> entry;
  };
  const Case cases[] = {
      {"Ahri", "Ahri"},
      {"Lee Sin", "Lee Sin"},
      {"  Miss \t Fortune \r", "Miss Fortune"},
      {"Nunu & Willump", "Nunu & Willump"},
      {"\"default\"", "default"},
      {"\"Dr.\" \"Mundo\"", "Dr. Mundo"},
      {"Kai'Sa", "Kai'Sa"},
      {"\xC3\x89lise", "\xC3\x89lise"},
      {"a\xFF", "a\xEF\xBF\xBD"},
      {"Lee\xC2\xA0\xE3\x80\x80Sin", "Lee Sin"},  // no-break space and ideographic space
      {"\"\"", ""},
      {"", std::nullopt},
      {" \t\r", std::nullopt},
      {"\xE2\x80\x83", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::ParseEntry(c.line), c.entry) << c.line;
}

TEST(ChooseTarget, ChampionsDefaultTyposAndNoListYet) {
  datadragon::models::ChampionMap champions;
  champions["145"].Name = "Kai'Sa";
  champions["145"].Id = "Kaisa";
  champions["64"].Name = "Lee Sin";
  champions["64"].Id = "LeeSin";
  champions["62"].Name = "Wukong";
  champions["62"].Id = "MonkeyKing";
  datadragon::Catalogue catalogue("13.22.1", champions);
  struct Case {
    std::string entry;
    bool withList;
    std::string name;
    std::string told;
  };
  const Case cases[] = {
      {"kaisa", true, "Kai'Sa", "Stored for Kai'Sa."},
      {"MonkeyKing", true, "Wukong", "Stored for Wukong."},
      {"default", true, "default", ""},
      {"DEFAULT", true, "DEFAULT", ""},
      {"lee sinn", true, "lee sinn", "No champion is called \"lee sinn\"; stored under that name. Did you mean Lee Sin?"},
      {"Smolder", true, "Smolder", "No champion is called \"Smolder\"; stored under that name."},
      {"kaisa", false, "kaisa", ""},
  };
  for (const Case& c : cases) {
    ui::Target target = ui::ChooseTarget(c.entry, c.withList ? &catalogue : nullptr);
    EXPECT_EQ(target.name, c.name) << c.entry;
    EXPECT_EQ(target.told, c.told) << c.entry;
  }
}

}  // namespace
