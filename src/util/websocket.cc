/*
 * Gathers one message at a time: Begin resets the state, Add counts and keeps bytes while a
 * message is open, and End closes it and hands the text over.
 */
#include "util/websocket.h"


namespace util::ws {

void Assembler::Begin(bool text) {
  message_.clear();
  length_ = 0;
  text_ = text;
  open_ = true;
}

void Assembler::Add(std::string_view bytes) {
  if (!open_) return;
  length_ += bytes.size();
  // Past the bound nothing more is kept; the length still counts.
  if (text_ && length_ <= maxBytes_) message_.append(bytes);
}

std::optional<std::string> Assembler::End(const std::function<void(size_t)>& dropped) {
  if (!open_) return std::nullopt;
  open_ = false;
  if (!text_) return std::nullopt;
  if (length_ > maxBytes_) {
    message_.clear();
    // clear alone may keep the large buffer allocated.
    message_.shrink_to_fit();
    if (dropped) dropped(length_);
    return std::nullopt;
  }
  std::string whole = std::move(message_);
  message_.clear();
  return whole;
}

}  // namespace util::ws
