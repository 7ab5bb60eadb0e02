// The panel on the cockpit's network, as a tablet there meets it. The test
// makes a network namespace of its own with a veth pair (10.77.0.1 and
// 10.77.0.2), so that a client can come from an address that is not
// loopback without touching the machine's own network; it needs root, and
// says so and skips without it.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "host/views/tests/posix/raw_client.h"
#include "host/views/web_view.h"

namespace host {
namespace {

using testing::RawClient;
using namespace std::chrono_literals;

// The veth ends that main puts on corvel0 and corvel1; the server is reached at one and the client
// binds to the other, so its address is not loopback.
constexpr const char* kHere = "10.77.0.1";    // the server's machine
constexpr const char* kTablet = "10.77.0.2";  // a peer beyond loopback
constexpr const char* kFull = "full-token-0123456789";
constexpr const char* kWatch = "watch-token-0123456789";
// Set by main before any test runs; each test skips with this text when it is non-null.
const char* g_skip = nullptr;  // why the network could not be made

class LanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (g_skip) GTEST_SKIP() << g_skip;
    ServeOptions options;
    // Binding all addresses makes the server answer on kHere; port 0 lets the kernel choose, and
    // Bind returns the chosen port.
    options.bind = "0.0.0.0";
    options.port = 0;
    options.web_dir = WEB_DIR;
    // Two tokens: a cookie with kFull may press, one with kWatch may only watch.
    options.tokens = {kFull, kWatch};
    view = std::make_unique<WebView>(
        [] {
          return std::make_unique<Simulation>(
              ParsePanel("[Window00]\ngauge00=dial_fixture!dial, 10,10,148,104\n", "panel.cfg"),
              TEST_MODULES_DIR, ParseScenario("at 600 end\n", "scenario"));
        },
        options);
    // Bind runs before the serving thread starts, so port is known to every request.
    port = view->Bind();
    // Serve blocks on its own thread until Stop; TearDown joins that thread.
    serving = std::thread([this] { view->Serve(); });
    // The simulation thread publishes its first state before it takes a task.
    ASSERT_TRUE(view->Call([](Simulation&) {}, 60s)) << "the simulation thread never started";
  }
  void TearDown() override {
    // view stays null when SetUp skipped, and there is then no thread to join.
    if (!view) return;
    // Stop must come first, or join would wait on a Serve that never returns.
    view->Stop();
    serving.join();
  }
  // A request from `from` to this machine's network address, and all of
  // its answer: the connection closes after it.
  std::string Ask(const char* from, std::string request) {
    // The header goes right after the request line. Because the server closes after answering, the
    // read below ends at the close rather than at its ten-second limit.
    request.insert(request.find("\r\n") + 2, "Connection: close\r\n");
    RawClient c(port, kHere, from);
    EXPECT_TRUE(c.connected());
    c.Send(request);
    // The predicate never says enough, so everything up to the close is returned.
    return c.ReadUntil([](const std::string&) { return false; }, 10s);
  }
  // Each header in extra must end in CRLF; the final CRLF ends the headers.
  std::string Get(const std::string& target, const std::string& extra = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: " + kHere + ":" + std::to_string(port) + "\r\n" + extra +
           "\r\n";
  }
  // Content-Length is taken from the body's size, so the JSON can change without recounting.
  std::string Click(const std::string& cookie) {
    const std::string body = R"({"x":46,"y":60,"event":"click"})";
    return "POST /api/mouse HTTP/1.1\r\nHost: " + std::string(kHere) + ":" + std::to_string(port) +
           "\r\nCookie: " + cookie +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  }

  std::unique_ptr<WebView> view;
  int port = 0;
  std::thread serving;
};

// For "HTTP/1.1 401 Unauthorized" the three characters at offset 9 give 401; an answer not
// starting with the status line gives 0.
int Status(const std::string& answer) {
  return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}

TEST_F(LanTest, ATokenLetsATabletInAndNothingElseDoes) {
  const std::string refused = Ask(kTablet, Get("/api/state"));
  EXPECT_EQ(Status(refused), 401) << refused;
  EXPECT_EQ(refused.find("updates"), std::string::npos) << "and no data";
  const std::string refusal_page =
      Ask(kTablet, Get("/", "Accept: text/html,application/xhtml+xml,*/*;q=0.8\r\n"));
  EXPECT_EQ(Status(refusal_page), 401);
  EXPECT_NE(refusal_page.find("\r\nContent-Type: text/html"), std::string::npos)
      << "a browser gets a page: " << refusal_page;
  EXPECT_NE(refusal_page.find("the link <code>panelhost serve</code> printed"), std::string::npos)
      << refusal_page;
  // Neither a wrong token in the query nor a valid one with a character added to the cookie gets
  // in.
  EXPECT_EQ(Status(Ask(kTablet, Get("/api/state?token=not-the-token-0123"))), 401);
  EXPECT_EQ(Status(Ask(kTablet, Get("/api/state", "Cookie: panel_token=" + std::string(kFull) + "x\r\n"))),
            401);
  EXPECT_EQ(Status(Ask("127.0.0.1",
                       "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n")),
            200)
      << "this machine's own browser needs no token";

  // The printed link: a cookie keeps the page in, the token leaves the URL.
  RawClient link(port, kHere, kTablet);
  // Without Connection: close the server may keep the socket open, so the read stops at the end of
  // the headers instead.
  link.Send(Get("/?token=" + std::string(kFull)));
  link.ReadUntil([](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; }, 5s);
  EXPECT_EQ(Status(link.received()), 303) << link.received();
  EXPECT_NE(link.received().find("\r\nLocation: /\r\n"), std::string::npos);
  EXPECT_NE(link.received().find("\r\nSet-Cookie: panel_token=" + std::string(kFull) +
                                 "; Path=/; HttpOnly; SameSite=Strict"),
            std::string::npos)
      << link.received();
  const std::string full = "panel_token=" + std::string(kFull), watch = "panel_token=" + std::string(kWatch);
  const std::string page = Ask(kTablet, Get("/api/state", "Cookie: " + full + "\r\n"));
  EXPECT_EQ(Status(page), 200);
  EXPECT_NE(page.find("updates"), std::string::npos);
  EXPECT_EQ(Status(Ask(kTablet, Click(full))), 200) << "the full link presses";

  // The watching link: the page and its stream, no presses.
  EXPECT_EQ(Status(Ask(kTablet, Get("/api/state", "Cookie: " + watch + "\r\n"))), 200);
  // A watch token is recognised but not allowed to press: 403, not 401.
  const std::string pressed = Ask(kTablet, Click(watch));
  EXPECT_EQ(Status(pressed), 403) << pressed;
  RawClient stream(port, kHere, kTablet);
  stream.Send(
      Get("/api/stream", "Cookie: " + watch +
                             "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: "
                             "13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"));
  // The upgrade answer is followed by a stream message; reading stops once it holds "access".
  const std::string& hello =
      stream.ReadUntil([](const std::string& s) { return s.find("\"access\"") != std::string::npos; }, 5s);
  EXPECT_EQ(Status(hello), 101);
  EXPECT_NE(hello.find(R"("access":"watch")"), std::string::npos) << "the page knows it only watches";

  // The Host header names another machine; the full cookie alone does not get the request past
  // that check.
  EXPECT_EQ(Status(Ask(kTablet,
                       "GET /api/state HTTP/1.1\r\nHost: attacker.example\r\nCookie: " + full + "\r\n\r\n")),
            403)
      << "a name not of this machine is refused, token or not";
}

// `panelhost serve --lan` in the test's namespace: the links to type or
// scan, and the server behind them.
TEST(LanServe, PrintsTheLinksAndAQrCode) {
  // g_skip is read here again because this test does not use LanTest's SetUp.
  if (g_skip) GTEST_SKIP() << g_skip;
  const std::string workdir = ::testing::TempDir() + "/lan";
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // The child points stdout and stderr at the pipe and execs the server; _exit(127) runs only if
  // execl fails.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::dup2(pipe_fds[1], STDERR_FILENO);
    ::execl(PANELHOST, PANELHOST, "serve", "--lan", "--port", "0", "--workdir", workdir.c_str(), "--token",
            kFull, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // The parent closed its write end first, so fgets sees end of file if the child exits early.
  FILE* out = ::fdopen(pipe_fds[0], "r");
  std::string printed;
  char line[4096];
  int qr_lines = 0;
  // The server keeps running and its output stays open, so reading stops after ten QR rows instead
  // of waiting for an end that never comes.
  while (qr_lines < 10 && std::fgets(line, sizeof line, out)) {
    printed += line;
    if (std::string(line).find("\u2588") != std::string::npos) ++qr_lines;
  }
  std::smatch m;
  // Group 1 captures whichever veth address was printed and group 2 the port, both used below to
  // reach the server.
  const bool found = std::regex_search(
      printed, m,
      std::regex(R"(watch and press: http://(10\.77\.0\.[12]):(\d+)/\?token=)" + std::string(kFull)));
  EXPECT_TRUE(found) << printed;
  // The watching link must hold a new token of 22 characters from letters, digits, '_' and '-'.
  EXPECT_TRUE(std::regex_search(printed,
                                std::regex(R"(watch only: +http://[0-9.]+:\d+/\?token=[A-Za-z0-9_-]{22}\n)")))
      << "a fresh watching token: " << printed;
  EXPECT_EQ(qr_lines, 10) << "a QR code follows";
  if (found) {
    // The printed address is reached from the tablet's address with no token, so 401 shows that
    // this server, too, asks for one.
    RawClient tablet(std::stoi(m[2]), m[1].str().c_str(), kTablet);
    tablet.Send("GET /api/state HTTP/1.1\r\nHost: " + m[1].str() + ":" + m[2].str() + "\r\n\r\n");
    EXPECT_EQ(tablet.Status(), 401);
  }
  ::kill(pid, SIGTERM);
  // waitpid collects the status; the exit check passes only if SIGTERM led to a normal exit with
  // code 0.
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::fclose(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "stops cleanly";
}

}  // namespace
}  // namespace host

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Before any thread: the whole process moves into the new namespace.
  if (::geteuid() != 0) {
    // Each failure leaves a reason and all tests still run: each skips itself with that reason.
    host::g_skip = "making a network namespace with a veth pair needs root";
  } else if (::unshare(CLONE_NEWNET) != 0) {
    host::g_skip = "unshare(CLONE_NEWNET) failed: no network namespace of the test's own";
  } else if (std::system("ip link set lo up && ip link add corvel0 type veth peer name corvel1 && "
                         "ip addr add 10.77.0.1/24 dev corvel0 && ip addr add 10.77.0.2/24 dev corvel1 && "
                         "ip link set corvel0 up && ip link set corvel1 up") != 0) {
    host::g_skip = "ip could not make the veth pair in the test's namespace";
  }
  return RUN_ALL_TESTS();
}
