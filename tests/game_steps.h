// For the tables of a game's life: events told at a time in program seconds,
// and the actions they make happen, as text.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "background/game_events.h"
#include "json/json.h"

namespace game_steps {

// A set whose first spell key is `cast1` ("[y]").
inline keybindings::KeyBindings Set(const std::string& cast1) {
  keybindings::KeyBindings record;
  EXPECT_TRUE(json::DecodeWhole("{\"GameEvents\":{\"evtCastSpell1\":\"" + cast1 + "\"}}", record));
  return record;
}

// The answers of the after-game save #`save`.
inline background::Event Read(uint64_t save, const std::string& cast1) {
  return background::AfterGameRead{save, Set(cast1)};
}
inline background::Event ReadFailed(uint64_t save) {
  util::Error error{"the client answered 503"};
  error.status = 503;
  error.plain = "the client answered 503 Service Unavailable";
  error.statusText = "503 Service Unavailable";
  return background::AfterGameRead{save, std::unexpected(error)};
}
inline background::Event Wrote(uint64_t save, uint64_t generation = 0) {
  return background::Written{save, {}, generation, false};
}
inline background::Event WriteFailed(uint64_t save, uint64_t generation = 0) {
  return background::Written{
      save, util::Fail("write /x/yasuo.json: No space left on device", "No space left on device"), generation, false};
}
inline background::Event Superseded(uint64_t save, uint64_t generation) {
  return background::Written{save, util::Fail("unable to store Yasuo's set: it was stored anew meanwhile, and that "
                                              "newer set stays",
                                              "it was stored anew meanwhile, and that newer set stays"),
                             generation, false};
}
inline background::Event Quit(int64_t deadlineSeconds) { return background::Quit{std::chrono::seconds(deadlineSeconds)}; }

const std::string kSaved = "tell: Saved keybindings for Yasuo\n";
const std::string kFinishing =
    "tell: Storing the bindings Yasuo ended the game with before closing... (Ctrl-C again closes Ravo at once)";
const std::string kReadGivenUp =
    "log: the after-game read of Yasuo was not answered within 3 s of the next lock-in, so its answer will not be "
    "stored";
const std::string kYasuoGone =
    "tell: The key bindings Yasuo ended this game with were not stored: the client did not answer their read within "
    "3 s of Zed's lock-in, and Zed's set is sent now, so they are gone from the client (change them again in "
    "Yasuo's next game, and they are stored after it).";
const std::string kReadLate =
    "log: the after-game read of Yasuo was answered after the next update went out, so its answer was not stored";
// The log line of an after-game read of Yasuo's that failed, and when it is
// tried again.
inline std::string ReadFailedLog(const std::string& tryingAgainIn = "") {
  return "log: failed to get after-game keybindings for Yasuo: the client answered 503" +
         (tryingAgainIn.empty() ? std::string() : " (trying again in " + tryingAgainIn + ")") + "\n";
}

// What is to be done, as text: "send Yasuo [y]", "read #1 Yasuo at 15s",
// "store #1 Yasuo [x] at 20s if 3", "tell: ...", "log: ...".
inline std::string Text(const background::Action& action) {
  auto at = [](util::ProgramTime time) {
    return time.count() % 1000 == 0 ? std::to_string(time.count() / 1000) + "s" : std::to_string(time.count()) + "ms";
  };
  if (std::holds_alternative<background::AwaitRead>(action)) return "await the read";
  if (std::holds_alternative<background::LookAgain>(action)) return "look again";
  if (const auto* read = std::get_if<background::ReadSets>(&action)) return "read the sets of " + read->champion;
  if (const auto* make = std::get_if<background::MakeDefault>(&action)) return "make the default for " + make->champion;
  if (const auto* send = std::get_if<background::SendSet>(&action)) {
    return "send " + send->champion + " " + send->bindings.GameEvents.Cast1.text();
  }
  if (const auto* read = std::get_if<background::ReadBindings>(&action)) {
    return "read #" + std::to_string(read->save) + " " + read->champion + " at " + at(read->at);
  }
  if (const auto* store = std::get_if<background::StoreBindings>(&action)) {
    std::string text = "store #" + std::to_string(store->save) + " " + store->champion + " " +
                       store->bindings.GameEvents.Cast1.text() + " at " + at(store->at);
    if (store->onlyIfGeneration) text += " if " + std::to_string(*store->onlyIfGeneration);
    return text;
  }
  if (const auto* tell = std::get_if<background::Tell>(&action)) return "tell: " + tell->sentence;
  return "log: " + std::get<background::Log>(action).line;
}

// Steps in turn.
template <typename Step>
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Hands the steps (each an input `event` at a time `at` in program seconds,
// and what it `says`) over in turn to a new `Machine`, whose On(input, now)
// gives the actions, and checks what each makes happen.
template <typename Machine, typename Step>
void Play(const std::vector<Step>& steps) {
  Machine machine;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    std::vector<std::string> said;
    for (const auto& action : machine.On(step.event, std::chrono::milliseconds(static_cast<int64_t>(step.at * 1000)))) {
      said.push_back(Text(action));
    }
    EXPECT_EQ(said, step.says) << "step " << i + 1 << " at " << step.at << " s";
  }
}

}  // namespace game_steps
