/*
 * Takes the server's address and credentials from its first line, a JSON object, and sends it
 * control requests with basic authentication. Connect must come before Control, as it makes the
 * HTTP client and fills in the port and token.
 */
#include "sim_client.h"

#include <gtest/gtest.h>
#include "json/json.h"

namespace testing_support {

void SimClient::Connect(const std::string& firstLine) {
  json::Value info = json::Parse(firstLine).value_or(json::Value());
  if (const json::Object* object = info.AsObject()) {
    port_ = std::to_string(static_cast<long>(*object->at("port").AsNumber()));
    token_ = *object->at("token").AsString();
    ca_ = *object->at("ca").AsString();
    pid_ = static_cast<int>(*object->at("pid").AsNumber());
  } else {
    ADD_FAILURE() << "the simulated client said: " << firstLine;
  }
  util::http::Options options;
  options.verifyPeer = false;
  options.useProxy = false;
  http_ = util::http::NewClient(options);
}

std::string SimClient::Control(const std::string& method, const std::string& path, const std::string& body) {
  util::http::Request request{method, url() + "sim/" + path, {}, std::nullopt, std::nullopt};
  request.headers.emplace_back("Authorization", "Basic " + [this] {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string in = "riot:" + token_, out;
    // Base64: `bits` is the number of unread bits less 6, so zero or more means a character is
    // ready. Three bytes give four characters and bring it back to -6; anything above that at the
    // end is a remainder to pad.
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
  // Requests other than GET carry a body even when it is empty.
  if (!body.empty() || method != "GET") request.body = body;
  auto response = http_->Do(request);
  EXPECT_TRUE(response) << (response ? "" : response.error().text);
  return response ? response->body : "";
}

}  // namespace testing_support
