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

// A stream whose events the test sends, one at a time.
class Messages {
 public:
  void Send(lolclient::ClientEvent message) {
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

  class Stream final : public lolclient::EventStream {
   public:
    explicit Stream(Messages& messages) : messages_(messages) {}
    util::Result<std::optional<lolclient::ClientEvent>> Next() override {
      std::unique_lock<std::mutex> guard(messages_.lock_);
      messages_.waiting_ = true;
      messages_.changed_.notify_all();
      messages_.changed_.wait(guard, [this] { return !messages_.queue_.empty() || messages_.closed_; });
      messages_.waiting_ = false;
      if (messages_.closed_) return std::nullopt;
      lolclient::ClientEvent next = messages_.queue_.front();
      messages_.queue_.pop_front();
      return next;
    }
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
  std::deque<lolclient::ClientEvent> queue_;
  bool waiting_ = false;
  bool closed_ = false;
};

lolclient::ClientEvent Phase(game::Phase phase) { return lolclient::PhaseChanged{phase}; }
lolclient::ClientEvent Champion(int number) { return lolclient::ChampionChanged{number}; }

TEST(Listener, WakesTheWatcherOnlyForAChangeAndOrdersTheEndOfChampionSelect) {
  Messages messages;
  std::mutex lock;
  int wakes = 0;
  std::vector<std::string> log;
  background::Listener::Seams seams;
  seams.open = [&]() -> util::Result<std::unique_ptr<lolclient::EventStream>> {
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
    lolclient::ClientEvent event;
    int wakes;  // in all, after it
  };
  const Step steps[] = {
      {Phase(game::Phase_CHAMP_SELECT), 2},
      {Champion(0), 3},
      // The session again, several times a second: nothing new.
      {Champion(0), 3},
      {Champion(157), 4},
      {Champion(157), 4},
      {lolclient::OtherMessage{}, 4},
      {Phase(game::Phase_CHAMP_SELECT), 4},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    messages.Send(steps[i].event);
    EXPECT_EQ(wakesNow(), steps[i].wakes) << "step " << i;
  }
  auto stillSelecting = util::Now();
  EXPECT_EQ(listener.ChampSelectEnded(opened, stillSelecting), false);
  messages.Send(Phase(game::Phase_IN_PROGRESS));
  EXPECT_EQ(wakesNow(), 5);
  EXPECT_EQ(listener.ChampSelectEnded(opened, util::Now()), true);
  EXPECT_EQ(listener.ChampSelectEnded(opened, stillSelecting), false);
  // An answer that came more than a second after the stream's last message:
  // the stream may be behind, and orders nothing.
  EXPECT_EQ(listener.ChampSelectEnded(opened, util::Now() + seconds(2)), std::nullopt);

  // A poll begun after the stream last told a phase sees another: the
  // stream is behind until it tells that phase.
  messages.Send(Phase(game::Phase_CHAMP_SELECT));
  EXPECT_EQ(wakesNow(), 6);
  listener.Polled(game::Phase_IN_PROGRESS, util::Now());
  EXPECT_EQ(listener.ChampSelectEnded(opened, util::Now()), std::nullopt);
  messages.Send(Phase(game::Phase_IN_PROGRESS));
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
