/*
 * Maps the build's platform constant to a kind and its name in one switch; kOther leaves it for
 * the fallback return.
 */
#include "opsys/opsys.h"

#include "util/platform.h"

namespace opsys {

OpSys Current() {
  switch (util::kBuildPlatform) {
    case util::Platform::kWindows: return {opSysEnum::windows, "windows"};
    case util::Platform::kMac: return {opSysEnum::mac, "mac"};
    case util::Platform::kLinux: return {opSysEnum::linux, "linux"};
    case util::Platform::kOther: break;
  }
  return {opSysEnum::none, "unknown"};
}

}  // namespace opsys
