/*
 * Runs PortableNameProblem over a table of names and compares the exact message, so both the rule
 * that fires and its wording are pinned.
 */
#include "util/portable_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PortableNameProblem, NamesEveryPlatformTakesAsFileNames) {
  struct Case {
    std::string name;
    std::string problem;  // empty: a portable name
  };
  // The limit counts bytes, so 64 letters pass and 65 fail. The literals split before "b" keep
  // that letter out of the hex escape, and the NUL row gives its length because the string would
  // otherwise end at "a".
  const Case cases[] = {
      {"kai'sa", ""},
      {"nunu & willump", ""},
      {"dr. mundo", ""},
      {"\xEA\xB0\x80\xEB\x82\x98", ""},  // Hangul
      {std::string(64, 'a'), ""},
      {std::string(65, 'a'), "a name may be at most 64 bytes long"},
      {"ahri\x1b[31m", "a name may not hold control characters or line breaks"},
      {"ahri\nsaved", "a name may not hold control characters or line breaks"},
      {"a\xC2\x85" "b", "a name may not hold control characters or line breaks"},
      {"a\xE2\x80\xA8" "b", "a name may not hold control characters or line breaks"},
      {"a\x7f", "a name may not hold control characters or line breaks"},
      {"wh?t*<is>|this\"", "a name may not hold \"<\", \">\", \"\"\", \"|\", \"?\" or \"*\""},
      {"a/b", "a name may not hold \"/\", \"\\\" or \":\""},
      {"ahri.", "a name may not end with a dot or a space"},
      {"ahri ", "a name may not end with a dot or a space"},
      {"nul", "Windows keeps the name \"nul\" for a device"},
      {std::string("a\0b", 3), "it holds a NUL character"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> problem = util::PortableNameProblem(c.name);
    // No problem is compared as an empty text, which matches the rows for portable names.
    EXPECT_EQ(problem.value_or(""), c.problem) << c.name;
  }
}

}  // namespace
