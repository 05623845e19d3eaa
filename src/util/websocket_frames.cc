/*
 * Performs the WebSocket handshake over a Connection and then runs wslay on it as a Stream.
 * Upgrade sends the request, reads up to the end of the answer's head, checks it, and passes any
 * bytes after it to WslayStream. From there Next drives wslay, whose callbacks read and write the
 * connection, feed data frames to the Assembler and queue finished messages in ready_. Callbacks
 * can't return an Error, so they leave it in failure_, where broken picks it up.
 */
#include "util/websocket_frames.h"

#include <openssl/rand.h>
#include <openssl/sha.h>
#include <wslay/wslay.h>

#include <atomic>
#include <deque>

#include "util/base64.h"
#include "util/format.h"
#include "util/handle.h"
#include "util/unicode.h"

namespace util::ws {

namespace {

constexpr size_t kMaxHead = 16 * 1024;

// The value of the header `name` (any letter case) in an answer's head, or
// nothing.
std::optional<std::string_view> headerOf(std::string_view head, std::string_view name) {
  // Starting at the first line break skips the status line. The head has to end in a line break;
  // the empty line after it has no colon and ends the search.
  for (size_t at = head.find("\r\n"); at != std::string_view::npos;) {
    size_t start = at + 2;
    size_t end = head.find("\r\n", start);
    std::string_view line = head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    at = end;
    size_t colon = line.find(':');
    // The colon must sit right where the name would end, so a line of another length is passed
    // over before any lower-casing.
    if (colon == std::string_view::npos || colon != name.size()) continue;
    if (unicode::Lower(line.substr(0, colon)) != unicode::Lower(name)) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // A view into `head`, valid only as long as the buffer behind it. The first matching header
    // wins.
    return value;
  }
  return std::nullopt;
}

using Context = UniqueHandle<PointerTraits<wslay_event_context_ptr, [](wslay_event_context_ptr context) {
  wslay_event_context_free(context);
}>>;

// Frames over a connection: wslay does the protocol (masks, control frames,
// pings answered); the messages are reassembled here within their bound.
class WslayStream final : public Stream {
 public:
  WslayStream(std::unique_ptr<Connection> connection, std::string first, const Options& options, std::string url)
      : connection_(std::move(connection)),
        first_(std::move(first)),
        assembler_(options.maxMessageBytes),
        dropped_(options.dropped),
        url_(std::move(url)) {
    // The order is that of wslay's struct. `this` becomes the callbacks' user pointer, so the
    // object must not move while the context lives. If the set-up fails, context_ stays empty, and
    // Next and Send report it.
    wslay_event_callbacks callbacks{receive, send, mask, frameStart, frameChunk, frameEnd, message};
    wslay_event_context_ptr context = nullptr;
    if (wslay_event_context_client_init(&context, &callbacks, this) == 0) {
      context_.reset(context);
      // Messages are kept here, within their bound, not by wslay.
      wslay_event_config_set_no_buffering(context, 1);
    }
  }

  Result<std::optional<std::string>> Next() override {
    if (!context_) return Fail(Format("%s: unable to start reading frames", url_));
    for (;;) {
      // Finished messages go out before any end or error is looked at. One receive can complete
      // several, and a close frame may arrive right behind them.
      if (!ready_.empty()) {
        std::string next = std::move(ready_.front());
        ready_.pop_front();
        return next;
      }
      if (closing_ || ended_) return std::nullopt;
      // A connection that broke after whole messages came gives them first.
      if (broken_) return std::unexpected(*broken_);
      if (wslay_event_recv(context_.get()) != 0) {
        // The failure is stored rather than returned, so the next pass first empties the queue. It
        // then stays set, and later calls return the same error.
        broken_ = broken("read").error();
        continue;
      }
      // Pongs, and the answer to a close.
      if (wslay_event_want_write(context_.get()) && wslay_event_send(context_.get()) != 0) {
        broken_ = broken("write").error();
        continue;
      }
      // A message may just have been queued; waiting now could block for long with it already in
      // hand.
      if (!ready_.empty()) continue;
      if (!wslay_event_want_read(context_.get())) return std::nullopt;
      // No time limit: only incoming data, a broken connection or Close ends this wait. When it
      // was only data, the loop goes round and receives again.
      RAVO_TRY_ASSIGN(bool woken, connection_->Wait(std::nullopt));
      if (woken) return std::nullopt;
    }
  }

  Result<void> Send(std::string_view text) override {
    if (!context_) return Fail(Format("%s: unable to start writing frames", url_));
    wslay_event_msg message{WSLAY_TEXT_FRAME, reinterpret_cast<const uint8_t*>(text.data()), text.size()};
    if (wslay_event_queue_msg(context_.get(), &message) != 0) return Fail(Format("%s: the stream has ended", url_));
    // Sends whatever is queued, including answers to control frames, until wslay has nothing left
    // to write.
    while (wslay_event_want_write(context_.get())) {
      if (wslay_event_send(context_.get()) != 0) return std::unexpected(broken("write").error());
    }
    return {};
  }

  void Close() override {
    // Set before the wake, so that a Next which is not waiting at that moment still sees it on its
    // next pass.
    closing_ = true;
    connection_->Wake();
  }

 private:
  // Prefers the connection's own error, left by a callback, to the general text. The callers use
  // only the error of the result.
  Result<std::optional<std::string>> broken(const char* doing) {
    if (failure_) return Fail(Format("%s: %s", url_, failure_->text));
    return Fail(Format("%s: unable to %s a frame: the peer broke the protocol", url_, doing));
  }

  static WslayStream* self(void* user) { return static_cast<WslayStream*>(user); }

  static ssize_t receive(wslay_event_context_ptr context, uint8_t* buffer, size_t size, int /*flags*/, void* user) {
    WslayStream* stream = self(user);
    // Bytes that arrived together with the answer's head are the start of the first frames, so
    // they must be used up before the connection is read again.
    if (!stream->first_.empty()) {
      size_t n = std::min(size, stream->first_.size());
      std::copy_n(stream->first_.data(), n, reinterpret_cast<char*>(buffer));
      stream->first_.erase(0, n);
      return static_cast<ssize_t>(n);
    }
    auto read = stream->connection_->Read(reinterpret_cast<char*>(buffer), size);
    if (!read) {
      stream->failure_ = read.error();
      wslay_event_set_error(context, WSLAY_ERR_CALLBACK_FAILURE);
      return -1;
    }
    // An empty read has to be reported as "would block"; wslay then stops receiving without
    // treating it as a failure.
    if (*read == 0) {
      wslay_event_set_error(context, WSLAY_ERR_WOULDBLOCK);
      return -1;
    }
    return static_cast<ssize_t>(*read);
  }

  static ssize_t send(wslay_event_context_ptr context, const uint8_t* data, size_t size, int /*flags*/, void* user) {
    WslayStream* stream = self(user);
    auto written = stream->connection_->Write(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!written) {
      stream->failure_ = written.error();
      wslay_event_set_error(context, WSLAY_ERR_CALLBACK_FAILURE);
      return -1;
    }
    // Write succeeds only once all the data is taken, so the full size is reported.
    return static_cast<ssize_t>(size);
  }

  // The protocol requires a client to mask each frame with a fresh, unpredictable key, hence the
  // cryptographic generator.
  static int mask(wslay_event_context_ptr context, uint8_t* buffer, size_t size, void* /*user*/) {
    if (RAND_bytes(buffer, static_cast<int>(size)) != 1) {
      wslay_event_set_error(context, WSLAY_ERR_CALLBACK_FAILURE);
      return -1;
    }
    return 0;
  }

  // Control opcodes have the bit 0x8 set: ping is 0x9, so 0x9 & 0x8 is non-zero, while text, 0x1,
  // gives 0.
  static bool control(uint8_t opcode) { return (opcode & 0x8) != 0; }

  static void frameStart(wslay_event_context_ptr /*context*/, const wslay_event_on_frame_recv_start_arg* arg,
                         void* user) {
    WslayStream* stream = self(user);
    stream->inControl_ = control(arg->opcode);
    // A control frame may come between two fragments of a message. Leaving here keeps the open
    // message and final_ as they were.
    if (stream->inControl_) return;
    // A continuation frame adds to the message already begun; starting anew would lose its earlier
    // fragments.
    if (arg->opcode != WSLAY_CONTINUATION_FRAME) stream->assembler_.Begin(arg->opcode == WSLAY_TEXT_FRAME);
    stream->final_ = arg->fin != 0;
  }

  static void frameChunk(wslay_event_context_ptr /*context*/, const wslay_event_on_frame_recv_chunk_arg* arg,
                         void* user) {
    WslayStream* stream = self(user);
    if (stream->inControl_) return;
    stream->assembler_.Add(std::string_view(reinterpret_cast<const char*>(arg->data), arg->data_length));
  }

  static void frameEnd(wslay_event_context_ptr /*context*/, void* user) {
    WslayStream* stream = self(user);
    // For "hel" without the final bit, a ping, then "lo" with it, the first two frame ends return
    // here and the third queues "hello".
    if (stream->inControl_ || !stream->final_) return;
    if (std::optional<std::string> whole = stream->assembler_.End(stream->dropped_)) {
      stream->ready_.push_back(std::move(*whole));
    }
  }

  static void message(wslay_event_context_ptr /*context*/, const wslay_event_on_msg_recv_arg* arg, void* user) {
    // Only notes the peer's close; Next still hands out what is queued before it returns nothing.
    if (arg->opcode == WSLAY_CONNECTION_CLOSE) self(user)->ended_ = true;
  }

  std::unique_ptr<Connection> connection_;
  std::string first_;  // what came with the answer's head
  Context context_;
  Assembler assembler_;
  std::function<void(size_t)> dropped_;
  std::string url_;
  std::deque<std::string> ready_;
  std::optional<Error> failure_;
  std::optional<Error> broken_;
  bool inControl_ = false;
  bool final_ = false;
  bool ended_ = false;
  // Atomic because Close may run on another thread than Next.
  std::atomic<bool> closing_{false};
};

}  // namespace

// The proof that the server read the key: the SHA-1 of key and fixed GUID, as RFC 6455 lays down.
// Its 20 bytes make 28 base64 characters.
std::string AcceptFor(std::string_view key) {
  std::string text = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return Base64Encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

// The protocol asks for a 16-byte value, which comes to 24 base64 characters.
std::string NewKey() {
  unsigned char bytes[16] = {0};
  (void)RAND_bytes(bytes, sizeof bytes);
  return Base64Encode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

std::string UpgradeRequest(std::string_view host, std::string_view path, std::string_view key,
                           const Options& options) {
  std::string request = Format("GET %s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n",
                               path, host, key);
  if (!options.subprotocol.empty()) request += "Sec-WebSocket-Protocol: " + options.subprotocol + "\r\n";
  for (const auto& [name, value] : options.headers) request += name + ": " + value + "\r\n";
  return request + "\r\n";
}

// Takes over the connection: on a failure it is destroyed with this call, on success the stream
// owns it.
Result<std::unique_ptr<Stream>> Upgrade(std::unique_ptr<Connection> connection, std::string_view url,
                                        std::string_view host, std::string_view path, std::string_view key,
                                        const Options& options, std::chrono::milliseconds timeout) {
  auto fail = [&](std::string_view why) { return Fail(Format("%s: %s", url, why)); };
  auto named = [&](const Error& error) { return Wrap(std::string(url) + ": %s", error); };
  if (auto written = connection->Write(UpgradeRequest(host, path, key, options)); !written) {
    return named(written.error());
  }
  // One deadline covers the whole answer, so a peer that sends it in small pieces gets no extra
  // time from the waits between them.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string received;
  size_t end = std::string::npos;
  // Searches all that was received, since the blank line may be split between two reads.
  while ((end = received.find("\r\n\r\n")) == std::string::npos) {
    // Checked before a read of up to 4096 bytes, so the buffer can reach 16384 + 4096 = 20480
    // bytes.
    if (received.size() > kMaxHead) return fail("the answer to the upgrade is longer than 16 KiB");
    char buffer[4096];
    auto got = connection->Read(buffer, sizeof buffer);
    if (!got) return named(got.error());
    if (*got > 0) {
      received.append(buffer, *got);
      continue;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail(Format("no answer to the upgrade within %s ms", std::to_string(timeout.count())));
    if (auto waited = connection->Wait(left); !waited) return named(waited.error());
  }
  // The two extra bytes keep the line break of the last header, which headerOf relies on.
  std::string_view head = std::string_view(received).substr(0, end + 2);
  std::string_view statusLine = head.substr(0, head.find("\r\n"));
  size_t space = statusLine.find(' ');
  std::string_view status = space == std::string_view::npos ? std::string_view() : statusLine.substr(space + 1);
  if (!statusLine.starts_with("HTTP/1.1 ") || !status.starts_with("101")) {
    // The status is the peer's text, so it is cut and its control characters escaped before it
    // goes into an error.
    return fail(Format("the server answered %s", unicode::EscapeControls(unicode::Shorten(status))));
  }
  std::optional<std::string_view> upgrade = headerOf(head, "Upgrade");
  if (!upgrade || unicode::Lower(*upgrade) != "websocket") return fail("the server did not upgrade to websocket");
  std::optional<std::string_view> accept = headerOf(head, "Sec-WebSocket-Accept");
  if (!accept || *accept != AcceptFor(key)) return fail("the server's Sec-WebSocket-Accept is not the key's");
  std::optional<std::string_view> chosen = headerOf(head, "Sec-WebSocket-Protocol");
  // A missing header is accepted, as the peer may choose none; a choice that was not asked for is
  // refused.
  if (chosen && *chosen != options.subprotocol) {
    return fail(Format("the server chose the subprotocol %s", unicode::EscapeControls(unicode::Shorten(*chosen))));
  }
  // What follows the blank line already belongs to the first frames and goes along as `first`.
  return std::make_unique<WslayStream>(std::move(connection), received.substr(end + 4), options, std::string(url));
}

}  // namespace util::ws
