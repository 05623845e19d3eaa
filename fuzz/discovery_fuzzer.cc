// Feeds arbitrary bytes to the search of a process listing for the client's
// options, and to the reading of the client's lockfile. A lockfile that reads
// gives a listing in which the client is found, with its port and password.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ravo::ListingSearch search = ravo::searchListing(text);
  if (search.found && !search.portOptionFound) __builtin_trap();
  auto listing = ravo::lockfileListing(text, [](unsigned long) { return true; });
  if (listing && !ravo::searchListing(*listing).portOptionFound) __builtin_trap();
  return 0;
}
