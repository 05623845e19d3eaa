#include "util/portable_name.h"

#include "util/format.h"
#include "util/unicode.h"

namespace util {

namespace {

// The device that a file name stands for on Windows, whatever its extension:
// CON, PRN, AUX, NUL, COM0 to COM9 and LPT0 to LPT9 (the superscript digits
// one to three included), in any letter case, with spaces before the first
// full stop ignored. Nothing for an ordinary name.
std::optional<std::string> windowsDevice(std::string_view fileName) {
  std::string_view stem = fileName.substr(0, fileName.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string lower;
  for (char c : stem) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul") return lower;
  if (lower.starts_with("com") || lower.starts_with("lpt")) {
    std::string_view digit = std::string_view(lower).substr(3);
    if ((digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\u00b9" || digit == "\u00b2" ||
        digit == "\u00b3") {
      return lower;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> PortableNameProblem(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::string("it holds a NUL character");
  for (size_t i = 0; i < name.size(); ++i) {
    if (unicode::ControlAt(name, i) != 0) return std::string("a name may not hold control characters or line breaks");
  }
  if (name.find_first_of("/\\:") != std::string_view::npos) {
    return std::string("a name may not hold \"/\", \"\\\" or \":\"");
  }
  if (name.find_first_of("<>\"|?*") != std::string_view::npos) {
    return std::string("a name may not hold \"<\", \">\", \"\"\", \"|\", \"?\" or \"*\"");
  }
  if (std::optional<std::string> device = windowsDevice(name)) {
    return Format("Windows keeps the name \"%s\" for a device", *device);
  }
  if (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
    return std::string("a name may not end with a dot or a space");
  }
  if (name.size() > kMaxPortableName) {
    return Format("a name may be at most %s bytes long", std::to_string(kMaxPortableName));
  }
  return std::nullopt;
}

}  // namespace util
