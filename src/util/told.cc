/*
 * Keeps the last value said for each topic, under one lock, so that looking a topic up and marking
 * it are a single step and two threads cannot both be first.
 */
#include "util/told.h"

namespace util {

bool Told::First(std::string_view topic, std::string_view value) {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = said_.find(topic);
  // Only the latest value counts: "a", "b", "a" are all said.
  if (found != said_.end() && found->second == value) return false;
  if (found == said_.end()) {
    said_.emplace(std::string(topic), std::string(value));
  } else {
    found->second.assign(value);
  }
  return true;
}

bool Told::Said(std::string_view topic) const {
  std::lock_guard<std::mutex> guard(lock_);
  return said_.find(topic) != said_.end();
}

bool Told::Clear(std::string_view topic) {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = said_.find(topic);
  if (found == said_.end()) return false;
  said_.erase(found);
  return true;
}

}  // namespace util
