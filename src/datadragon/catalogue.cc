#include "datadragon/catalogue.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "setfile/setfile.h"
#include "util/format.h"
#include "util/portable_name.h"
#include "util/unicode.h"

namespace datadragon {

namespace {

// The most bytes of each side that the "Did you mean" search compares, so
// that it costs little time and memory whatever the lengths.
constexpr size_t kComparedBytes = 64;

// The edit distance between two texts, by code point: insertions, deletions,
// substitutions and swaps of two neighbours ("ahir" for "ahri") cost one each.
// Past `limit` it stops and answers limit + 1. Three rows of the table are
// held (a swap looks two rows back).
size_t editDistance(const std::u32string& a, const std::u32string& b, size_t limit) {
  std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    size_t smallest = current[0];
    for (size_t j = 1; j <= b.size(); ++j) {
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
      smallest = std::min(smallest, current[j]);
    }
    if (smallest > limit) return limit + 1;
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return std::min(previous[b.size()], limit + 1);
}

// The code points of at most the first `maxBytes` bytes of `text`.
std::u32string codePoints(std::string_view text, size_t maxBytes = kComparedBytes) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    util::unicode::Decoded d = util::unicode::DecodeUtf8(text, i);
    if (i + d.size > maxBytes) break;
    out.push_back(d.rune);
    i += d.size;
  }
  return out;
}

}  // namespace

std::string MatchingForm(std::string_view name) {
  std::string folded = util::unicode::Fold(name);
  std::string form;
  for (size_t i = 0; i < folded.size();) {
    util::unicode::Decoded d = util::unicode::DecodeUtf8(folded, i);
    if (util::unicode::IsLetterOrDigit(d.rune)) form.append(folded, i, d.size);
    i += d.size;
  }
  return form;
}

const json::Fields<LocalNames>& LocalNames::JsonFields() {
  static const json::Fields<LocalNames> fields{json::Field<&LocalNames::name>("name"),
                                               json::Field<&LocalNames::description>("description"),
                                               json::Field<&LocalNames::alias>("alias")};
  return fields;
}

Catalogue::Catalogue(Version version, models::ChampionMap champions, LocalNameMap local)
    : version_(std::move(version)) {
  // A name from outside becomes a file name and reaches the terminal: one
  // that is no portable file name, or that would share its file with another
  // champion's on some file system, is left out, as a number the list lacks is.
  std::map<std::string, size_t> byFile;
  for (const auto& [key, champion] : champions) {
    if (auto file = setfile::FileName(champion.Name); file && !champion.Name.empty()) {
      ++byFile[setfile::SameFileForm(*file)];
    }
  }
  for (auto& [key, champion] : champions) {
    if (champion.Name.empty()) continue;
    auto file = setfile::FileName(champion.Name);
    std::optional<std::string> problem;
    if (!file) {
      problem = setfile::NameProblem(champion.Name).value_or(file.error().text);
    } else if (byFile[setfile::SameFileForm(*file)] > 1) {
      problem = "another champion of the list has the same file name";
    }
    if (problem) {
      leftOut_.push_back(util::Format("champion number %s, \"%s\", is left out of the list: %s", key,
                                      util::unicode::Shorten(champion.Name), *problem));
      continue;
    }
    champions_.insert_or_assign(key, std::move(champion));
  }
  local_ = ofTheList(local);
  auto add = [&](const std::string& text, const std::string& name, int rank, std::string shown) {
    // A name of the client's that long is no name; it would only fill lines.
    if (rank != 2 && rank != 3 && text.size() > 4 * util::kMaxPortableName) return;
    std::string form = MatchingForm(text);
    if (!form.empty()) entries_.push_back({std::move(form), &name, rank, entries_.size(), std::move(shown)});
  };
  for (const auto& [key, champion] : champions_) {
    if (auto names = local_.find(key); names != local_.end()) {
      const LocalNames& l = names->second;
      auto shownAs = [&](const std::string& text) {
        return MatchingForm(text) == MatchingForm(champion.Name)
                   ? std::string()
                   : util::unicode::Shorten(text) + " (" + champion.Name + ")";
      };
      add(l.name, champion.Name, 0, shownAs(l.name));
      add(l.description, champion.Name, 1, shownAs(l.description));
      if (l.alias.size() <= 4 * util::kMaxPortableName) add(l.alias, champion.Name, 3, {});
    }
    add(champion.Name, champion.Name, 2, {});
    add(champion.Id, champion.Name, 3, {});
  }
  // A better rank comes first among entries of the same form, so that it wins.
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.form, a.rank, a.order) < std::tie(b.form, b.rank, b.order);
  });
}

LocalNameMap Catalogue::ofTheList(const LocalNameMap& local) const {
  LocalNameMap names;
  for (const auto& [key, entry] : local) {
    if (champions_.count(key) != 0) names.insert_or_assign(key, entry);
  }
  return names;
}

std::optional<NameMatch> Catalogue::FindMatch(std::string_view typed) const {
  std::string form = MatchingForm(typed);
  auto it = std::lower_bound(entries_.begin(), entries_.end(), form,
                             [](const Entry& entry, const std::string& f) { return entry.form < f; });
  if (form.empty() || it == entries_.end() || it->form != form) return std::nullopt;
  std::string local;
  if (it->rank <= 1 && !it->shown.empty()) {
    local = it->shown.substr(0, it->shown.size() - it->name->size() - 3);
  } else {
    local = LocalName(*it->name);
  }
  return NameMatch{*it->name, local};
}

std::optional<std::string> Catalogue::Find(std::string_view typed) const {
  std::optional<NameMatch> match = FindMatch(typed);
  if (!match) return std::nullopt;
  return match->name;
}

std::string Catalogue::LocalName(const std::string& name) const {
  for (const auto& [key, champion] : champions_) {
    if (champion.Name != name) continue;
    auto names = local_.find(key);
    if (names == local_.end() || MatchingForm(names->second.name) == MatchingForm(name)) return {};
    return util::unicode::Shorten(names->second.name);
  }
  return {};
}

std::optional<std::string> Catalogue::Beginning(std::string_view typed) const {
  std::string form = MatchingForm(typed);
  if (form.empty()) return std::nullopt;
  const std::string* found = nullptr;
  auto it = std::lower_bound(entries_.begin(), entries_.end(), form,
                             [](const Entry& entry, const std::string& f) { return entry.form < f; });
  for (; it != entries_.end() && it->form.starts_with(form); ++it) {
    if (found != nullptr && *found != *it->name) return std::nullopt;
    found = it->name;
  }
  if (found == nullptr) return std::nullopt;
  std::string local = LocalName(*found);
  return local.empty() ? *found : *found + " (" + local + ")";
}

std::vector<std::string> Catalogue::Closest(std::string_view typed, size_t count) const {
  std::u32string form = codePoints(MatchingForm(typed));
  if (form.empty()) return {};
  size_t furthest = std::max<size_t>(1, (form.size() + 2) / 3);
  struct Near {
    size_t distance;
    const std::string* name;
    std::string shown;
  };
  std::vector<Near> near;
  for (const Entry& entry : entries_) {
    size_t distance = editDistance(form, codePoints(entry.form), furthest);
    if (distance > furthest) continue;
    std::string shown = entry.shown.empty() ? *entry.name : entry.shown;
    auto same = std::find_if(near.begin(), near.end(), [&](const Near& n) { return *n.name == *entry.name; });
    if (same == near.end()) {
      near.push_back({distance, entry.name, std::move(shown)});
    } else if (distance < same->distance) {
      *same = {distance, entry.name, std::move(shown)};
    }
  }
  std::sort(near.begin(), near.end(),
            [](const Near& a, const Near& b) { return std::tie(a.distance, *a.name) < std::tie(b.distance, *b.name); });
  std::vector<std::string> names;
  for (size_t i = 0; i < near.size() && i < count; ++i) names.push_back(near[i].shown);
  return names;
}

}  // namespace datadragon
