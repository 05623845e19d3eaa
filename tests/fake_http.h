// An HTTP client in memory, for tests of what the program decides: answers
// are set per method and path (queued ones first, then a standing one), and
// every request is recorded.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "util/http.h"

namespace testing_support {

// Where a handle over a FakeHttp sends its requests, and the paths of the
// client's local interface that tests answer.
inline constexpr const char* kFakeClientURL = "https://127.0.0.1:1/";
inline constexpr const char* kSettings = "/lol-game-settings/v1/input-settings";
inline constexpr const char* kSession = "/lol-gameflow/v1/session";
inline constexpr const char* kChampion = "/lol-champ-select/v1/current-champion";
inline constexpr const char* kSummary = "/lol-game-data/assets/v1/champion-summary.json";

inline constexpr const char* kSettingsReady = "/lol-game-settings/v1/ready";

class FakeHttp : public util::http::Client {
 public:
  // A client that has loaded the player's settings: "ready" answers true
  // unless a test says otherwise.
  FakeHttp() { Always("GET", kSettingsReady, {200, "true"}); }

  // An answer, or a transport failure when `failure` is set.
  struct Answer {
    Answer() = default;
    Answer(int code, std::string text, std::string failed = "", std::string phrase = "")
        : status(code), body(std::move(text)), failure(std::move(failed)), reason(std::move(phrase)) {}
    int status = 200;
    std::string body;
    std::string failure;
    std::string reason;  // the status line's reason phrase, if any
  };

  // The answer to every request of `method` on `path` (the URL less its
  // scheme, host and port, "/lol-gameflow/v1/session").
  void Always(const std::string& method, const std::string& path, Answer answer);
  // Answers given once each, in order, before the standing one.
  void Then(const std::string& method, const std::string& path, std::vector<Answer> answers);

  util::Result<util::http::Response> Do(const util::http::Request& request) override;

  // A client for a handle that forwards to `fake`, which outlives the handle.
  static std::unique_ptr<util::http::Client> Share(std::shared_ptr<FakeHttp> fake);

  std::vector<util::http::Request> Requests() const;
  std::vector<util::http::Request> Requests(const std::string& method, const std::string& path) const;

 private:
  static std::string PathOf(const std::string& url);

  mutable std::mutex lock_;
  std::map<std::pair<std::string, std::string>, Answer> standing_;
  std::map<std::pair<std::string, std::string>, std::deque<Answer>> queued_;
  std::vector<util::http::Request> requests_;
};

}  // namespace testing_support
