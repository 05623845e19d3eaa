// The operating-system value of this build, fixed when the program is built.
#pragma once

#include <string>

namespace opsys {

enum class opSysEnum { none = 0, windows = 1, mac = 2, linux = 3 };

struct OpSys {
  opSysEnum opSys = opSysEnum::none;
  std::string name;

  bool IsWindows() const { return opSys == opSysEnum::windows; }
  bool IsMac() const { return opSys == opSysEnum::mac; }
  bool IsLinux() const { return opSys == opSysEnum::linux; }
  const std::string& String() const { return name; }
};

// The value for the platform this program was built for: "windows", "mac" or
// "linux"; kind none with the name "unknown" anywhere else.
OpSys Current();

}  // namespace opsys
