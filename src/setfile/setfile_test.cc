#include "setfile/setfile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SetFile, NamesThatShareAFileOnSomeFileSystem) {
  // Two names share a file where their file names are one on a file system a
  // settings folder may move to (Windows's and macOS's ignore letter case).
  struct Case {
    std::string name;
    std::string file;
    std::string other;  // a name of another champion
    bool shared;
  };
  const Case cases[] = {
      {"Ivern", "ivern.json", "ivern", true},
      {"\u0130vern", "ivern.json", "Ivern", true},              // capital I with dot above lower-cases to i
      {"\u0131vern", "\u0131vern.json", "Ivern", true},        // dotless i: "I" on Windows
      {"\u03a3", "\u03c3.json", "\u03c2", true},               // capital sigma, final sigma
      {"\u1e9e", "\u00df.json", "\u00df", true},               // capital sharp s, sharp s
      {"\u212a", "k.json", "K", true},                         // Kelvin sign
      {"\u212b", "\u00e5.json", "\u00c5", true},               // Angstrom sign
      {"\uff21hri", "\uff41hri.json", "Ahri", false},          // full-width letters are letters of their own
      {"Nunu & Willump", "nunu & willump.json", "Nunu", false},
  };
  for (const Case& c : cases) {
    auto file = setfile::FileName(c.name);
    ASSERT_TRUE(file) << c.name << ": " << file.error().text;
    EXPECT_EQ(*file, c.file) << c.name;
    auto other = setfile::FileName(c.other);
    ASSERT_TRUE(other) << c.other;
    EXPECT_EQ(setfile::SameFileForm(*file) == setfile::SameFileForm(*other), c.shared) << c.name << " " << c.other;
  }
}

TEST(SetFile, TheDefaultInAnyLetterCase) {
  EXPECT_TRUE(setfile::IsDefault("default"));
  EXPECT_TRUE(setfile::IsDefault("DeFault"));
  EXPECT_FALSE(setfile::IsDefault("defaults"));
  EXPECT_EQ(*setfile::FileName("DEFAULT"), "default.json");
}

}  // namespace
