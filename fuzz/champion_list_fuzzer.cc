// Feeds arbitrary bytes to the champion-list build as the static-data
// service's answer: the list, each champion, and the catalogue that finds a
// champion by a typed name. Every champion with a name must be found by it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "datadragon/catalogue.h"
#include "datadragon/datadragon.h"
#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  datadragon::models::ChampionListUnformatted list;
  if (!json::DecodeFirst(text, list)) return 0;
  auto champions = datadragon::ChampionMapOf(list);
  if (!champions) return 0;
  datadragon::Catalogue catalogue(list.Version, std::move(*champions));
  for (const auto& [key, champion] : catalogue.champions()) {
    if (champion.Name.empty() || datadragon::MatchingForm(champion.Name).empty()) continue;
    auto found = catalogue.Find(champion.Name);
    if (!found || datadragon::MatchingForm(*found) != datadragon::MatchingForm(champion.Name)) __builtin_trap();
  }
  (void)catalogue.Closest(text.substr(0, 64), 3);
  return 0;
}
