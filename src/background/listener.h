// The client's event stream, heard on a thread of its own while a watcher
// runs (see lolclient/events.h). A change of the game-flow phase, or of the
// local player's champion in champion select, wakes the watcher at once,
// which then does what a poll does, through the same GameState; the polls
// stay, as the fallback and the check. A stream refused, closed, or found
// silent by a poll is opened again after 1 s, then 2, 4 and 8, up to 15 s
// (never more than once a second); each (re)opening wakes the watcher, since
// what happened meanwhile was not heard. The log says when it opens and
// closes; the player's window says nothing of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "game/game.h"
#include "lolclient/events.h"
#include "util/error.h"

namespace background {

class Listener {
 public:
  struct Seams {
    // Opens the stream (with the watcher's client handle).
    std::function<util::Result<std::unique_ptr<lolclient::EventStream>>()> open;
    // Wakes the watcher.
    std::function<void()> wake;
    // Writes a line to the log.
    std::function<void(const std::string&)> log;
  };

  explicit Listener(Seams seams);
  // Closes the stream and ends the thread.
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Whether champion select ended between `from` and `to` (real time), as
  // the stream tells it; nothing when the stream cannot tell: it was not
  // open all that time, or it is not current at `to` (its last message came
  // more than a second before, or a poll begun after it last told a phase
  // saw another: its messages are late or lost).
  std::optional<bool> ChampSelectEnded(std::chrono::steady_clock::time_point from,
                                       std::chrono::steady_clock::time_point to);
  // A poll begun at `asked` (real time) saw `phase`. A stream that has been
  // open for a while and never told that phase missed it: it is silent, and
  // is opened again.
  void Polled(game::Phase phase, std::chrono::steady_clock::time_point asked);

 private:
  void run();
  // Reads the open stream until it ends; why it ended, for the log.
  std::string hear(lolclient::EventStream& stream);
  // Keeps what `event` tells; whether the watcher should look.
  bool take(const lolclient::ClientEvent& event);
  // Waits the program's `pause`, unless the listener stops first; false when
  // it stops.
  bool rest(std::chrono::milliseconds pause);

  Seams seams_;
  std::mutex lock_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  lolclient::EventStream* stream_ = nullptr;  // the open stream, for Close
  std::optional<std::chrono::steady_clock::time_point> openSince_;
  std::optional<game::Phase> phase_;  // as the stream (or the first poll since it opened) told it
  std::chrono::steady_clock::time_point told_{};  // when the stream last told a phase
  std::chrono::steady_clock::time_point heard_{};  // when its last message came
  std::optional<game::Phase> polled_;             // what the last poll saw,
  std::chrono::steady_clock::time_point polledAt_{};  // and when it began
  std::optional<int64_t> champion_;
  std::deque<std::chrono::steady_clock::time_point> ends_;  // of champion select, as told
  bool silent_ = false;
  std::thread thread_;
};

}  // namespace background
