#include "util/process.h"

#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "util/clock.h"
#include "util/format.h"
#include "util/handle.h"
#include "util/platform.h"

extern char** environ;

namespace util {

namespace {

// The program's path from the search path; an error when none is found.
Result<std::string> lookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (true) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    if (!dir.empty() && dir != ".") {
      std::string candidate = std::string(dir) + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return Fail(Format("exec: \"%s\": executable file not found in $PATH", name));
}

std::string statusText(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return Format("signal: %s", strsignal(WTERMSIG(status)));
  return "exit status " + std::to_string(status);
}

// A child started with its standard output in a pipe.
struct Child {
  pid_t pid = 0;
  Fd output;  // the pipe's read end
};

// Starts `program` with `argv`, its standard input and error on /dev/null
// and its standard output into a pipe.
Result<Child> spawnWithOutputPipe(const std::string& program, const std::vector<std::string>& argv) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return Fail(Format("pipe: %s", std::strerror(errno)));
  Fd readEnd(pipeFds[0]);
  Fd writeEnd(pipeFds[1]);
  // Other threads' children must not inherit the pipe (macOS has no pipe2).
  fcntl(readEnd.get(), F_SETFD, FD_CLOEXEC);
  fcntl(writeEnd.get(), F_SETFD, FD_CLOEXEC);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  // The child gets the signals the program keeps to itself (see closing.h)
  // as any program gets them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  Child child;
  int spawned = posix_spawn(&child.pid, program.c_str(), &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return Fail(Format("fork/exec %s: %s", program, std::strerror(spawned)));
  child.output = std::move(readEnd);
  return child;
}

// Reads `fd` into `output` until its end; false when the deadline came first.
bool readUntilEnd(const Fd& fd, std::chrono::steady_clock::time_point deadline, std::string& output) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Now()).count();
    if (left <= 0) return false;
    pollfd poller{fd.get(), POLLIN, 0};
    int ready = poll(&poller, 1, static_cast<int>(left));
    if (ready <= 0) continue;
    char chunk[8192];
    ssize_t got = read(fd.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;
    output.append(chunk, static_cast<size_t>(got));
  }
}

// The child's exit status once it has exited (its output has ended, so it
// is about to), or nothing when the deadline came first.
std::optional<int> waitForExit(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return status;
    if (Now() >= deadline) return std::nullopt;
    util::Sleep(std::chrono::milliseconds(5));
  }
}

void killAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Result<std::string> RunCapture(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  if (argv.empty()) return Fail("exec: no program");
  RAVO_TRY_ASSIGN(std::string program, lookPath(argv[0]));
  auto deadline = Now() + timeout;
  RAVO_TRY_ASSIGN(Child child, spawnWithOutputPipe(program, argv));
  std::string output;
  std::optional<int> status;
  if (readUntilEnd(child.output, deadline, output)) status = waitForExit(child.pid, deadline);
  if (!status) {
    killAndReap(child.pid);
    return Fail(Format("timed out after %s seconds", std::to_string(timeout.count() / 1000)));
  }
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return Fail(statusText(*status));
  return output;
}

Result<std::string> ListCommandLines(std::string_view needle) {
  if (kBuildPlatform != Platform::kLinux) return Fail("listing processes through /proc works on Linux only");
  Dir proc(opendir("/proc"));
  if (!proc) return Fail(Format("open /proc: %s", std::strerror(errno)));
  std::string self = std::to_string(getpid());
  std::string listing;
  while (dirent* entry = readdir(proc.get())) {
    std::string_view name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos || name == self) continue;
    Fd fd(open(("/proc/" + std::string(name) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) continue;  // the process has ended meanwhile
    std::string line;
    char chunk[4096];
    ssize_t got;
    while ((got = read(fd.get(), chunk, sizeof chunk)) > 0) line.append(chunk, static_cast<size_t>(got));
    while (!line.empty() && line.back() == '\0') line.pop_back();
    for (char& c : line) {
      if (c == '\0') c = ' ';
    }
    if (line.find(needle) == std::string::npos) continue;
    listing += line;
    listing += '\n';
  }
  return listing;
}

Result<CommandLines> ListImageCommandLines(std::string_view) {
  return Fail("listing processes by image name works on Windows only");
}

bool ProcessRunning(unsigned long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

}  // namespace util

#endif  // !_WIN32

#ifdef _WIN32

#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cwctype>

#include "util/format.h"
#include "util/handle.h"
#include "util/platform.h"

namespace util {

namespace {

using QueryInformationProcess = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

QueryInformationProcess ntQuery() {
  static QueryInformationProcess query = reinterpret_cast<QueryInformationProcess>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  return query;
}

constexpr PROCESSINFOCLASS kProcessCommandLineInformation = static_cast<PROCESSINFOCLASS>(60);

constexpr LONG kStatusAccessDenied = static_cast<LONG>(0xC0000022L);

// The command line through the information class that Windows 8.1 and later
// offer, which needs only the right to query limited information. Gives the
// call's status (negative on failure).
LONG commandLineByInformationClass(HANDLE process, std::wstring& commandLine) {
  ULONG size = 0;
  LONG status = ntQuery()(process, kProcessCommandLineInformation, nullptr, 0, &size);
  if (size == 0 || size > (1u << 20)) return status < 0 ? status : -1;
  std::vector<unsigned char> buffer(size);
  status = ntQuery()(process, kProcessCommandLineInformation, buffer.data(), size, &size);
  if (status < 0) return status;
  const UNICODE_STRING* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
  commandLine.assign(text->Buffer, text->Length / sizeof(wchar_t));
  return status;
}

// What reading one process's command line came to.
enum class Read { kDone, kDenied, kGone };

// The command line from the process's own parameters in its environment
// block, where the information class is missing (Wine). Needs the right to
// read the process's memory, which Windows refuses for an elevated process.
// NtQueryInformationProcess reports through its status, ReadProcessMemory
// through the last error.
Read commandLineFromProcessBlock(HANDLE process, std::wstring& commandLine) {
  PROCESS_BASIC_INFORMATION basic{};
  ULONG size = 0;
  LONG status = ntQuery()(process, ProcessBasicInformation, &basic, sizeof basic, &size);
  if (status < 0) return status == kStatusAccessDenied ? Read::kDenied : Read::kGone;
  if (basic.PebBaseAddress == nullptr) return Read::kGone;
  auto failed = [] { return GetLastError() == ERROR_ACCESS_DENIED ? Read::kDenied : Read::kGone; };
  PEB peb{};
  SIZE_T got = 0;
  if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, &got)) return failed();
  RTL_USER_PROCESS_PARAMETERS parameters{};
  if (!ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, &got)) return failed();
  size_t length = parameters.CommandLine.Length / sizeof(wchar_t);
  commandLine.assign(length, L'\0');
  if (length != 0 &&
      !ReadProcessMemory(process, parameters.CommandLine.Buffer, commandLine.data(), length * sizeof(wchar_t), &got)) {
    return failed();
  }
  return Read::kDone;
}

// Reads the command line of process `pid` with the fewest rights that serve:
// the limited query right first, the memory-read right only for the
// fallback.
Read readCommandLine(DWORD pid, std::wstring& commandLine) {
  WinHandle limited(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!limited.valid()) return GetLastError() == ERROR_ACCESS_DENIED ? Read::kDenied : Read::kGone;
  LONG status = commandLineByInformationClass(limited.get(), commandLine);
  if (status >= 0) return Read::kDone;
  WinHandle reading(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!reading.valid()) {
    return GetLastError() == ERROR_ACCESS_DENIED || status == kStatusAccessDenied ? Read::kDenied : Read::kGone;
  }
  return commandLineFromProcessBlock(reading.get(), commandLine);
}

bool sameName(const wchar_t* a, const std::wstring& b) {
  size_t i = 0;
  for (; a[i] != L'\0' && i < b.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return a[i] == L'\0' && i == b.size();
}

}  // namespace

Result<std::string> RunCapture(const std::vector<std::string>&, std::chrono::milliseconds) {
  return Fail("running a listing tool is not done on Windows");
}

Result<std::string> ListCommandLines(std::string_view) {
  return Fail("listing processes through /proc works on Linux only");
}

Result<CommandLines> ListImageCommandLines(std::string_view imageName) {
  if (ntQuery() == nullptr) return Fail("NtQueryInformationProcess is missing");
  WinHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return Fail(Format("CreateToolhelp32Snapshot: %s", SystemErrorText(GetLastError())));
  std::wstring wanted = Widen(imageName);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  CommandLines listing;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (!sameName(entry.szExeFile, wanted)) continue;
    std::wstring commandLine;
    Read read = readCommandLine(entry.th32ProcessID, commandLine);
    if (read == Read::kDenied) listing.someDenied = true;
    if (read != Read::kDone) continue;  // also a process that has ended meanwhile
    listing.text += Narrow(commandLine);
    listing.text += '\n';
  }
  return listing;
}

bool ProcessRunning(unsigned long pid) {
  WinHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!process.valid()) return GetLastError() == ERROR_ACCESS_DENIED;
  return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

}  // namespace util

#endif  // _WIN32
