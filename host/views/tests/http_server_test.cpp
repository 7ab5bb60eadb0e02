// The server's promise to its handler: a stream that ends (here: readers
// that never read, so that each falls behind) is told from the loop, after
// the handler's round of sends, never from inside Send() while the handler
// walks its list of streams.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "host/views/http_server.h"
#include "host/views/tests/posix/raw_client.h"
#include "host/views/websocket.h"

namespace host {
namespace {

using namespace std::chrono_literals;

TEST(HttpServer, EndedStreamsAreToldOutsideSend) {
  ServerLimits limits;
  limits.max_stream_backlog = 256 * 1024;
  std::set<ConnectionId> streams;
  bool sending = false;
  std::atomic<int> told{0}, told_inside{0};
  HttpServer* server = nullptr;
  const auto big = std::make_shared<std::string>();
  AppendWebSocketFrame(big.get(), kWsBinary, std::string(512 * 1024, 'x'));
  HttpServer s(limits,
               {[&](HttpRequest&& r) {
                  auto accept = CheckWebSocketUpgrade(r.head);
                  ASSERT_TRUE(std::holds_alternative<std::string>(accept));
                  server->OpenStream(r.id, std::get<std::string>(accept));
                  streams.insert(r.id);
                },
                [&](ConnectionId id) {
                  told_inside += sending;
                  ++told;
                  streams.erase(id);
                },
                [&] {
                  sending = true;
                  for (ConnectionId id : streams) server->Send(id, big);
                  sending = false;
                }},
               {});
  server = &s;
  const int port = s.Listen("127.0.0.1", 0);
  s.SetTickInterval(5ms);
  std::thread loop([&] { s.Run(); });
  std::vector<std::unique_ptr<testing::RawClient>> readers;
  for (int i = 0; i < 4; ++i) {
    readers.push_back(std::make_unique<testing::RawClient>(port));
    readers.back()->Send(
        "GET /s HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    EXPECT_EQ(readers.back()->Status(), 101);  // and then they read no more
  }
  for (int i = 0; i < 500 && told < 4; ++i) std::this_thread::sleep_for(10ms);
  s.Stop();
  loop.join();
  EXPECT_EQ(told, 4) << "every reader fell behind and was let go";
  EXPECT_EQ(told_inside, 0);
}

}  // namespace
}  // namespace host
