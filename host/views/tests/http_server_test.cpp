// The server's promises on the wire: a reader that stops reading is let go
// (told from the loop, never from inside Send()), a flood of pings whose
// pongs are never read cannot hold the server, frames a browser must not
// send close the stream with their RFC 6455 codes, and connections that show
// no right to a place cannot keep those who have one out.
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
                 },
                 {}},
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

// A server that answers every request at once: 200 to the pilot's machine
// (127.0.0.1) and to a token ("X-Token: good"), 401 to anyone else, as the
// web view does. 127.0.0.2 and up stand for the cockpit's network.
class TokenServer {
 public:
  explicit TokenServer(ServerLimits limits)
      : server_(limits,
                {[this](HttpRequest&& r) {
                   server_.Answer(r.id, {Admitted(r) ? 200 : 401, "text/plain", "", {}});
                 },
                 {},
                 {},
                 [](const HttpRequest& r) { return Admitted(r); }},
                {}) {
    port = server_.Listen("127.0.0.1", 0);
    loop_ = std::thread([this] { server_.Run(); });
  }
  ~TokenServer() {
    server_.Stop();
    loop_.join();
  }
  static bool Admitted(const HttpRequest& r) {
    return r.peer == "127.0.0.1" || r.head.Value("X-Token") == "good";
  }
  HttpServer::Counts counts() const { return server_.counts(); }
  int port = 0;

 private:
  HttpServer server_;
  std::thread loop_;
};

std::string Request(const char* extra = "") {
  return std::string("GET /s HTTP/1.1\r\nHost: x\r\n") + extra + "\r\n";
}

// A peer without a token holding every place from four addresses, and
// taking each place back as soon as it is let go, never keeps the pilot or
// a token's holder out.
TEST(HttpServer, ACrowdWithoutATokenKeepsNobodyOut) {
  ServerLimits limits;
  limits.request_deadline = 60s;  // the crowd stays until it is made to go
  TokenServer s(limits);
  constexpr std::size_t kCrowd = 512;
  std::vector<std::unique_ptr<testing::RawClient>> crowd(kCrowd);
  const std::string from[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
  // Every place taken again, each one let go opened anew.
  auto full = [&] {
    for (int i = 0; i < 3000; ++i, std::this_thread::sleep_for(10ms)) {
      for (std::size_t c = 0; c < kCrowd; ++c) {
        auto& client = crowd[c];
        if (client) client->Poll();
        if (!client || client->closed() || !client->connected())
          client = std::make_unique<testing::RawClient>(s.port, "127.0.0.1", from[c % 4].c_str());
      }
      if (s.counts().connections >= kCrowd) return true;
    }
    return false;
  };
  for (int round = 0; round < 4; ++round) {
    ASSERT_TRUE(full()) << "round " << round << ": " << s.counts().connections;
    const std::uint64_t let_go = s.counts().strangers_let_go;
    {
      testing::RawClient pilot(s.port);
      pilot.Send(Request());
      EXPECT_EQ(pilot.Status(), 200) << "the pilot, round " << round;
      testing::RawClient holder(s.port, "127.0.0.1", "127.0.0.3");  // an address the crowd uses
      holder.Send(Request("X-Token: good\r\n"));
      EXPECT_EQ(holder.Status(), 200) << "a token's holder, round " << round;
      holder.received().clear();
      holder.Send(Request("X-Token: good\r\n"));
      EXPECT_EQ(holder.Status(), 200) << "whose connection is kept for its next request";
    }
    EXPECT_EQ(s.counts().strangers_let_go, let_go + 2) << "each took the place of a stranger";
    // Their places free again before the crowd takes them back.
    ASSERT_TRUE(WaitFor([&] { return s.counts().connections == kCrowd - 2; })) << s.counts().connections;
  }
}

// Places held without a right to them are held briefly: a stranger that
// says nothing is let go after the request deadline, one whose request shows
// no token after its answer; the pilot's idle connection stays.
TEST(HttpServer, StrangersHoldTheirPlacesBriefly) {
  ServerLimits limits;
  limits.request_deadline = 300ms;
  TokenServer s(limits);
  testing::RawClient silent(s.port, "127.0.0.1", "127.0.0.2"), pilot(s.port);
  testing::RawClient stranger(s.port, "127.0.0.1", "127.0.0.4");
  stranger.Send(Request());
  EXPECT_EQ(stranger.Status(), 401);
  stranger.ReadUntil([](const std::string&) { return false; }, 5s);
  EXPECT_TRUE(stranger.closed()) << "let go after its answer: " << stranger.received();
  silent.ReadUntil([](const std::string&) { return false; }, 5s);
  EXPECT_TRUE(silent.closed()) << "let go after the deadline";
  pilot.ReadUntil([](const std::string&) { return false; }, 500ms);
  EXPECT_FALSE(pilot.closed()) << "the pilot's idle connection stays";
  pilot.Send(Request());
  EXPECT_EQ(pilot.Status(), 200);
}

TEST(HttpServer, EveryPlaceAdmittedTheNextIsRefused) {
  ServerLimits limits;
  limits.max_connections = 8;
  TokenServer s(limits);
  std::vector<std::unique_ptr<testing::RawClient>> pilots;
  for (int i = 0; i < 8; ++i) {
    pilots.push_back(std::make_unique<testing::RawClient>(s.port));
    pilots.back()->Send(Request());
    EXPECT_EQ(pilots.back()->Status(), 200);
  }
  for (const char* from : {"127.0.0.1", "127.0.0.2"}) {
    testing::RawClient more(s.port, "127.0.0.1", from);
    EXPECT_EQ(more.Status(), 503) << from << ": no stranger to make room";
  }
  EXPECT_EQ(s.counts().strangers_let_go, 0u);
}

}  // namespace
}  // namespace host
