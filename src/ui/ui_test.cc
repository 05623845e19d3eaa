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

}  // namespace
