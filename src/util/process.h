// Child processes and the process listing.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "util/error.h"

namespace util {

// Runs `argv[0]`, looked up in the directories of the program search path
// (never the current directory), with the other elements as its arguments and
// no shell. The child gets an empty standard input; what it writes to
// standard error is thrown away. Returns all it wrote to standard output.
// Fails when it cannot be started, when it ends with a status other than 0
// ("exit status 2"), or when it has not ended within `timeout` (it is then
// killed: "timed out after 30 seconds").
Result<std::string> RunCapture(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// The command lines of the running processes, other than this one, whose
// command line contains `needle`: one line each, arguments joined by spaces.
// Linux only; elsewhere it fails.
Result<std::string> ListCommandLines(std::string_view needle);

// The command lines of a process listing, one line each, and whether the
// command line of some process could not be read for lack of rights (a
// program started as administrator): those are left out.
struct CommandLines {
  std::string text;
  bool someDenied = false;
};

// The command lines, converted to UTF-8, of the running processes whose image
// name is `imageName` ("LeagueClientUx.exe"). Windows only; elsewhere it fails.
Result<CommandLines> ListImageCommandLines(std::string_view imageName);

// Whether a process with this id is running.
bool ProcessRunning(unsigned long pid);

}  // namespace util
