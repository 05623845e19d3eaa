// Starts the simulated League client (simclient/LeagueClientUx) for a test and
// drives it over its control requests.
#pragma once

#include <memory>
#include <string>

#include "util/http.h"

namespace testing_support {

class SimClient {
 public:
  // `program` is "simclient.py --client" (the client, which the program's
  // discovery does not see, so that tests may run side by side with those
  // that start the program) or "datadragon" (the static documents alone).
  explicit SimClient(const std::string& extraArgs = "", const std::string& program = "simclient.py --client");
  ~SimClient();
  SimClient(const SimClient&) = delete;
  SimClient& operator=(const SimClient&) = delete;

  const std::string& port() const { return port_; }
  const std::string& token() const { return token_; }
  // The certificate authority that signed the server's certificate.
  const std::string& ca() const { return ca_; }
  std::string url() const { return "https://127.0.0.1:" + port_ + "/"; }

  // A control request under /sim/; returns the answer's body.
  std::string Control(const std::string& method, const std::string& path, const std::string& body = "");

 private:
  // Takes the server's first line (its port, token, process and authority).
  void Connect(const std::string& firstLine);

  std::string port_;
  std::string token_;
  std::string ca_;
  int pid_ = 0;
  std::unique_ptr<util::http::Client> http_;
};

}  // namespace testing_support
