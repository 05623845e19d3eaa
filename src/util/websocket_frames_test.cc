/*
 * Plays a server in memory against the client side of a WebSocket stream: the upgrade first, then
 * messages read with Next. Each test scripts a Peer with the answer to the upgrade and the chunks
 * that follow, and passes it to Open, which hands it to the stream. The tests keep a raw pointer
 * to the Peer to see what the client wrote, so they may use it only while the stream lives.
 */
#include "util/websocket_frames.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// A frame from the server: unmasked, `fin` unless it is a piece.
std::string Frame(int opcode, const std::string& payload, bool fin = true) {
  std::string frame;
  // The top bit marks the last frame of a message and the low bits carry the opcode: Frame(1,
  // "first") starts with 0x81 0x05.
  frame.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
  if (payload.size() < 126) {
    frame.push_back(static_cast<char>(payload.size()));
  } else {
    // 126 announces a length in the next two bytes, high byte first, so 200 bytes give 126, 0,
    // 200. The eight-byte form is not written, so a payload must stay below 65536 bytes.
    frame.push_back(126);
    frame.push_back(static_cast<char>(payload.size() >> 8));
    frame.push_back(static_cast<char>(payload.size() & 0xFF));
  }
  return frame + payload;
}

// The server's side in memory: what it answers to the upgrade, then what it
// sends, chunk by chunk; what the client writes is kept.
class Peer final : public util::ws::Connection {
 public:
  Peer(std::string answer, std::vector<std::string> chunks) : answer_(std::move(answer)) {
    for (auto& chunk : chunks) chunks_.push_back(std::move(chunk));
  }
  util::Result<size_t> Read(char* buffer, size_t size) override {
    // The answer depends on the key in the request, so until that is written a read reports that
    // nothing has come yet.
    if (!upgraded_) return size_t{0};
    // The answer is used up first, then the chunks in order. The address of empty_ stands for the
    // end of the script, which tells it from a chunk that has merely been read out.
    std::string& next = !answer_.empty() ? answer_ : chunks_.empty() ? empty_ : chunks_.front();
    if (next.empty()) {
      if (&next == &empty_) return util::Fail("read: the peer ended the connection");
      // A finished chunk costs one read of 0 bytes, so the reader meets a pause at each cut, even
      // in the middle of a frame.
      chunks_.pop_front();
      return size_t{0};
    }
    size_t n = std::min(size, next.size());
    next.copy(buffer, n);
    next.erase(0, n);
    return n;
  }
  util::Result<void> Write(std::string_view data) override {
    if (!upgraded_) {
      // The first write must hold the whole key header; 19 is the length of "Sec-WebSocket-Key: ".
      size_t at = data.find("Sec-WebSocket-Key: ");
      key_ = std::string(data.substr(at + 19, data.find("\r\n", at) - at - 19));
      // An answer without the placeholder goes out as it stands, which is how a case gives a wrong
      // Accept or none.
      if (answer_.find("ACCEPT") != std::string::npos) {
        answer_.replace(answer_.find("ACCEPT"), 6, util::ws::AcceptFor(key_));
      }
      request_ = std::string(data);
      upgraded_ = true;
      return {};
    }
    written_.append(data);
    return {};
  }
  // Returns at once and not woken, so a reader simply tries Read again and no test sleeps.
  util::Result<bool> Wait(std::optional<std::chrono::milliseconds> /*within*/) override { return false; }
  void Wake() override {}

  std::string request_;
  std::string written_;

 private:
  std::string answer_;
  std::deque<std::string> chunks_;
  std::string empty_;
  std::string key_;
  bool upgraded_ = false;
};

util::Result<std::unique_ptr<util::ws::Stream>> Open(Peer* peer, const util::ws::Options& options) {
  return util::ws::Upgrade(std::unique_ptr<util::ws::Connection>(peer), "wss://127.0.0.1:1/", "127.0.0.1:1", "/",
                           util::ws::NewKey(), options, std::chrono::milliseconds(0));
}

// The lower-case "upgrade" and the capitals in "WebSocket" are deliberate: this answer must pass,
// so the check has to ignore case there.
const std::string kUpgraded =
    "HTTP/1.1 101 Switching Protocols\r\nupgrade: WebSocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Protocol: wamp\r\nSec-WebSocket-Accept: ACCEPT\r\n\r\n";

TEST(WebSocket, TheAcceptOfAKey) {
  // The example of RFC 6455.
  EXPECT_EQ(util::ws::AcceptFor("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocket, TheUpgradeIsCheckedBeforeAnyFrame) {
  struct Case {
    std::string answer;
    std::string error;  // empty: upgraded
  };
  const Case cases[] = {
      {kUpgraded, ""},
      {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", "wss://127.0.0.1:1/: the server answered 403 Forbidden"},
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nSec-WebSocket-Accept: c29tZXRoaW5nIGVsc2U=\r\n\r\n",
       "wss://127.0.0.1:1/: the server's Sec-WebSocket-Accept is not the key's"},
      {"HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: ACCEPT\r\n\r\n",
       "wss://127.0.0.1:1/: the server did not upgrade to websocket"},
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nSec-WebSocket-Protocol: mqtt\r\n"
       "Sec-WebSocket-Accept: ACCEPT\r\n\r\n",
       "wss://127.0.0.1:1/: the server chose the subprotocol mqtt"},
      {"HTTP/1.1 101 Switching Protocols\r\n" + std::string(20000, 'x'),
       "wss://127.0.0.1:1/: the answer to the upgrade is longer than 16 KiB"},
      {"HTTP/1.1 101 Swi", "wss://127.0.0.1:1/: read: the peer ended the connection"},
  };
  for (const Case& c : cases) {
    // Cut to 40 characters because one of the answers runs to over 20000.
    SCOPED_TRACE(c.answer.substr(0, 40));
    util::ws::Options options;
    options.subprotocol = "wamp";
    options.headers.emplace_back("Authorization", "Basic cmlvdDp4");
    auto* peer = new Peer(c.answer, {});
    auto stream = Open(peer, options);
    if (c.error.empty()) {
      ASSERT_TRUE(stream) << stream.error().text;
      EXPECT_NE(peer->request_.find("GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\nUpgrade: websocket\r\n"), std::string::npos);
      EXPECT_NE(peer->request_.find("\r\nSec-WebSocket-Protocol: wamp\r\nAuthorization: Basic cmlvdDp4\r\n\r\n"),
                std::string::npos);
    } else {
      ASSERT_FALSE(stream);
      EXPECT_EQ(stream.error().text, c.error);
    }
  }
}

// With a bound of 10, the message of exactly 10 bytes arrives and the one of 13 is reported to
// `dropped`. The binary message appears in neither list.
TEST(WebSocket, MessagesAreReassembledWithinTheirBound) {
  std::vector<size_t> dropped;
  util::ws::Options options;
  options.subprotocol = "wamp";
  options.maxMessageBytes = 10;
  options.dropped = [&](size_t bytes) { dropped.push_back(bytes); };
  std::string tooLong = Frame(1, "0123456789abc");
  // "first" comes in the same bytes as the answer's head, so the upgrade must keep what it read
  // past the head for the stream.
  auto* peer = new Peer(kUpgraded + Frame(1, "first"),
                        {
                            // Pieces of one message, a ping between them, and the
                            // frames cut across reads.
                            Frame(1, "sec", false) + Frame(9, "hi") + Frame(0, "on", false),
                            Frame(0, "d"),
                            tooLong.substr(0, 5),
                            tooLong.substr(5) + Frame(2, "binary"),
                            Frame(1, "0123456789"),
                            Frame(8, "\x03\xe8"),
                        });
  auto stream = Open(peer, options);
  ASSERT_TRUE(stream) << stream.error().text;
  std::vector<std::string> messages;
  for (;;) {
    auto next = (*stream)->Next();
    ASSERT_TRUE(next) << next.error().text;
    // An empty optional is the orderly end, here after the close frame; a broken connection would
    // be an error instead.
    if (!*next) break;
    messages.push_back(**next);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"first", "second", "0123456789"}));
  EXPECT_EQ(dropped, std::vector<size_t>{13});
  // The ping was answered and the close too: a pong, then a close, each
  // masked as a client's frames are.
  ASSERT_GE(peer->written_.size(), 2u);
  // 0x8A is a final frame (0x80) with the pong opcode (0xA); the top bit of the second byte says
  // that the payload is masked.
  EXPECT_EQ(static_cast<uint8_t>(peer->written_[0]), 0x8A);
  EXPECT_EQ(static_cast<uint8_t>(peer->written_[1]) & 0x80, 0x80);
}

// The script ends without a close frame, so the message already received is still delivered and
// only the following Next fails, with the stream's URL before the cause.
TEST(WebSocket, AConnectionThatBreaksEndsTheStreamWithItsCause) {
  auto* peer = new Peer(kUpgraded + Frame(1, "one"), {});
  util::ws::Options options;
  options.subprotocol = "wamp";
  auto stream = Open(peer, options);
  ASSERT_TRUE(stream);
  auto first = (*stream)->Next();
  ASSERT_TRUE(first && *first);
  auto next = (*stream)->Next();
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().text, "wss://127.0.0.1:1/: read: the peer ended the connection");
}

}  // namespace
