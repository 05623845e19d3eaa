/*
 * Speaks to the League client's local HTTP interface: reads and patches the key bindings, reads
 * the game session, the locked champion and the champion summary, and opens the event stream. The
 * HTTP requests go through perform, which adds the credentials and fails only when no answer came;
 * judging the status is left to its callers. Reading and patching the bindings wait first for the
 * player's settings, and settingsLoaded_ keeps that outcome for later calls. Errors carry the
 * status or a no-answer mark, from which ClientGone tells whether the client is still there.
 */
#include "lolclient/lolclient.h"

#include "util/base64.h"
#include "util/format.h"
#include "util/unicode.h"

namespace lolclient {

namespace {

// perform appends these paths to url_ as they are and adds no slash between, so none of them
// starts with one.
constexpr std::string_view kInputSettings = "lol-game-settings/v1/input-settings";
constexpr std::string_view kSettingsReady = "lol-game-settings/v1/ready";
// How often the client is asked whether the player's settings are loaded.
constexpr std::chrono::milliseconds kSettingsPoll{500};
constexpr std::string_view kSession = "lol-gameflow/v1/session";
constexpr std::string_view kCurrentChampion = "lol-champ-select/v1/current-champion";
constexpr std::string_view kChampionSummary = "lol-game-data/assets/v1/champion-summary.json";

// The client answers 401 or 403 to a token it did not give: the client Ravo
// found is gone, and another (maybe on the same port) has taken its place.
bool refusesToken(int status) { return status == 401 || status == 403; }
bool successful(int status) { return status >= 200 && status <= 299; }
// The looser of the two tests getJson is given: a 404 passes and its body goes to the decoder,
// where `successful` would make it an error first.
bool notRefusingToken(int status) { return !refusesToken(status); }

// What makes an input-settings answer one: its GameEvents object. An error
// object of the client has none.
struct InputSettingsShape {
  // A json::Value takes any JSON type, so the decoding succeeds and GetKeyBindings can check for
  // an object itself.
  json::Value GameEvents;
  static const json::Fields<InputSettingsShape>& JsonFields() {
    static const json::Fields<InputSettingsShape> fields{
        json::Field<&InputSettingsShape::GameEvents>("GameEvents")};
    return fields;
  }
};

}  // namespace

const json::Fields<SummaryEntry>& SummaryEntry::JsonFields() {
  using Names = datadragon::LocalNames;
  // The type of &Names::name mentions LocalNames, not SummaryEntry, so the second template
  // argument has to name the record.
  static const json::Fields<SummaryEntry> fields{
      json::Field<&SummaryEntry::Id>("id"), json::Field<&Names::name, SummaryEntry>("name"),
      json::Field<&Names::description, SummaryEntry>("description"),
      json::Field<&Names::alias, SummaryEntry>("alias")};
  return fields;
}

// True when no answer came, or when the answer was 401 or 403. Another error status, such as 500,
// still shows a client that knows the token.
bool ClientGone(const util::Error& error) { return error.noAnswer || refusesToken(error.status); }

util::http::Options LocalClientOptions() {
  util::http::Options options;
  // The client presents a certificate signed by its maker's own authority,
  // which no system store holds; the handle only ever talks to loopback.
  options.verifyPeer = false;
  // The client listens on this machine's loopback address, which a proxy elsewhere could not
  // reach.
  options.useProxy = false;
  options.http11Only = true;
  options.connectTimeout = std::chrono::seconds(10);
  options.totalTimeout = std::chrono::seconds(30);
  // The client's largest answer, its input settings, is about 10 kB.
  options.maxBodyBytes = size_t{4} << 20;
  return options;
}

// `clientURL` is a format text into which the port is put; the result is the base of each
// request's URL.
std::shared_ptr<LoLClient> NewLoLClient(std::string_view authToken, std::string_view clientURL,
                                        std::string_view port, SettingsWait wait) {
  return std::make_shared<LoLClient>(util::http::NewClient(LocalClientOptions()), std::string(authToken),
                                     util::Format(clientURL, port), std::move(wait));
}

// Asks every kSettingsPoll until the client says true or answers 404, or until kSettingsWait has
// passed. The clock, the pause and the notices come from wait_, so a caller can replace them.
util::Result<void> LoLClient::WaitForSettings() {
  if (settingsLoaded_) return {};
  // No decoding text is needed: an answer that cannot be read is one more reason to ask again, not
  // an error.
  const Messages messages{"unable to learn whether the League client has loaded your settings: %s", nullptr};
  util::ProgramTime started = wait_.now();
  bool said = false;
  bool oddSaid = false;
  for (;;) {
    RAVO_TRY_ASSIGN(auto answer, perform("GET", kSettingsReady, std::nullopt, messages));
    // Asking again with the same token would not help, so a refusal ends the wait at once.
    if (refusesToken(answer.status)) return std::unexpected(answered("GET", kSettingsReady, messages, answer));
    // Only a boolean from a successful answer says anything; true alone is
    // "loaded".
    std::optional<bool> ready;
    // Three states: true, false, and empty for an answer that says nothing. A 500 whose body is
    // "true" stays empty.
    if (bool value = false; successful(answer.status) && json::DecodeWhole(answer.body, value)) ready = value;
    if (answer.status == 404 || ready == true) {
      settingsLoaded_ = true;
      if (wait_.loaded) wait_.loaded();
      return {};
    }
    // Reported once per call, however many odd answers come. A plain false is an expected answer
    // and is not reported.
    if (!ready && !oddSaid && wait_.odd) {
      wait_.odd(util::Format("%s %s", answer.statusText, util::unicode::Shorten(answer.body)));
      oddSaid = true;
    }
    util::ProgramTime waited = wait_.now() - started;
    // Checked after the request, so the client is asked at least once, and an answer of "loaded"
    // wins even if it comes late.
    if (waited >= kSettingsWait) {
      std::string within = std::to_string(kSettingsWait.count());
      return util::Fail(util::Format("the League client has not loaded your settings (it did not within %s s)", within),
                        util::Format("the League client did not load your settings within %s s", within));
    }
    // Follows the time limit check, so the round that gives up does not also announce a slow
    // start.
    if (!said && waited >= kSettingsWaitSaid && wait_.slow) {
      wait_.slow();
      said = true;
    }
    wait_.sleep(kSettingsPoll);
  }
}

std::string LoLClient::buildAuthorizationToken() const {
  // HTTP Basic credentials: the user name "riot" and the token as password, joined by a colon and
  // then encoded.
  return "Basic " + util::Base64Encode("riot:" + authToken_);
}

void LoLClient::setAuthorizationHeader(util::http::Request& request) const {
  request.headers.emplace_back("Authorization", buildAuthorizationToken());
}

// An answer of any status is a success here; only a request that got none becomes an error.
util::Result<util::http::Response> LoLClient::perform(std::string_view method, std::string_view path,
                                                      std::optional<std::string> body, const Messages& messages,
                                                      std::optional<std::chrono::milliseconds> within) {
  util::http::Request request{std::string(method), url_ + std::string(path), {}, std::move(body), within};
  setAuthorizationHeader(request);
  auto response = http_->Do(request);
  if (!response) {
    util::Error error = util::Wrap(messages.performing, response.error()).error();
    // This mark, not the message text, is what ClientGone looks at.
    error.noAnswer = true;
    error.plain = "the client did not answer";
    return std::unexpected(std::move(error));
  }
  return response;
}

// Formats with messages.decoding, so it must not be called with messages whose second text is
// null.
std::unexpected<util::Error> LoLClient::undecoded(const Messages& messages, const util::Error& cause) {
  util::Error error = util::Wrap(messages.decoding, cause).error();
  error.plain = "the client's answer could not be understood";
  return std::unexpected(std::move(error));
}

util::Error LoLClient::answered(std::string_view method, std::string_view path, const Messages& messages,
                                const util::http::Response& response) const {
  // Two formats nested: the inner one gives the method, the full URL and the status text, and the
  // result fills the %s of messages.performing.
  util::Error error{util::Format(messages.performing, util::Format("%s %s: the client answered %s", method,
                                                                   url_ + std::string(path), response.statusText))};
  return refused(std::move(error), response);
}

util::Error LoLClient::refused(util::Error error, const util::http::Response& response) {
  // Kept as a number so that ClientGone can recognise 401 and 403 later, whatever the message
  // says.
  error.status = response.status;
  error.statusText = response.statusText;
  error.plain = "the client answered " + response.statusText;
  return error;
}

template <typename T>
util::Result<T> LoLClient::getJson(std::string_view path, const Messages& messages, bool (*accepted)(int status),
                                   std::optional<std::chrono::milliseconds> within) {
  RAVO_TRY_ASSIGN(auto response, perform("GET", path, std::nullopt, messages, within));
  // The status is judged before the body is read, so a refused answer is reported by its status
  // and not as a decoding error.
  if (!accepted(response.status)) return std::unexpected(answered("GET", path, messages, response));
  // The braces matter for plain types: an int64_t would otherwise start without a value.
  T value{};
  if (auto decoded = json::DecodeFirst(response.body, value); !decoded) {
    return undecoded(messages, decoded.error());
  }
  return value;
}

util::Result<std::unique_ptr<EventStream>> LoLClient::OpenEvents(std::function<void(size_t)> dropped) const {
  util::ws::Options options;
  options.connection = LocalClientOptions();
  options.headers.emplace_back("Authorization", buildAuthorizationToken());
  options.subprotocol = "wamp";
  // The same limit as for a response body, 4 << 20 = 4194304 bytes.
  options.maxMessageBytes = options.connection.maxBodyBytes;
  options.dropped = std::move(dropped);
  std::string url = url_.starts_with("https://") ? "wss://" + url_.substr(8) : url_;
  RAVO_TRY_ASSIGN(auto stream, util::ws::Open(url, options));
  // Follow takes over the stream and sends the subscriptions before it returns, so a failed send
  // makes this call fail too.
  return Follow(std::move(stream));
}

util::Result<keybindings::KeyBindings> LoLClient::GetKeyBindings() {
  const Messages messages{"Error performing GetKeyBindings request: %s",
                          "Error decoding KeyBindings object from GetGameSettings response: %s"};
  RAVO_TRY(WaitForSettings());
  RAVO_TRY_ASSIGN(auto response, perform("GET", kInputSettings, std::nullopt, messages));
  // Only the client's own input settings are the player's bindings: an error
  // answer, whatever its body, never is.
  if (!successful(response.status)) return std::unexpected(answered("GET", kInputSettings, messages, response));
  // The body is decoded twice. KeyBindings reads "{}" or a null GameEvents without complaint, so
  // this first pass makes sure that the object is there.
  InputSettingsShape shape;
  if (auto decoded = json::DecodeFirst(response.body, shape); !decoded) {
    return undecoded(messages, decoded.error());
  }
  if (shape.GameEvents.AsObject() == nullptr) {
    return undecoded(messages, util::Error{util::Format("the answer (%s) holds no GameEvents object",
                                                        response.statusText)});
  }
  keybindings::KeyBindings keyBindings;
  if (auto decoded = json::DecodeFirst(response.body, keyBindings); !decoded) {
    return undecoded(messages, decoded.error());
  }
  // {"GameEvents":{}} passes both decodings and is caught only here.
  if (keyBindings.BindsNothing()) {
    return undecoded(messages, util::Error{std::string(keybindings::kBindsNothing)});
  }
  return keyBindings;
}

util::Result<void> LoLClient::PatchKeyBindings(keybindings::KeyBindings keyBindings) {
  // Checked and encoded before the wait, so a set that cannot be sent fails without a request.
  if (keyBindings.BindsNothing()) {
    return util::Fail(util::Format("Unable to marshal keybindings into JSON: %s", keybindings::kBindsNothing));
  }
  auto body = json::Encode(keyBindings);
  if (!body) return util::Wrap("Unable to marshal keybindings into JSON: %s", body.error());
  RAVO_TRY(WaitForSettings());
  RAVO_TRY_ASSIGN(auto response, perform("PATCH", kInputSettings, std::move(*body),
                                         {"Error performing PatchKeyBindings request: %s", nullptr}));
  // Stricter than `successful`: a 204 is an error here. It calls `refused` directly to keep its
  // own wording while still recording the status for ClientGone.
  if (response.status != 200) {
    return std::unexpected(refused(
        util::Error{util::Format("PatchKeyBindings response code is not 200: %s", response.statusText)}, response));
  }
  return {};
}

util::Result<game::Game> LoLClient::GetGameSession(std::optional<std::chrono::milliseconds> within) {
  return getJson<game::Game>(kSession, {"Error performing GetGameSession request: %s",
                                        "Error decoding Game object from GetGameSession response: %s"},
                             notRefusingToken, within);
}

util::Result<int64_t> LoLClient::GetLockedChampion() {
  return getJson<int64_t>(kCurrentChampion, {"Error performing GetCurrentChampion request: %s",
                                             "Error champion number from GetCurrentChampion response: %s"},
                           notRefusingToken);
}

util::Result<std::vector<SummaryEntry>> LoLClient::GetChampionSummary() {
  // Demands a 2xx status, so the body of an error answer is never decoded as the list.
  return getJson<std::vector<SummaryEntry>>(kChampionSummary,
                                            {"Error performing GetChampionSummary request: %s",
                                             "Error decoding the champion summary from GetChampionSummary response: %s"},
                                            successful);
}

}  // namespace lolclient
