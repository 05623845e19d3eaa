// Under Wine the test cannot start the simulated client itself: the test
// driver runs one of each kind natively and names them in the environment
// (RAVO_TEST_SIM_CLIENT and RAVO_TEST_SIM_STATIC, each the server's first
// line). Each test gets the server back in its first state.
#include <gtest/gtest.h>

#include "sim_client.h"
#include "util/env.h"

namespace testing_support {

SimClient::SimClient(const std::string&, const std::string& program) {
  const char* variable = program == "datadragon" ? "RAVO_TEST_SIM_STATIC" : "RAVO_TEST_SIM_CLIENT";
  std::optional<std::string> line = util::GetEnv(variable);
  if (!line) {
    ADD_FAILURE() << variable << " names no simulated server";
    return;
  }
  Connect(*line);
  Control("POST", "reset");
}

SimClient::~SimClient() = default;

}  // namespace testing_support
