// Starts the simulated client as a child process of the test (Linux, macOS).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "sim_client.h"

namespace testing_support {

SimClient::SimClient(const std::string& extraArgs, const std::string& program) {
  std::string command = "exec python3 " RAVO_SOURCE_DIR "/simclient/" + program + " " + extraArgs;
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) {
    ADD_FAILURE() << "cannot start the simulated client";
    return;
  }
  char line[1024] = {0};
  if (fgets(line, sizeof line, out) == nullptr) ADD_FAILURE() << "the simulated client said nothing";
  // The process stays; its output is no longer read.
  Connect(line);
}

// Asked to stop first, so that it removes the certificates it made; killed
// if it has not within 5 s.
SimClient::~SimClient() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  for (int waited = 0; waited < 500; ++waited) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    usleep(10'000);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace testing_support
