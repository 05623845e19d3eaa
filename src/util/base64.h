// Standard Base64 (RFC 4648 alphabet, "=" padding).
#pragma once

#include <string>
#include <string_view>

namespace util {

std::string Base64Encode(std::string_view data);

}  // namespace util
