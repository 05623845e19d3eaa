/*
 * Turns champion names into file names and back. Names are lower-cased before the portability
 * check, so the check sees the text that will stand on disk. FileName and NameProblem apply the
 * same two tests, NUL first, and must stay in step.
 */
#include "setfile/setfile.h"

#include "util/format.h"
#include "util/portable_name.h"
#include "util/unicode.h"

namespace setfile {

std::optional<std::string> NameProblem(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return "it holds a NUL character";
  return util::PortableNameProblem(util::unicode::Lower(name));
}

util::Result<std::string> FileName(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) {
    return util::Fail("invalid champion name: it holds a NUL character");
  }
  std::string lower = util::unicode::Lower(name);
  if (std::optional<std::string> problem = util::PortableNameProblem(lower)) {
    return util::Fail(util::Format("invalid champion name \"%s\": %s", util::unicode::Shorten(lower), *problem));
  }
  return lower + std::string(kSuffix);
}

std::optional<std::string> StemOf(std::string_view fileName) {
  // The suffix must match in letter case too: "ahri.JSON" has no stem, while ".json" alone gives
  // an empty one.
  if (!fileName.ends_with(kSuffix)) return std::nullopt;
  return std::string(fileName.substr(0, fileName.size() - kSuffix.size()));
}

std::string SameFileForm(std::string_view fileName) { return util::unicode::AnyCaseFold(fileName); }

bool IsDefault(std::string_view name) { return util::unicode::Lower(name) == kDefault; }

}  // namespace setfile
