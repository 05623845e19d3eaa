#include "background/listener.h"

#include <algorithm>
#include <variant>

#include "util/clock.h"
#include "util/format.h"
#include "util/platform.h"

namespace background {

namespace {

constexpr std::chrono::seconds kFirstPause{1};
constexpr std::chrono::seconds kLongestPause{15};
// A stream open this long starts its pauses again from the first.
constexpr std::chrono::minutes kSteady{1};
// A poll that sees a phase the stream has not told, this long after the
// stream last told one (and after it opened), finds it silent: the client
// publishes a change within milliseconds.
constexpr std::chrono::seconds kSilent{2};
// The ends of champion select kept, for ChampSelectEnded.
constexpr size_t kEndsKept = 8;
// A stream orders an answer and the end of champion select only when its
// last message came at most this long before the answer: in champion select
// the client sends its session several times a second.
constexpr std::chrono::seconds kCurrent{1};

}  // namespace

Listener::Listener(Seams seams) : seams_(std::move(seams)), thread_([this] { run(); }) {}

Listener::~Listener() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    if (stream_ != nullptr) stream_->Close();
  }
  stopped_.notify_all();
  thread_.join();
}

bool Listener::rest(std::chrono::milliseconds pause) {
  std::unique_lock<std::mutex> guard(lock_);
  util::WaitUntil(stopped_, guard, util::ProgramNow() + pause, [this] { return stopping_; });
  return !stopping_;
}

void Listener::run() {
  std::chrono::milliseconds pause = kFirstPause;
  bool refusalLogged = false;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (stopping_) return;
    }
    auto opened = seams_.open();
    // What the handshake took goes back; a refused stream tries again for as
    // long as Ravo runs.
    util::ReleaseFreedMemory();
    if (!opened) {
      if (!refusalLogged) {
        seams_.log(util::Format("the client's event stream cannot be opened (%s): polling goes on, and it is tried "
                                "again from time to time",
                                opened.error().text));
        refusalLogged = true;
      }
    } else {
      refusalLogged = false;
      std::unique_ptr<lolclient::EventStream> stream = std::move(*opened);
      auto since = util::Now();
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_) return;
        stream_ = stream.get();
        openSince_ = since;
        phase_.reset();
        champion_.reset();
        polled_.reset();
        heard_ = since;
        silent_ = false;
      }
      seams_.log("the client's event stream is open");
      // What happened while it was closed was not heard: a poll at once.
      seams_.wake();
      std::string why = hear(*stream);
      {
        std::lock_guard<std::mutex> guard(lock_);
        stream_ = nullptr;
        openSince_.reset();
        if (stopping_) return;
      }
      stream.reset();
      util::ReleaseFreedMemory();
      if (util::Now() - since >= kSteady) pause = kFirstPause;
      seams_.log(util::Format("the client's event stream closed (%s): polling goes on, and it is opened again in %s s",
                              why, std::to_string(std::chrono::duration_cast<std::chrono::seconds>(pause).count())));
    }
    if (!rest(pause)) return;
    pause = std::min<std::chrono::milliseconds>(pause * 2, kLongestPause);
  }
}

std::string Listener::hear(lolclient::EventStream& stream) {
  for (;;) {
    auto next = stream.Next();
    if (!next) return next.error().text;
    if (!*next) {
      std::lock_guard<std::mutex> guard(lock_);
      return silent_ ? "it told nothing of a change a poll saw" : "the client ended it";
    }
    if (take(**next)) seams_.wake();
  }
}

bool Listener::take(const lolclient::ClientEvent& event) {
  std::lock_guard<std::mutex> guard(lock_);
  auto now = util::Now();
  // Any message shows the stream is current.
  heard_ = now;
  bool changed = false;
  if (const auto* phase = std::get_if<lolclient::PhaseChanged>(&event)) {
    told_ = now;
    if (phase->phase != game::Phase_CHAMP_SELECT) ends_.push_back(now);
    changed = phase_ != phase->phase;
    phase_ = phase->phase;
  } else if (const auto* champion = std::get_if<lolclient::ChampionChanged>(&event)) {
    changed = champion_ != champion->champion;
    champion_ = champion->champion;
  } else if (std::holds_alternative<lolclient::ChampSelectOver>(event)) {
    ends_.push_back(now);
    champion_.reset();
  }
  while (ends_.size() > kEndsKept) ends_.pop_front();
  return changed;
}

std::optional<bool> Listener::ChampSelectEnded(std::chrono::steady_clock::time_point from,
                                               std::chrono::steady_clock::time_point to) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!openSince_ || *openSince_ > from || silent_) return std::nullopt;
  // A stream that is silent, or behind (its messages held up), orders
  // nothing: the end of champion select may be among what it has not told.
  if (to - heard_ > kCurrent) return std::nullopt;
  if (polled_ && polledAt_ >= told_ && phase_ != polled_) return std::nullopt;
  return std::any_of(ends_.begin(), ends_.end(), [&](auto at) { return at >= from && at <= to; });
}

void Listener::Polled(game::Phase phase, std::chrono::steady_clock::time_point asked) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!openSince_ || asked < *openSince_ || silent_) return;
  if (!polled_ || asked >= polledAt_) {
    polled_ = phase;
    polledAt_ = asked;
  }
  if (!phase_) {
    // The first poll since the stream opened says where the game stands.
    phase_ = phase;
    told_ = asked;
    return;
  }
  if (phase == *phase_ || asked - told_ < kSilent || asked - *openSince_ < kSilent) return;
  silent_ = true;
  if (stream_ != nullptr) stream_->Close();
}

}  // namespace background
