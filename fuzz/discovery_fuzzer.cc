// Feeds arbitrary bytes to the search of a process listing for the client's
// options, and to the reading of the client's lockfile. A lockfile that reads
// gives a listing in which the client is found, with its port and password.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "discovery/discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  using Outcome = discovery::ListingSearch::Outcome;
  discovery::ListingSearch search = discovery::SearchListing(text);
  if (search.outcome != Outcome::kFound && (!search.info.port.empty() || !search.info.authToken.empty())) {
    __builtin_trap();
  }
  auto listing = discovery::LockfileListing(text, [](unsigned long) { return true; });
  if (listing && discovery::SearchListing(*listing).outcome == Outcome::kNoClient) __builtin_trap();
  return 0;
}
