/*
 * Turns the text messages of the client's WebSocket into typed events. Follow sends one
 * subscription per topic, then hands the stream to WampEvents, whose Next takes one message at a
 * time and passes it to ParseEvent. ParseEvent checks the frame, chooses by the resource's path
 * and answers OtherMessage for whatever it cannot use, so an odd message does not end the stream.
 */
#include "lolclient/events.h"

#include <cmath>
#include <string>
#include <utility>

#include "json/json.h"

namespace lolclient {

namespace {

// A topic is "OnJsonApiEvent_" and the resource's path without its first
// "/", each "/" made "_".
constexpr std::string_view kPhaseTopic = "OnJsonApiEvent_lol-gameflow_v1_gameflow-phase";
constexpr std::string_view kSessionTopic = "OnJsonApiEvent_lol-champ-select_v1_session";
constexpr std::string_view kPhaseUri = "/lol-gameflow/v1/gameflow-phase";
constexpr std::string_view kSessionUri = "/lol-champ-select/v1/session";
// WAMP 1.0's message types: subscribe, and an event.
constexpr int kSubscribe = 5;
constexpr int kEvent = 8;

// Gives null for a missing name, which wholeNumber accepts, so lookups can be chained. The pointer
// leads into `object` and lasts no longer than it.
const json::Value* member(const json::Object& object, std::string_view name) {
  auto found = object.find(name);
  return found == object.end() ? nullptr : &found->second;
}

// A whole number, as the client writes its ids.
std::optional<int64_t> wholeNumber(const json::Value* value) {
  const double* number = value ? value->AsNumber() : nullptr;
  // 2.5 fails the trunc test, and so does NaN, which equals nothing; infinity fails the bound. The
  // bound lies just under 2^53, up to which a double holds whole numbers exactly, and keeps the
  // cast within int64_t.
  if (number == nullptr || std::trunc(*number) != *number || std::fabs(*number) > 9.0e15) return std::nullopt;
  return static_cast<int64_t>(*number);
}

// The champion of the local player: the entry of myTeam whose cellId is the
// session's localPlayerCellId.
std::optional<int64_t> championOf(const json::Object& session) {
  std::optional<int64_t> cell = wholeNumber(member(session, "localPlayerCellId"));
  const json::Value* team = member(session, "myTeam");
  const json::Array* players = team ? team->AsArray() : nullptr;
  // An empty cell must stop here: two empty optionals compare equal, so it would match the first
  // entry without a cellId.
  if (!cell || players == nullptr) return std::nullopt;
  for (const json::Value& player : *players) {
    const json::Object* entry = player.AsObject();
    if (entry == nullptr || wholeNumber(member(*entry, "cellId")) != cell) continue;
    // The player was found, so a missing championId means none yet (0), not an unknown player.
    return wholeNumber(member(*entry, "championId")).value_or(0);
  }
  return std::nullopt;
}

class WampEvents final : public EventStream {
 public:
  explicit WampEvents(std::unique_ptr<util::ws::Stream> stream) : stream_(std::move(stream)) {}
  util::Result<std::optional<ClientEvent>> Next() override {
    RAVO_TRY_ASSIGN(std::optional<std::string> message, stream_->Next());
    // The end of the stream is a successful, empty result; a broken connection has already
    // returned its error above.
    if (!message) return std::nullopt;
    return ParseEvent(*message);
  }
  void Close() override { stream_->Close(); }

 private:
  std::unique_ptr<util::ws::Stream> stream_;
};

}  // namespace

ClientEvent ParseEvent(std::string_view message) {
  auto parsed = json::Parse(message);
  if (!parsed) return OtherMessage{};
  const json::Array* frame = parsed->AsArray();
  // A first element that is no whole number gives an empty optional, which differs from kEvent and
  // is turned away too.
  if (frame == nullptr || frame->size() != 3 || wholeNumber(&(*frame)[0]) != kEvent) return OtherMessage{};
  const json::Object* payload = (*frame)[2].AsObject();
  if (payload == nullptr) return OtherMessage{};
  const json::Value* uri = member(*payload, "uri");
  const json::Value* type = member(*payload, "eventType");
  const json::Value* data = member(*payload, "data");
  // `data` is null here only when the member is missing; a JSON null is a value and goes on.
  if (uri == nullptr || uri->AsString() == nullptr || data == nullptr) return OtherMessage{};
  bool deleted = type != nullptr && type->AsString() != nullptr && *type->AsString() == "Delete";
  if (*uri->AsString() == kPhaseUri) {
    if (data->AsString() == nullptr) return OtherMessage{};
    return PhaseChanged{game::PhaseNamed(*data->AsString())};
  }
  if (*uri->AsString() == kSessionUri) {
    // Tested before the object check, which would otherwise make OtherMessage of a null session.
    if (deleted || data->IsNull()) return ChampSelectOver{};
    const json::Object* session = data->AsObject();
    if (session == nullptr) return OtherMessage{};
    std::optional<int64_t> champion = championOf(*session);
    if (!champion) return OtherMessage{};
    return ChampionChanged{*champion};
  }
  return OtherMessage{};
}

util::Result<std::unique_ptr<EventStream>> Follow(std::unique_ptr<util::ws::Stream> stream) {
  for (std::string_view topic : {kPhaseTopic, kSessionTopic}) {
    // A failed send returns at once, and the stream owned here is destroyed with it.
    RAVO_TRY(stream->Send("[" + std::to_string(kSubscribe) + ",\"" + std::string(topic) + "\"]"));
  }
  return std::make_unique<WampEvents>(std::move(stream));
}

}  // namespace lolclient
