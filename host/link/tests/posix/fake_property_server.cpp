/*
 * A loopback TCP server for tests that records every CRLF-terminated line its clients send,
 * answers each "get" line from a scripted table of values, and can apply "set" lines to that
 * table. The constructor binds and listens, then starts a thread running Serve. Serve polls a wake
 * pipe, the listener and every client until the destructor writes to the pipe and joins the
 * thread. The recorded lines and the table are shared with the test thread under one mutex.
 * FullListener instead leaves a listener whose queue one connection already fills.
 */
#include "host/link/tests/fake_property_server.h"

#include <atomic>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace host::testing {

struct FakePropertyServer::State {
  FakeServerScript script;
  int listener = -1;
  int port = 0;
  int wake[2] = {-1, -1};  // written to stop the thread
  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  // Every complete line from any client, in the order the server thread read them; guarded by
  // mutex.
  std::vector<std::string> lines;
  std::thread thread;

  void Send(int fd, const std::string& text) {
    if (!script.split_answers) {
      ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
      return;
    }
    // With splitting on, the reply goes out in two sends 2 ms apart; for "5.5\r\n" (5 bytes) that
    // is 2 bytes, then 3.
    const std::size_t half = text.size() / 2;
    ::send(fd, text.data(), half, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::send(fd, text.data() + half, text.size() - half, MSG_NOSIGNAL);
  }

  struct Client {
    int fd;
    std::string pending;
    int answers = 0;
  };

  // Takes what arrived on a connection; false once it is to be closed.
  bool Handle(Client& c) {
    char buffer[4096];
    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    c.pending.append(buffer, static_cast<std::size_t>(n));
    std::string reply;
    bool closing = false;
    std::size_t eol;
    // Only whole lines are taken; a partial line stays in pending until a later recv completes it,
    // and once closing is set the lines after it are left unread.
    while (!closing && (eol = c.pending.find("\r\n")) != std::string::npos) {
      const std::string line = c.pending.substr(0, eol);
      c.pending.erase(0, eol + 2);
      {
        std::lock_guard lock(mutex);
        lines.push_back(line);
      }
      arrived.notify_all();
      if (script.apply_sets && line.rfind("set ", 0) == 0) {
        const std::size_t space = line.find(' ', 4);
        std::lock_guard lock(mutex);
        // For "set /a/b 5" the key is "/a/b" and the value "5"; a set line with no second space is
        // recorded but changes nothing.
        if (space != std::string::npos) script.values[line.substr(4, space - 4)] = line.substr(space + 1);
      }
      // Lines other than get, and every line while stalling, get no answer but are still recorded
      // above.
      if (line.rfind("get ", 0) != 0 || script.stall) continue;
      std::lock_guard lock(mutex);
      auto it = script.values.find(line.substr(4));
      // A property missing from the table is answered with an empty line.
      reply += (it == script.values.end() ? "" : it->second) + "\r\n";
      // The count starts at 1, so a close_after_answers of zero or less never closes; the replies
      // already built are still sent before Serve closes the socket.
      closing = ++c.answers == script.close_after_answers;
    }
    if (!reply.empty()) Send(c.fd, reply);
    return !closing;
  }

  // Serves every connection until told to stop, as FlightGear does.
  void Serve() {
    std::vector<Client> clients;
    for (;;) {
      std::vector<pollfd> p = {{wake[0], POLLIN, 0}, {listener, POLLIN, 0}};
      for (const Client& c : clients) p.push_back({c.fd, POLLIN, 0});
      // A failed poll, such as one interrupted by a signal, is simply retried.
      if (::poll(p.data(), p.size(), -1) < 0) continue;
      // The wake pipe is checked first, so data still waiting on clients is dropped at shutdown.
      if (p[0].revents & POLLIN) break;
      // Walking backwards keeps erasing from shifting clients not yet visited; p[i + 2] skips the
      // wake and listener entries.
      for (std::size_t i = clients.size(); i-- > 0;) {
        if (!(p[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) || Handle(clients[i])) continue;
        ::close(clients[i].fd);
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
      }
      if (p[1].revents & POLLIN) {
        // A new client is added after this round's poll entries, so it is first polled on the next
        // pass.
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        int one = 1;  // split answers go out as two segments at once
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        clients.push_back({fd, {}, 0});
      }
    }
    for (const Client& c : clients) ::close(c.fd);
  }
};

FakePropertyServer::FakePropertyServer(FakeServerScript script) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.script = std::move(script);
  if (::pipe(s.wake) != 0) throw std::runtime_error("fake server: pipe");
  s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname then reads back the port actually bound.
  a.sin_port = htons(static_cast<std::uint16_t>(s.script.port));
  socklen_t len = sizeof a;
  // A port that a server of the same test left may still hold connections.
  int one = 1;
  ::setsockopt(s.listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(s.listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s.listener, 8) != 0 ||
      ::getsockname(s.listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("fake server: cannot listen on 127.0.0.1");
  s.port = ntohs(a.sin_port);
  // The thread holds a reference into the heap State, which stays in place until the destructor
  // has joined it.
  s.thread = std::thread([&s] { s.Serve(); });
}

FakePropertyServer::~FakePropertyServer() {
  State& s = *state_;
  char stop = 1;
  // One byte is enough to make poll return; the write's result is not checked.
  [[maybe_unused]] ssize_t n = ::write(s.wake[1], &stop, 1);
  s.thread.join();
  ::close(s.listener);
  ::close(s.wake[0]);
  ::close(s.wake[1]);
}

int FakePropertyServer::port() const { return state_->port; }

std::vector<std::string> FakePropertyServer::received() const {
  std::lock_guard lock(state_->mutex);
  return state_->lines;
}

// False if fewer than count lines have arrived after 5 seconds.
bool FakePropertyServer::WaitForLines(std::size_t count) const {
  std::unique_lock lock(state_->mutex);
  return state_->arrived.wait_for(lock, std::chrono::seconds(5),
                                  [&] { return state_->lines.size() >= count; });
}

void FakePropertyServer::SetValue(const std::string& property, const std::string& text) {
  std::lock_guard lock(state_->mutex);
  state_->script.values[property] = text;
}

std::vector<std::string> FakePropertyServer::sets() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> out;
  for (const std::string& line : state_->lines)
    if (line.rfind("set ", 0) == 0) out.push_back(line);
  return out;
}

// Binds to port 0 to learn a free port, then closes it, so nothing holds the port afterwards.
int FakePropertyServer::UnusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

FullListener::FullListener() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // A queue of none: Linux still takes one connection, then drops the
  // handshakes of the others.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 0) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("full listener: cannot listen on 127.0.0.1");
  port_ = ntohs(a.sin_port);
  // This connection occupies the listener's queue and stays open until the destructor.
  queued_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(queued_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    throw std::runtime_error("full listener: cannot fill the queue");
}

FullListener::~FullListener() {
  ::close(queued_);
  ::close(listener_);
}

}  // namespace host::testing
