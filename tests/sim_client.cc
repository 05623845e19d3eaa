#include "sim_client.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>

#include "json/json.h"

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
  json::Value info = json::Parse(line).value_or(json::Value());
  if (const json::Object* object = info.AsObject()) {
    port_ = std::to_string(static_cast<long>(*object->at("port").AsNumber()));
    token_ = *object->at("token").AsString();
    ca_ = *object->at("ca").AsString();
    pid_ = static_cast<int>(*object->at("pid").AsNumber());
  }
  util::http::Options options;
  options.verifyPeer = false;
  options.useProxy = false;
  http_ = util::http::NewClient(options);
}

SimClient::~SimClient() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string SimClient::Control(const std::string& method, const std::string& path, const std::string& body) {
  util::http::Request request{method, url() + "sim/" + path, {}, std::nullopt};
  request.headers.emplace_back("Authorization", "Basic " + [this] {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string in = "riot:" + token_, out;
    int value = 0, bits = -6;
    for (unsigned char c : in) {
      value = (value << 8) + c;
      bits += 8;
      while (bits >= 0) {
        out.push_back(alphabet[(value >> bits) & 0x3F]);
        bits -= 6;
      }
    }
    if (bits > -6) out.push_back(alphabet[((value << 8) >> (bits + 8)) & 0x3F]);
    while (out.size() % 4) out.push_back('=');
    return out;
  }());
  if (!body.empty() || method != "GET") request.body = body;
  auto response = http_->Do(request);
  EXPECT_TRUE(response) << (response ? "" : response.error().text);
  return response ? response->body : "";
}

}  // namespace testing_support
