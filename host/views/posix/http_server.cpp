// The web view's HTTP server on POSIX sockets: one thread, poll() over the
// listening socket, a wake-up eventfd and every connection.
#include "host/views/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "host/views/websocket.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 16 * 1024;
// After a refusal the server reads and drops what the client still sends, so
// that the client reads the answer instead of a reset; for so long at most.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr std::size_t kLingerBytes = 64 * 1024 * 1024;

const char* Reason(int status) {
  switch (status) {
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 415:
      return "Unsupported Media Type";
    case 426:
      return "Upgrade Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return status < 400 ? "OK" : "Error";
  }
}

HttpResponse ErrorResponse(int status, const std::string& why) {
  return {status, "application/json", nlohmann::json{{"error", why}}.dump(), {}};
}

std::string PeerName(const sockaddr_storage& a) {
  char buf[INET6_ADDRSTRLEN] = "?";
  if (a.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, buf, sizeof buf);
  else if (a.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, buf, sizeof buf);
  return buf;
}

}  // namespace

struct HttpServer::Impl {
  enum class Phase {
    kHead,       // reading a request head
    kBody,       // reading its body
    kWaiting,    // handed to the handler, waiting for the answer
    kStream,     // a WebSocket
    kLingering,  // answered for the last time: flush, then drop what comes
  };
  struct Connection {
    int fd = -1;
    ConnectionId id = 0;
    std::string peer;
    Phase phase = Phase::kHead;
    std::string in;
    RequestHead head;
    std::size_t head_bytes = 0, body_bytes = 0;
    bool request_started = false;  // a byte of the next request has come
    Clock::time_point started, last_activity, linger_until;
    bool keep_alive = true;
    std::deque<std::shared_ptr<const std::string>> out;
    std::size_t out_offset = 0, out_bytes = 0;
    bool write_shut = false;
    bool broken = false;  // a write failed: closed by the loop, not by whoever wrote
    std::size_t discarded = 0;
  };
  ServerLimits limits;
  Handlers handlers;
  std::vector<std::pair<std::string, std::string>> default_headers;
  int listen_fd = -1, wake_fd = -1;
  std::atomic<bool> stopping{false};
  std::thread::id loop_thread;
  std::unordered_map<ConnectionId, Connection> connections;
  std::vector<ConnectionId> ended_streams;  // not yet told to the handler
  std::map<std::string, std::size_t> per_client;
  ConnectionId next_id = 1;
  std::chrono::milliseconds tick_interval{250};
  Clock::time_point next_tick = Clock::now();

  mutable std::mutex inbox_mu;
  std::vector<std::pair<ConnectionId, HttpResponse>> inbox;
  std::atomic<std::size_t> connection_count{0}, stream_count{0};
  std::atomic<std::uint64_t> refused_busy{0}, refused_requests{0};

  std::string Serialize(const HttpResponse& r, bool keep_alive, bool head_only) const {
    std::string s = "HTTP/1.1 " + std::to_string(r.status) + " " + Reason(r.status) + "\r\n";
    if (!r.content_type.empty()) s += "Content-Type: " + r.content_type + "\r\n";
    s += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    for (const auto& [k, v] : default_headers) s += k + ": " + v + "\r\n";
    for (const auto& [k, v] : r.headers) s += k + ": " + v + "\r\n";
    s += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!head_only) s += r.body;
    return s;
  }

  void Queue(Connection& c, std::shared_ptr<const std::string> bytes) {
    c.out_bytes += bytes->size();
    c.out.push_back(std::move(bytes));
  }

  // Sends what the socket takes now; false when the connection broke.
  bool Flush(Connection& c) {
    while (!c.out.empty()) {
      const std::string& front = *c.out.front();
      const ssize_t n =
          ::send(c.fd, front.data() + c.out_offset, front.size() - c.out_offset, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        if (errno == EINTR) continue;
        return false;
      }
      c.out_offset += static_cast<std::size_t>(n);
      c.out_bytes -= static_cast<std::size_t>(n);
      if (c.out_offset == front.size()) {
        c.out.pop_front();
        c.out_offset = 0;
      }
    }
    if (c.phase == Phase::kLingering && !c.write_shut) {
      ::shutdown(c.fd, SHUT_WR);
      c.write_shut = true;
    }
    return true;
  }

  // The server's own last answer on a connection.
  void Refuse(Connection& c, int status, const std::string& why) {
    ++refused_requests;
    Queue(c, std::make_shared<const std::string>(Serialize(ErrorResponse(status, why), false, false)));
    c.phase = Phase::kLingering;
    c.linger_until = Clock::now() + kLinger;
    c.in.clear();
    c.in.shrink_to_fit();
  }

  void Close(ConnectionId id) {
    auto it = connections.find(id);
    if (it == connections.end()) return;
    Connection& c = it->second;
    const bool was_stream = c.phase == Phase::kStream;
    ::close(c.fd);
    if (--per_client[c.peer] == 0) per_client.erase(c.peer);
    connections.erase(it);
    connection_count = connections.size();
    if (was_stream) {
      --stream_count;
      ended_streams.push_back(id);
    }
  }

  // The handler hears of ended streams here, never from inside Send(): it may
  // be walking its list of streams.
  void TellEndedStreams() {
    while (!ended_streams.empty()) {
      std::vector<ConnectionId> ended;
      ended.swap(ended_streams);
      for (ConnectionId id : ended)
        if (handlers.stream_closed) handlers.stream_closed(id);
    }
  }

  void Accept() {
    for (;;) {
      sockaddr_storage addr{};
      socklen_t len = sizeof addr;
      const int fd =
          ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;  // EAGAIN, or a connection that went before it was taken
      const std::string peer = PeerName(addr);
      const char* busy = nullptr;
      int status = 503;
      if (connections.size() >= limits.max_connections) {
        busy = "the server holds as many connections as it takes; try again shortly";
      } else if (per_client[peer] >= limits.max_per_client) {
        busy = "too many connections from this address";
        status = 429;
      }
      if (busy) {
        if (per_client[peer] == 0) per_client.erase(peer);
        ++refused_busy;
        HttpResponse r = ErrorResponse(status, busy);
        r.headers.emplace_back("Retry-After", "1");
        const std::string bytes = Serialize(r, false, false);
        [[maybe_unused]] ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
        continue;
      }
      Connection c;
      c.fd = fd;
      c.id = next_id++;
      c.peer = peer;
      c.last_activity = Clock::now();
      ++per_client[peer];
      connections.emplace(c.id, std::move(c));
      connection_count = connections.size();
    }
  }

  // Reads what the socket has; false when the peer closed or the connection broke.
  bool Read(Connection& c) {
    char buf[kReadChunk];
    // A fast sender gives way to the other connections after this much.
    for (std::size_t budget = 16 * kReadChunk; budget > 0; budget -= sizeof buf) {
      // Never more than the limits ask for: the rest waits in the socket.
      if (c.phase != Phase::kLingering &&
          c.in.size() > limits.request.max_head + limits.request.max_body + kReadChunk)
        return true;
      const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) return false;
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      c.last_activity = Clock::now();
      if (c.phase == Phase::kLingering) {
        c.discarded += static_cast<std::size_t>(n);
        if (c.discarded > kLingerBytes) return false;
        continue;
      }
      if (!c.request_started) {
        c.request_started = true;
        c.started = c.last_activity;
      }
      c.in.append(buf, static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < sizeof buf) return true;
    }
    return true;
  }

  // Takes whole requests out of what was read.
  void Parse(Connection& c) {
    if (c.phase == Phase::kHead && c.request_started) {
      HeadParse p = ParseRequestHead(c.in, limits.request);
      if (p.state == HeadParse::kRefused) return Refuse(c, p.refusal.status, p.refusal.why);
      if (p.state == HeadParse::kIncomplete) return;
      const BodyLength body = ReadBodyLength(p.head, limits.request.max_body);
      if (body.refusal) return Refuse(c, body.refusal->status, body.refusal->why);
      c.head = std::move(p.head);
      c.head_bytes = p.length;
      c.body_bytes = body.bytes;
      c.phase = Phase::kBody;
    }
    if (c.phase == Phase::kBody) {
      if (c.in.size() < c.head_bytes + c.body_bytes) return;
      HttpRequest r;
      r.id = c.id;
      r.peer = c.peer;
      r.head = std::move(c.head);
      r.body = c.in.substr(c.head_bytes, c.body_bytes);
      c.in.erase(0, c.head_bytes + c.body_bytes);
      c.keep_alive = r.head.KeepAlive();
      c.phase = Phase::kWaiting;
      c.started = Clock::now();  // now the time the answer takes
      handlers.request(std::move(r));
    }
  }

  void ReadStream(Connection& c) {
    for (;;) {
      ClientFrame f = ParseClientFrame(c.in, 4096);
      if (f.state == ClientFrame::kIncomplete) return;
      if (f.state == ClientFrame::kRefused) {
        std::string close;
        AppendWebSocketFrame(&close, kWsClose, std::string("\x03\xEA", 2));  // 1002: protocol error
        return Linger(c, std::move(close));
      }
      c.in.erase(0, f.length);
      if (f.opcode == kWsClose) {
        std::string close;
        AppendWebSocketFrame(&close, kWsClose, f.payload.substr(0, 2));
        return Linger(c, std::move(close));
      }
      if (f.opcode == kWsPing) {
        if (c.out_bytes > limits.max_stream_backlog) return Linger(c, std::string("\x88\x02\x03\xF0", 4));
        auto pong = std::make_shared<std::string>();
        AppendWebSocketFrame(pong.get(), kWsPong, f.payload);
        Queue(c, std::move(pong));
      }
      // Text and binary frames from the page carry nothing the server reads.
    }
  }

  void Linger(Connection& c, std::string last) {
    if (c.phase == Phase::kStream) {
      --stream_count;
      ended_streams.push_back(c.id);
    }
    Queue(c, std::make_shared<const std::string>(std::move(last)));
    c.phase = Phase::kLingering;
    c.linger_until = Clock::now() + kLinger;
    c.in.clear();
  }

  void TakeAnswers() {
    for (;;) {
      std::vector<std::pair<ConnectionId, HttpResponse>> answers;
      {
        std::lock_guard lock(inbox_mu);
        answers.swap(inbox);
      }
      if (answers.empty()) return;
      TakeAnswers(answers);
    }
  }

  void TakeAnswers(std::vector<std::pair<ConnectionId, HttpResponse>>& answers) {
    for (auto& [id, response] : answers) {
      auto it = connections.find(id);
      if (it == connections.end() || it->second.phase != Phase::kWaiting) continue;
      Connection& c = it->second;
      const bool head_only = c.head.method == "HEAD";
      Queue(c, std::make_shared<const std::string>(Serialize(response, c.keep_alive, head_only)));
      AfterAnswer(c);
    }
  }

  void AfterAnswer(Connection& c) {
    if (!c.keep_alive) {
      c.phase = Phase::kLingering;
      c.linger_until = Clock::now() + kLinger;
      c.in.clear();
    } else {
      c.phase = Phase::kHead;
      c.request_started = !c.in.empty();
      c.started = c.last_activity = Clock::now();
      Parse(c);  // a request sent before this answer
    }
    if (!Flush(c)) c.broken = true;
  }

  // Closes what broke while others wrote to it; the loop calls this where no
  // one walks the connections.
  void Sweep() {
    std::vector<ConnectionId> broken;
    for (const auto& [id, c] : connections)
      if (c.broken) broken.push_back(id);
    for (ConnectionId id : broken) Close(id);
  }

  void Timers() {
    const auto now = Clock::now();
    std::vector<ConnectionId> gone;
    for (auto& [id, c] : connections) {
      switch (c.phase) {
        case Phase::kHead:
        case Phase::kBody:
          if (c.request_started && now - c.started > limits.request_deadline) {
            Refuse(c, 408,
                   "the request took longer than " +
                       std::to_string(limits.request_deadline.count() / 1000.0).substr(0, 3) +
                       " s to arrive");
            if (!Flush(c)) gone.push_back(id);
          } else if (!c.request_started && now - c.last_activity > limits.idle_timeout) {
            gone.push_back(id);
          }
          break;
        case Phase::kWaiting:
          if (now - c.started > limits.answer_timeout) {
            Queue(c, std::make_shared<const std::string>(Serialize(
                         ErrorResponse(503, "the simulation did not answer in time"), false, false)));
            c.keep_alive = false;
            AfterAnswer(c);
          }
          break;
        case Phase::kLingering:
          if (now > c.linger_until) gone.push_back(id);
          break;
        case Phase::kStream:
          break;
      }
    }
    for (ConnectionId id : gone) Close(id);
  }

  Clock::time_point NextTimer() const {
    Clock::time_point t = next_tick;
    for (const auto& [id, c] : connections) {
      if ((c.phase == Phase::kHead || c.phase == Phase::kBody) && c.request_started)
        t = std::min(t, c.started + limits.request_deadline);
      else if (c.phase == Phase::kHead)
        t = std::min(t, c.last_activity + limits.idle_timeout);
      else if (c.phase == Phase::kLingering)
        t = std::min(t, c.linger_until);
      else if (c.phase == Phase::kWaiting)
        t = std::min(t, c.started + limits.answer_timeout);
    }
    return t;
  }

  void Loop() {
    loop_thread = std::this_thread::get_id();
    std::vector<pollfd> fds;
    std::vector<ConnectionId> ids;
    while (!stopping) {
      fds.clear();
      ids.clear();
      fds.push_back({wake_fd, POLLIN, 0});
      fds.push_back({listen_fd, POLLIN, 0});
      for (const auto& [id, c] : connections) {
        short events = 0;
        if (c.phase != Phase::kWaiting && (c.phase != Phase::kHead || c.in.size() <= limits.request.max_head))
          events |= POLLIN;
        if (!c.out.empty()) events |= POLLOUT;
        fds.push_back({c.fd, events, 0});
        ids.push_back(id);
      }
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(NextTimer() - Clock::now());
      const int timeout = static_cast<int>(std::clamp<std::int64_t>(wait.count() + 1, 0, 1000));
      const int ready = ::poll(fds.data(), fds.size(), timeout);
      if (ready < 0 && errno != EINTR) throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
      bool woken = false;
      if (ready > 0 && (fds[0].revents & POLLIN)) {
        std::uint64_t v;
        [[maybe_unused]] ssize_t n = ::read(wake_fd, &v, sizeof v);
        woken = true;
      }
      TakeAnswers();
      if (ready > 0 && (fds[1].revents & POLLIN)) Accept();
      for (std::size_t i = 0; ready > 0 && i < ids.size(); ++i) {
        const short revents = fds[i + 2].revents;
        if (!revents) continue;
        auto it = connections.find(ids[i]);
        if (it == connections.end()) continue;
        Connection& c = it->second;
        bool alive = true;
        if (revents & (POLLIN | POLLHUP | POLLERR)) {
          alive = Read(c);
          if (alive && c.phase == Phase::kStream)
            ReadStream(c);
          else if (alive && c.phase != Phase::kLingering)
            Parse(c);
        }
        if (alive && it->second.fd >= 0) alive = Flush(c);
        if (!alive) Close(ids[i]);
      }
      TakeAnswers();
      Timers();
      Sweep();
      TellEndedStreams();
      if (woken || Clock::now() >= next_tick) {
        next_tick = Clock::now() + tick_interval;
        if (handlers.tick) handlers.tick();
        Sweep();
        TellEndedStreams();
      }
    }
    std::vector<ConnectionId> all;
    for (const auto& [id, c] : connections) all.push_back(id);
    for (ConnectionId id : all) Close(id);
    TellEndedStreams();
  }
};

HttpServer::HttpServer(ServerLimits limits, Handlers handlers,
                       std::vector<std::pair<std::string, std::string>> headers)
    : impl_(std::make_unique<Impl>()) {
  impl_->limits = limits;
  impl_->handlers = std::move(handlers);
  impl_->default_headers = std::move(headers);
  impl_->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl_->wake_fd < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
}

HttpServer::~HttpServer() {
  for (auto& [id, c] : impl_->connections) ::close(c.fd);
  if (impl_->listen_fd >= 0) ::close(impl_->listen_fd);
  ::close(impl_->wake_fd);
}

int HttpServer::Listen(const std::string& address, int port) {
  const std::string where = address + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
    throw std::runtime_error("cannot listen on " + where + " (not an address of this machine)");
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> hold(found, ::freeaddrinfo);
  const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("cannot listen on " + where + ": " + std::strerror(errno));
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 128) != 0) {
    const int e = errno;
    ::close(fd);
    throw std::runtime_error("cannot listen on " + where + " (" + std::strerror(e) +
                             "; in use, or not an address of this machine)");
  }
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  impl_->listen_fd = fd;
  return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                           : reinterpret_cast<sockaddr_in&>(bound).sin_port);
}

void HttpServer::Run() { impl_->Loop(); }

void HttpServer::Stop() {
  impl_->stopping = true;
  Wake();
}

void HttpServer::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(impl_->wake_fd, &one, sizeof one);
}

void HttpServer::Answer(ConnectionId id, HttpResponse response) {
  {
    std::lock_guard lock(impl_->inbox_mu);
    impl_->inbox.emplace_back(id, std::move(response));
  }
  if (std::this_thread::get_id() != impl_->loop_thread) Wake();
}

void HttpServer::OpenStream(ConnectionId id, const std::string& accept) {
  auto it = impl_->connections.find(id);
  if (it == impl_->connections.end()) return;
  Impl::Connection& c = it->second;
  std::string s =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      accept + "\r\n\r\n";
  impl_->Queue(c, std::make_shared<const std::string>(std::move(s)));
  c.phase = Impl::Phase::kStream;
  ++impl_->stream_count;
}

bool HttpServer::Send(ConnectionId id, std::shared_ptr<const std::string> bytes) {
  auto it = impl_->connections.find(id);
  if (it == impl_->connections.end() || it->second.phase != Impl::Phase::kStream) return false;
  Impl::Connection& c = it->second;
  if (c.out_bytes + bytes->size() > impl_->limits.max_stream_backlog) {
    impl_->Linger(c, std::string("\x88\x02\x03\xF0", 4));  // close 1008: the reader fell behind
    return false;
  }
  impl_->Queue(c, std::move(bytes));
  if (!impl_->Flush(c)) {
    c.broken = true;
    return false;
  }
  return true;
}

std::size_t HttpServer::Backlog(ConnectionId id) const {
  auto it = impl_->connections.find(id);
  return it == impl_->connections.end() ? 0 : it->second.out_bytes;
}

void HttpServer::SetTickInterval(std::chrono::milliseconds interval) {
  impl_->tick_interval = interval;
  impl_->next_tick = std::min(impl_->next_tick, Clock::now() + interval);
}

HttpServer::Counts HttpServer::counts() const {
  return {impl_->connection_count, impl_->stream_count, impl_->refused_busy, impl_->refused_requests};
}

bool IsLoopbackAddress(const std::string& address) {
  if (LowerAscii(address) == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

std::vector<std::string> AllowedHosts(const std::string& bind, int port) {
  std::vector<std::string> names = {"127.0.0.1", "localhost", "[::1]"};
  in6_addr v6{};
  const std::string bound = LowerAscii(inet_pton(AF_INET6, bind.c_str(), &v6) == 1 ? "[" + bind + "]" : bind);
  if (std::find(names.begin(), names.end(), bound) == names.end()) names.push_back(bound);
  std::vector<std::string> hosts;
  for (const std::string& n : names) {
    hosts.push_back(n + ":" + std::to_string(port));
    if (port == 80) hosts.push_back(n);  // browsers leave the default port out
  }
  return hosts;
}

}  // namespace host
