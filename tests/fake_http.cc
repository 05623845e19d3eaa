/*
 * Answers HTTP requests from tables keyed by method and path, and keeps a record of each request.
 * Tests fill the tables with Always and Then, give the code under test a client from Share, and
 * read the record with Requests. One mutex guards tables and record, so requests may come from
 * other threads.
 */
#include "fake_http.h"

#include "util/format.h"

namespace testing_support {

void FakeHttp::Always(const std::string& method, const std::string& path, Answer answer) {
  std::lock_guard<std::mutex> guard(lock_);
  // Replaces an earlier standing answer for the same key, so a test can override one set by the
  // constructor.
  standing_[{method, path}] = std::move(answer);
}

void FakeHttp::Then(const std::string& method, const std::string& path, std::vector<Answer> answers) {
  std::lock_guard<std::mutex> guard(lock_);
  auto& queue = queued_[{method, path}];
  // Appends, so a second call adds to the answers still waiting.
  queue.insert(queue.end(), answers.begin(), answers.end());
}

std::string FakeHttp::PathOf(const std::string& url) {
  size_t scheme = url.find("://");
  size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return slash == std::string::npos ? "/" : url.substr(slash);
}

util::Result<util::http::Response> FakeHttp::Do(const util::http::Request& request) {
  std::lock_guard<std::mutex> guard(lock_);
  // Recorded before an answer is looked up, so failed requests show up in Requests too.
  requests_.push_back(request);
  std::pair<std::string, std::string> key{request.method, PathOf(request.url)};
  Answer answer;
  // A used-up queue stays in the map, so its emptiness is checked before falling back to the
  // standing answer.
  if (auto queue = queued_.find(key); queue != queued_.end() && !queue->second.empty()) {
    answer = queue->second.front();
    queue->second.pop_front();
  } else if (auto standing = standing_.find(key); standing != standing_.end()) {
    answer = standing->second;
  } else {
    answer.failure = "no answer set";
  }
  if (!answer.failure.empty()) {
    return util::Fail(util::Format("%s %s: %s", request.method, request.url, answer.failure));
  }
  std::string statusText = std::to_string(answer.status);
  if (!answer.reason.empty()) statusText += " " + answer.reason;
  return util::http::Response{answer.status, statusText, answer.body};
}

std::unique_ptr<util::http::Client> FakeHttp::Share(std::shared_ptr<FakeHttp> fake) {
  // Each handle shares ownership of the fake, so destroying one leaves the fake and its record to
  // the test.
  class Forward : public util::http::Client {
   public:
    explicit Forward(std::shared_ptr<FakeHttp> to) : to_(std::move(to)) {}
    util::Result<util::http::Response> Do(const util::http::Request& request) override { return to_->Do(request); }

   private:
    std::shared_ptr<FakeHttp> to_;
  };
  return std::make_unique<Forward>(std::move(fake));
}

std::vector<util::http::Request> FakeHttp::Requests() const {
  // The copy is made under the lock, so the caller's list does not change as more requests arrive.
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

std::vector<util::http::Request> FakeHttp::Requests(const std::string& method, const std::string& path) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<util::http::Request> found;
  for (const auto& request : requests_) {
    if (request.method == method && PathOf(request.url) == path) found.push_back(request);
  }
  return found;
}

}  // namespace testing_support
