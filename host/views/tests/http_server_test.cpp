// The server's promises about streams, on the wire: a reader that stops
// reading is let go (told from the loop, never from inside Send()), a flood
// of pings whose pongs are never read cannot hold the server, and frames a
// browser must not send close the stream with their RFC 6455 codes.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "host/views/http_server.h"
#include "host/views/tests/posix/raw_client.h"

namespace host {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUpgrade =
    "GET /s HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";

// A frame as a browser sends it: masked (with a fixed key; the server must
// unmask whatever it is).
std::string ClientFrame(int opcode, const std::string& payload, bool fin = true) {
  std::string f;
  f.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
  if (payload.size() < 126) {
    f.push_back(static_cast<char>(0x80 | payload.size()));
  } else {
    f.push_back(static_cast<char>(0x80 | 126));
    f.push_back(static_cast<char>(payload.size() >> 8));
    f.push_back(static_cast<char>(payload.size() & 0xFF));
  }
  const char mask[4] = {0x11, 0x22, 0x33, 0x44};
  f.append(mask, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) f.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
  return f;
}

// A server whose every request becomes a stream, and whose tick sends
// `message` (if any) to every stream.
class StreamServer {
 public:
  explicit StreamServer(ServerLimits limits)
      : server_(limits,
                {[this](HttpRequest&& r) {
                   if (server_.OpenStream(r.id)) streams.insert(r.id);
                 },
                 [this](ConnectionId id) {
                   told_inside += sending;
                   ++told;
                   streams.erase(id);
                 },
                 [this] {
                   sending = true;
                   if (message)
                     for (ConnectionId id : streams) server_.Send(id, message, true);
                   sending = false;
                 }},
                {}) {
    port = server_.Listen("127.0.0.1", 0);
    server_.SetTickInterval(5ms);
    loop_ = std::thread([this] { server_.Run(); });
  }
  ~StreamServer() {
    server_.Stop();
    loop_.join();
  }
  HttpServer::Counts counts() const { return server_.counts(); }

  std::shared_ptr<const std::string> message;
  std::set<ConnectionId> streams;  // the loop's own
  bool sending = false;
  std::atomic<int> told{0}, told_inside{0};
  int port = 0;

 private:
  HttpServer server_;
  std::thread loop_;
};

std::unique_ptr<testing::RawClient> Open(int port) {
  auto c = std::make_unique<testing::RawClient>(port);
  c->Send(kUpgrade);
  EXPECT_EQ(c->Status(), 101);
  const std::size_t end = c->received().find("\r\n\r\n");
  c->received().erase(0, end == std::string::npos ? 0 : end + 4);
  return c;
}

template <typename Done>
bool WaitFor(Done done) {
  for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

TEST(HttpServer, ReadersThatStopReadingAreLetGoOutsideSend) {
  ServerLimits limits;
  limits.max_stream_backlog = 256 * 1024;
  StreamServer s(limits);
  s.message = std::make_shared<const std::string>(512 * 1024, 'x');  // each falls behind at once
  std::vector<std::unique_ptr<testing::RawClient>> readers;
  for (int i = 0; i < 4; ++i) readers.push_back(Open(s.port));  // and then they read no more
  EXPECT_TRUE(WaitFor([&] { return s.told == 4; })) << "every reader fell behind and was let go";
  EXPECT_EQ(s.told_inside, 0);
  EXPECT_EQ(s.counts().streams_dropped, 4u);
}

TEST(HttpServer, SilentReadersAreLetGoWithinTheStall) {
  // Small messages: the backlog never fills, but the reader takes nothing.
  ServerLimits limits;
  limits.stream_stall = 300ms;
  StreamServer s(limits);
  s.message = std::make_shared<const std::string>(64 * 1024, 'x');
  std::vector<std::unique_ptr<testing::RawClient>> silent;
  for (int i = 0; i < 8; ++i) silent.push_back(Open(s.port));
  EXPECT_TRUE(WaitFor([&] { return s.told == 8; }));
  EXPECT_EQ(s.counts().connections, 0u) << "their places are free again";
  s.message = nullptr;
  auto reader = Open(s.port);
  EXPECT_TRUE(WaitFor([&] { return s.counts().streams == 1; })) << "a new page is served";
}

TEST(HttpServer, PingsWhosePongsAreNeverReadCannotHoldTheServer) {
  ServerLimits limits;
  limits.stream_stall = 300ms;
  StreamServer s(limits);
  auto flood = Open(s.port);
  // Pings until the server stops taking them: its pongs wait for a reader
  // that never reads, so it reads no more pings either.
  const std::string ping = ClientFrame(0x9, std::string(125, 'p'));
  std::string burst;
  for (int i = 0; i < 512; ++i) burst += ping;
  std::size_t sent = 0;
  while (!s.told && flood->SendSome(burst, 50ms)) sent += burst.size();
  EXPECT_TRUE(WaitFor([&] { return s.told == 1; })) << "the flood is let go";
  std::printf("pings sent before the server stopped reading: %zu\n", sent / ping.size());
  EXPECT_LT(sent, 64u * 1024 * 1024) << "bounded by the sockets' buffers, not by the flood";
  auto next = Open(s.port);
  EXPECT_TRUE(WaitFor([&] { return s.counts().streams == 1; })) << "and a new stream is served";
}

TEST(HttpServer, FramesABrowserMustNotSendCloseTheStream) {
  ServerLimits limits;
  StreamServer s(limits);
  struct Case {
    const char* name;
    std::string bytes;
    int code;  // the close frame's status
  } cases[] = {
      {"text that is not UTF-8", ClientFrame(0x1, "caf\xC3"), 1007},
      {"a continuation with nothing to continue", ClientFrame(0x0, "x"), 1002},
      {"an unmasked frame", std::string("\x81\x01x", 3), 1002},
      {"a split ping", ClientFrame(0x9, "p", false), 1002},
      {"a message past the limit", ClientFrame(0x2, std::string(5000, 'b')), 1009},
  };
  for (const Case& c : cases) {
    auto client = Open(s.port);
    client->Send(c.bytes);
    const std::string& got = client->ReadUntil([](const std::string& r) { return r.size() >= 4; }, 5s);
    ASSERT_GE(got.size(), 4u) << c.name;
    EXPECT_EQ(static_cast<unsigned char>(got[0]), 0x88) << c.name << ": a close frame";
    EXPECT_EQ((static_cast<unsigned char>(got[2]) << 8) | static_cast<unsigned char>(got[3]), c.code)
        << c.name;
  }
  EXPECT_TRUE(WaitFor([&] { return s.counts().streams == 0; }));
}

}  // namespace
}  // namespace host
