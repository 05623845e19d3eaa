// The handle through which an activity talks to the League client's local
// interface: HTTPS on the loopback address, Basic authorisation with the
// client's token, the client's certificate accepted as presented.
//
// A handle may be used by its activity's thread and by the tasks that
// activity starts at the same time. The token never leaves the handle except
// in the Authorization header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "game/game.h"
#include "keybindings/binding.h"
#include "util/error.h"
#include "util/http.h"

namespace lolclient {

class LoLClient {
 public:
  LoLClient(std::unique_ptr<util::http::Client> http, std::string authToken, std::string url)
      : http_(std::move(http)), authToken_(std::move(authToken)), url_(std::move(url)) {}

  // The client's current key bindings.
  util::Result<keybindings::KeyBindings> GetKeyBindings();
  // Writes the bindings into the client, which must answer 200.
  util::Result<void> PatchKeyBindings(keybindings::KeyBindings keyBindings);
  // The game-flow session; an error answer of the client decodes like any
  // other (its phase is then empty).
  util::Result<game::Game> GetGameSession();
  // The number of the champion the local player has locked in, 0 while none is.
  util::Result<int64_t> GetLockedChampion();

  const std::string& url() const { return url_; }

 private:
  // "Basic " and the Base64 of "riot:" and the token.
  std::string buildAuthorizationToken() const;

  // The texts of an operation's failures, each with "%s" for the cause.
  struct Messages {
    const char* creating;
    const char* performing;
    const char* decoding;
  };

  // GET of `path`, its answer's first JSON value read into a T.
  template <typename T>
  util::Result<T> getJson(std::string_view path, const Messages& messages);

  void setAuthorizationHeader(util::http::Request& request) const;
  util::Result<util::http::Response> perform(std::string_view method, std::string_view path,
                                             std::optional<std::string> body, const Messages& messages);

  std::unique_ptr<util::http::Client> http_;
  std::string authToken_;
  std::string url_;
};

// The options of every local-client connection.
util::http::Options LocalClientOptions();

// A handle for the client at `clientURL` ("https://127.0.0.1:%s/") with the
// port in place of its "%s".
std::shared_ptr<LoLClient> NewLoLClient(std::string_view authToken, std::string_view clientURL,
                                        std::string_view port);

}  // namespace lolclient
