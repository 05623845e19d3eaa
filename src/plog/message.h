// What Ravo tells the player: a message of one kind, in the player's words,
// with the technical reason beside it for the log. A face (the console, a
// window) shows the words; the log keeps both (see plog::Tell).
#pragma once

#include <functional>
#include <string_view>
#include <string>

#include "util/error.h"

namespace plog {

enum class Kind {
  kAnswer,       // a line of the answer to what the player typed: shown, not logged
  kNote,         // what Ravo does or waits for
  kDone,         // done as the player wanted
  kNeedsPlayer,  // the player has something to do, or loses something
  kProblem,      // something is wrong that the player should know
};

struct Message {
  Kind kind = Kind::kNote;
  std::string words;   // for the player: no path, request or parser text
  std::string detail;  // the technical reason, for the log only; empty for none
  // Where Ravo stands now, in a few words, for a face that shows it apart
  // ("Ahri's set is in the client"); empty when this message does not say.
  std::string status = {};
};

// Shows a message to the player. Called on the thread that tells it.
using Face = std::function<void(const Message&)>;

// From now on messages are shown by `face`; an empty one brings back the
// console's: a line on standard output, wrapped at a terminal.
void SetFace(Face face);

// Why `error` happened, for a sentence of the player's: its plain reason, or
// where to read the technical one ("type log to see why").
inline std::string Why(const util::Error& error) {
  return error.plain.empty() ? std::string("type log to see why") : error.plain;
}

}  // namespace plog
