#include "background/listener.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "util/clock.h"

namespace {

using std::chrono::seconds;

// A stream whose messages the test sends, one at a time.
class Messages {
 public:
  void Send(std::string message) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      queue_.push_back(std::move(message));
    }
    changed_.notify_all();
  }
  // Waits until the listener has taken every message sent.
  void Taken() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return queue_.empty() && waiting_; });
  }
  bool Closed() {
    std::lock_guard<std::mutex> guard(lock_);
    return closed_;
  }

  class Stream final : public util::ws::Stream {
   public:
    explicit Stream(Messages& messages) : messages_(messages) {}
    util::Result<std::optional<std::string>> Next() override {
      std::unique_lock<std::mutex> guard(messages_.lock_);
      messages_.waiting_ = true;
      messages_.changed_.notify_all();
      messages_.changed_.wait(guard, [this] { return !messages_.queue_.empty() || messages_.closed_; });
      messages_.waiting_ = false;
      if (messages_.closed_) return std::nullopt;
      std::string next = std::move(messages_.queue_.front());
      messages_.queue_.pop_front();
      return next;
    }
    util::Result<void> Send(std::string_view /*text*/) override { return {}; }
    void Close() override {
      {
        std::lock_guard<std::mutex> guard(messages_.lock_);
        messages_.closed_ = true;
      }
      messages_.changed_.notify_all();
    }

   private:
    Messages& messages_;
  };

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  bool waiting_ = false;
  bool closed_ = false;
};

std::string Phase(const std::string& phase) {
  return R"([8,"OnJsonApiEvent_lol-gameflow_v1_gameflow-phase",{"data":")" + phase +
         R"(","eventType":"Update","uri":"/lol-gameflow/v1/gameflow-phase"}])";
}
std::string Champion(int number) {
  return R"([8,"OnJsonApiEvent_lol-champ-select_v1_session",{"data":{"localPlayerCellId":0,"myTeam":[{"cellId":0,)"
         R"("championId":)" +
         std::to_string(number) + R"(}]},"eventType":"Update","uri":"/lol-champ-select/v1/session"}])";
}

TEST(Listener, WakesTheWatcherOnlyForAChangeAndOrdersTheEndOfChampionSelect) {
  Messages messages;
  std::mutex lock;
  int wakes = 0;
  std::vector<std::string> log;
  background::Listener::Seams seams;
  seams.open = [&]() -> util::Result<std::unique_ptr<util::ws::Stream>> {
    return std::make_unique<Messages::Stream>(messages);
  };
  seams.wake = [&] {
    std::lock_guard<std::mutex> guard(lock);
    ++wakes;
  };
  seams.log = [&](const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    log.push_back(line);
  };
  auto before = util::Now();
  background::Listener listener(seams);
  auto wakesNow = [&] {
    messages.Taken();
    std::lock_guard<std::mutex> guard(lock);
    return wakes;
  };
  // Opened: one poll at once.
  EXPECT_EQ(wakesNow(), 1);
  EXPECT_EQ(listener.ChampSelectEnded(before, util::Now()), std::nullopt);
  auto opened = util::Now();

  struct Step {
    std::string message;
    int wakes;  // in all, after it
  };
  const Step steps[] = {
      {Phase("ChampSelect"), 2},
      {Champion(0), 3},
      // The session again, several times a second: nothing new.
      {Champion(0), 3},
      {Champion(157), 4},
      {Champion(157), 4},
      {R"([0,"x",1,"y"])", 4},
      {Phase("ChampSelect"), 4},
  };
  for (const Step& step : steps) {
    messages.Send(step.message);
    EXPECT_EQ(wakesNow(), step.wakes) << step.message;
  }
  auto stillSelecting = util::Now();
  EXPECT_EQ(listener.ChampSelectEnded(opened, stillSelecting), false);
  messages.Send(Phase("InProgress"));
  EXPECT_EQ(wakesNow(), 5);
  EXPECT_EQ(listener.ChampSelectEnded(opened, util::Now()), true);
  EXPECT_EQ(listener.ChampSelectEnded(opened, stillSelecting), false);
  // An answer that came more than a second after the stream's last message:
  // the stream may be behind, and orders nothing.
  EXPECT_EQ(listener.ChampSelectEnded(opened, util::Now() + seconds(2)), std::nullopt);

  // A poll begun after the stream last told a phase sees another: the
  // stream is behind until it tells that phase.
  messages.Send(Phase("ChampSelect"));
  EXPECT_EQ(wakesNow(), 6);
  listener.Polled(game::Phase_IN_PROGRESS, util::Now());
  EXPECT_EQ(listener.ChampSelectEnded(opened, util::Now()), std::nullopt);
  messages.Send(Phase("InProgress"));
  EXPECT_EQ(wakesNow(), 7);
  EXPECT_EQ(listener.ChampSelectEnded(opened, util::Now()), true);

  // A poll that sees what the stream never told, long after it last told
  // anything, finds it silent: it is closed, to be opened again.
  listener.Polled(game::Phase_IN_PROGRESS, util::Now() + seconds(5));
  EXPECT_FALSE(messages.Closed());
  listener.Polled(game::Phase_LOBBY, util::Now() + seconds(1));
  EXPECT_FALSE(messages.Closed());
  listener.Polled(game::Phase_LOBBY, util::Now() + seconds(5));
  EXPECT_TRUE(messages.Closed());
}

}  // namespace
