// The handle through which an activity talks to the League client's local
// interface: HTTPS on the loopback address, Basic authorisation with the
// client's token, the client's certificate accepted as presented.
//
// A handle may be used by its activity's thread and by the tasks that
// activity starts at the same time. The token never leaves the handle except
// in the Authorization header.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datadragon/catalogue.h"
#include "game/game.h"
#include "keybindings/binding.h"
#include "lolclient/events.h"
#include "util/clock.h"
#include "util/error.h"
#include "util/http.h"

namespace lolclient {

// One entry of the client's champion list, in the client's language: the
// champion's number (the key of the static-data list) and its names.
struct SummaryEntry : datadragon::LocalNames {
  int64_t Id = 0;
  static const json::Fields<SummaryEntry>& JsonFields();
};

// How a handle waits for the client to load the player's settings (see
// LoLClient::WaitForSettings): its pauses, and what it says.
struct SettingsWait {
  std::function<void(std::chrono::milliseconds)> sleep = util::Sleep;
  std::function<util::ProgramTime()> now = util::ProgramNow;
  // The wait has taken 2 s already (once for each wait).
  std::function<void()> slow;
  // The client has loaded the player's settings.
  std::function<void()> loaded;
  // The client answered the question with something other than true, false
  // or 404 (an error status, a text, a page): what it answered, once for
  // each wait. It counts as "not yet".
  std::function<void(const std::string& answer)> odd;
};

// The longest wait for the player's settings, and when it is said.
inline constexpr std::chrono::seconds kSettingsWait{30};
inline constexpr std::chrono::seconds kSettingsWaitSaid{2};

class LoLClient {
 public:
  LoLClient(std::unique_ptr<util::http::Client> http, std::string authToken, std::string url,
            SettingsWait wait = {})
      : http_(std::move(http)), authToken_(std::move(authToken)), url_(std::move(url)), wait_(std::move(wait)) {}

  // The client loads the player's settings from its servers after it starts,
  // and a read of them before then gives the client's defaults instead: the
  // input settings are read or written only once the client says they are
  // loaded ("lol-game-settings/v1/ready" answers true; a client without that
  // resource, 404, counts as loaded; any other answer is "not yet"). Waits
  // for that at most kSettingsWait, and fails when the settings are still
  // not loaded then, or at once when the client does not answer or refuses
  // the token (see ClientGone). Once loaded, not asked again.
  util::Result<void> WaitForSettings();

  // The client's current key bindings: only from a 2xx answer that holds a
  // GameEvents object binding at least one event. The error of an answer
  // that failed names its status ("... the client answered 503 Service
  // Unavailable").
  util::Result<keybindings::KeyBindings> GetKeyBindings();
  // Writes the bindings into the client, which must answer 200. A set that
  // binds nothing is never sent.
  util::Result<void> PatchKeyBindings(keybindings::KeyBindings keyBindings);
  // The game-flow session; an error answer of the client decodes like any
  // other (its phase is then empty), but for 401 and 403 (see ClientGone).
  // `within`: a real-time bound shorter than a request's own.
  util::Result<game::Game> GetGameSession(std::optional<std::chrono::milliseconds> within = std::nullopt);
  // The number of the champion the local player has locked in, 0 while none
  // is. 401 and 403 fail as above.
  util::Result<int64_t> GetLockedChampion();
  // The client's own champion list, in the language it is set to; only a
  // 2xx answer is one.
  util::Result<std::vector<SummaryEntry>> GetChampionSummary();

  // Opens the client's event stream (see events.h) at the handle's port,
  // with its credentials and the requests' settings, and follows the
  // resources Ravo follows; a message longer than an answer's bound is
  // dropped, and `dropped` hears of it.
  util::Result<std::unique_ptr<EventStream>> OpenEvents(std::function<void(size_t)> dropped) const;

  const std::string& url() const { return url_; }

 private:
  // "Basic " and the Base64 of "riot:" and the token.
  std::string buildAuthorizationToken() const;

  // The texts of an operation's failures, each with "%s" for the cause.
  struct Messages {
    const char* performing;
    const char* decoding;
  };

  // GET of `path`, its answer's first JSON value read into a T when
  // `accepted` takes its status.
  template <typename T>
  util::Result<T> getJson(std::string_view path, const Messages& messages, bool (*accepted)(int status),
                          std::optional<std::chrono::milliseconds> within = std::nullopt);
  // The failure of an answer that could not be read as what was asked for.
  static std::unexpected<util::Error> undecoded(const Messages& messages, const util::Error& cause);
  // `error` as the failure of an answer whose status failed the request: its
  // status kept, and the player's words for it.
  static util::Error refused(util::Error error, const util::http::Response& response);
  // The failure of an answer whose status failed the request.
  util::Error answered(std::string_view method, std::string_view path, const Messages& messages,
                       const util::http::Response& response) const;

  void setAuthorizationHeader(util::http::Request& request) const;
  util::Result<util::http::Response> perform(std::string_view method, std::string_view path,
                                             std::optional<std::string> body, const Messages& messages,
                                             std::optional<std::chrono::milliseconds> within = std::nullopt);

  std::unique_ptr<util::http::Client> http_;
  std::string authToken_;
  std::string url_;
  SettingsWait wait_;
  std::atomic<bool> settingsLoaded_{false};
};

// Whether a request failed because the client the handle was made for is
// gone: no answer came (refused, reset, timed out), or the client refused the
// token (401, 403), as a client restarted on the same port does. A new handle,
// from finding the client again, is the cure.
bool ClientGone(const util::Error& error);

// The options of every local-client connection.
util::http::Options LocalClientOptions();

// Where the client's local interface is: the loopback address, at the port
// its command line names in place of "%s" (an empty port means HTTPS's 443).
inline constexpr std::string_view kClientURL = "https://127.0.0.1:%s/";

// A handle for the client at `clientURL` (kClientURL) with the port in place
// of its "%s".
std::shared_ptr<LoLClient> NewLoLClient(std::string_view authToken, std::string_view clientURL,
                                        std::string_view port, SettingsWait wait = {});

}  // namespace lolclient
