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
#include <thread>

#include "util/clock.h"
#include "util/format.h"
#include "util/platform.h"

extern char** environ;

namespace util {

namespace {

// Closes a descriptor when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The program's path from the search path; an error when none is found.
Result<std::string> LookPath(const std::string& name) {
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

std::string StatusText(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return Format("signal: %s", strsignal(WTERMSIG(status)));
  return "exit status " + std::to_string(status);
}

}  // namespace

Result<std::string> RunCapture(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  if (argv.empty()) return Fail("exec: no program");
  std::string program = RAVO_TRY(LookPath(argv[0]));

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return Fail(Format("pipe: %s", std::strerror(errno)));
  Fd readEnd(pipeFds[0]);
  Fd writeEnd(pipeFds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  writeEnd.Reset();
  if (spawned != 0) return Fail(Format("fork/exec %s: %s", program, std::strerror(spawned)));

  std::string output;
  auto deadline = Now() + timeout;
  bool timedOut = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd poller{readEnd.get(), POLLIN, 0};
    int ready = poll(&poller, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char chunk[8192];
    ssize_t got = read(readEnd.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.append(chunk, static_cast<size_t>(got));
  }
  int status = 0;
  // The output has ended; the child still has until the deadline to exit.
  while (!timedOut) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (Now() >= deadline) {
      timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (timedOut) {
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (timedOut) {
    return Fail(Format("timed out after %s seconds", std::to_string(timeout.count() / 1000)));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Fail(StatusText(status));
  return output;
}

Result<std::string> ListCommandLines(std::string_view needle) {
  if (kBuildPlatform != Platform::kLinux) return Fail("listing processes through /proc works on Linux only");
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return Fail(Format("open /proc: %s", std::strerror(errno)));
  std::string self = std::to_string(getpid());
  std::string listing;
  while (dirent* entry = readdir(proc)) {
    std::string_view name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos || name == self) continue;
    int fd = open(("/proc/" + std::string(name) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;  // the process has ended meanwhile
    std::string line;
    char chunk[4096];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) line.append(chunk, static_cast<size_t>(got));
    close(fd);
    while (!line.empty() && line.back() == '\0') line.pop_back();
    for (char& c : line) {
      if (c == '\0') c = ' ';
    }
    if (line.find(needle) == std::string::npos) continue;
    listing += line;
    listing += '\n';
  }
  closedir(proc);
  return listing;
}

Result<std::string> ListImageCommandLines(std::string_view, bool& accessDenied) {
  accessDenied = false;
  return Fail("listing processes by image name works on Windows only");
}

bool ProcessRunning(unsigned long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

}  // namespace util

#endif  // !_WIN32
