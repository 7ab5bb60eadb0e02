// The web view's HTTP server on Boost.Beast and Asio: one io_context thread
// holds every connection. Beast reads and writes the protocols (requests
// within a head and body limit, responses, the WebSocket handshake, frames,
// ping and pong, UTF-8 and close codes); this file keeps the policy: the
// deadlines, the connection caps, the refusals and the streams' back-pressure.
#include "host/views/http_server.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

namespace host {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using beast::error_code;

// After a refusal the server reads and drops what the client still sends, so
// that the client reads the answer instead of a reset; for so long at most.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr std::size_t kLingerBytes = 64 * 1024 * 1024;
// How often the streams are looked at for readers that stopped reading.
constexpr auto kStallCheck = std::chrono::milliseconds(250);

HttpResponse ErrorResponse(int status, const std::string& why) {
  return {status, "application/json", nlohmann::json{{"error", why}}.dump(), {}};
}

std::string PeerName(const asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
  return a.to_string();
}

bool PeerIsLoopback(const asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).is_loopback();
  return a.is_loopback();
}

RequestHead ToHead(const http::request<http::string_body>& r) {
  RequestHead head;
  head.method = std::string(r.method_string());
  head.target = std::string(r.target());
  head.version = "HTTP/" + std::to_string(r.version() / 10) + "." + std::to_string(r.version() % 10);
  for (const auto& f : r) head.fields.push_back({std::string(f.name_string()), std::string(f.value())});
  return head;
}

// The request line (the start of `received`) ends with LF alone. Beast
// reads the version up to a CR and a head up to CR LF CR LF: such a request
// would be taken for another version, or waited for until its deadline.
bool BareLineFeed(std::string_view received) {
  const std::size_t lf = received.find('\n');
  return lf != std::string_view::npos && (lf == 0 || received[lf - 1] != '\r');
}
Refusal BareLineFeedRefusal() { return {400, "each line of the request ends with CR LF"}; }

// What a failed read of a request means: an answer, or nothing (the client
// went away). `received` is what is still unread of the request's head.
std::optional<Refusal> ReadRefusal(const error_code& ec, const RequestLimits& limits,
                                   std::string_view received) {
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return HeadTooLarge(limits);
  if (BareLineFeed(received)) return BareLineFeedRefusal();
  // Beast's parser takes HTTP/1.0 and 1.1 alone.
  if (ec == http::error::bad_version) return Refusal{505, "only HTTP/1.1 is spoken here"};
  if (ec == http::error::body_limit)
    return Refusal{413, "the body is larger than " + std::to_string(limits.max_body) + " bytes"};
  if (ec.category() == error_code(http::error::end_of_stream).category() &&
      ec != http::error::end_of_stream && ec != http::error::partial_message)
    return Refusal{400, "the request is malformed (" + ec.message() + ")"};
  return std::nullopt;
}

// RFC 9110's IMF-fixdate, in English whatever the locale.
std::string HttpDate(std::time_t t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char out[32];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return out;
}

std::string DateNow() { return HttpDate(std::time(nullptr)); }

constexpr const char* kServerName = "panelhost";
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace

struct HttpServer::Impl {
  class Connection;

  ServerLimits limits;
  Handlers handlers;
  std::vector<std::pair<std::string, std::string>> default_headers;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer tick_timer{io}, accept_retry{io};
  std::chrono::milliseconds tick_interval{250};
  Clock::time_point next_tick = Clock::now(), next_stall_check = Clock::now();
  std::uint64_t tick_generation = 0;
  std::unordered_map<ConnectionId, std::shared_ptr<Connection>> connections;
  std::map<std::string, std::size_t> per_client;
  // Connections not admitted (yet), oldest first: the ids grow.
  std::set<ConnectionId> strangers;
  std::vector<ConnectionId> ended_streams;  // not yet told to the handler
  bool telling_posted = false;
  ConnectionId next_id = 1;
  std::array<char, 16 * 1024> discard{};  // what lingering connections send, dropped
  std::atomic<std::size_t> connection_count{0}, stream_count{0};
  std::atomic<std::uint64_t> refused_busy{0}, refused_requests{0}, streams_dropped{0}, strangers_let_go{0};

  // The watched folder: inotify's descriptor on the loop, and the names
  // changed, each told once it has stood still until its time.
  struct Watch {
    explicit Watch(asio::io_context& io) : descriptor(io), settled(io) {}
    asio::posix::stream_descriptor descriptor;
    asio::steady_timer settled;
    std::chrono::milliseconds settle{0};
    std::function<void(const std::string&)> changed;
    std::map<std::string, Clock::time_point> waiting;
    alignas(inotify_event) std::array<char, 16 * 1024> buffer{};
  };
  std::unique_ptr<Watch> watch;
  void ReadWatch();
  void TellSettled();

  void Accept();
  void TakeConnection(tcp::socket socket);
  void Remove(ConnectionId id, bool was_stream);
  bool Admits(const HttpRequest& probe) const { return !handlers.admits || handlers.admits(probe); }
  void TellEndedStreams();
  void ScheduleTick();
  void Tick();
  void CheckStalls();
  void Shutdown();
  http::response<http::string_body> Serialize(HttpResponse r, unsigned version, bool keep_alive,
                                              bool head_only) const;
};

// One client connection: requests, then perhaps a WebSocket stream.
class HttpServer::Impl::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Impl& server, ConnectionId id, tcp::socket socket, std::string peer, bool loopback,
             bool admitted)
      : server_(server),
        id_(id),
        peer_(std::move(peer)),
        loopback_(loopback),
        admitted_(admitted),
        socket_(std::move(socket)),
        timer_(server.io),
        buffer_(server.limits.request.max_head + server.limits.request.max_body) {}

  const std::string& peer() const { return peer_; }
  bool admitted() const { return admitted_; }
  bool is_stream() const { return ws_.has_value(); }
  void Start() { WaitForRequest(); }
  void Answer(HttpResponse response);
  bool OpenStream();
  bool Send(std::shared_ptr<const std::string> message, bool binary);
  // The reader has not taken the message under way for too long.
  bool Stalled(Clock::time_point now) const {
    return writing_ && now - write_started_ > server_.limits.stream_stall;
  }
  void Drop() {
    ++server_.streams_dropped;
    Close();
  }
  void Close();

 private:
  enum class Phase { kIdle, kReading, kWaiting, kWriting, kLingering, kStream, kClosed };
  struct Message {
    std::shared_ptr<const std::string> bytes;
    bool binary;
  };

  // Arms the connection's one timer; a wait it replaces is ignored.
  template <typename Then>
  void Expire(Clock::duration after, Then then) {
    const std::uint64_t generation = ++timer_generation_;
    timer_.expires_after(after);
    timer_.async_wait([self = shared_from_this(), generation, then](error_code ec) {
      if (!ec && generation == self->timer_generation_) then(*self);
    });
  }
  void Disarm() {
    ++timer_generation_;
    timer_.cancel();
  }

  void WaitForRequest();
  void ReadRequest();
  void OnHead(error_code ec);
  void OnBody(error_code ec);
  void Write(http::response<http::string_body> response);
  void Refuse(int status, const std::string& why);
  void Linger();
  void LingerRead();
  void OnAccepted(error_code ec);
  void ReadStream();
  void WriteNext();

  Impl& server_;
  const ConnectionId id_;
  const std::string peer_;
  const bool loopback_;
  bool admitted_;
  tcp::socket socket_;  // until the connection becomes a stream
  asio::steady_timer timer_;
  std::uint64_t timer_generation_ = 0;
  Phase phase_ = Phase::kIdle;
  bool timed_out_ = false;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  RequestHead head_;                          // of the request being read, as the handler gets it
  http::request<http::string_body> request_;  // the one waiting for its answer
  http::response<http::string_body> response_;
  bool keep_alive_ = false;
  std::size_t discarded_ = 0;

  std::optional<websocket::stream<tcp::socket>> ws_;
  bool accepted_ = false, writing_ = false;
  Clock::time_point write_started_;
  std::deque<Message> out_;
  std::size_t backlog_ = 0;
};

void HttpServer::Impl::Connection::WaitForRequest() {
  phase_ = Phase::kIdle;
  if (buffer_.size() > 0) return ReadRequest();  // sent before the last answer
  // A connection not admitted has as long for its first request as a
  // request has to arrive: a silent crowd cannot sit on the places.
  Expire(admitted_ ? server_.limits.idle_timeout : server_.limits.request_deadline, [](Connection& c) {
    if (c.phase_ == Phase::kIdle) c.Close();
  });
  socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
    if (self->phase_ != Phase::kIdle) return;
    if (ec) return self->Close();
    self->ReadRequest();
  });
}

void HttpServer::Impl::Connection::ReadRequest() {
  phase_ = Phase::kReading;
  timed_out_ = false;
  Expire(server_.limits.request_deadline, [](Connection& c) {
    if (c.phase_ != Phase::kReading) return;
    c.timed_out_ = true;
    error_code ignored;
    c.socket_.cancel(ignored);
  });
  // A request line ended by LF alone is answered at once (Beast would wait
  // for a CR LF CR LF that never comes).
  std::array<char, 256> start{};
  std::size_t got = asio::buffer_copy(asio::buffer(start), buffer_.data());
  if (got == 0) {
    error_code ec;
    got = socket_.receive(asio::buffer(start), tcp::socket::message_peek, ec);
    if (ec) got = 0;
  }
  if (BareLineFeed(std::string_view(start.data(), got))) {
    const Refusal r = BareLineFeedRefusal();
    return Refuse(r.status, r.why);
  }
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(server_.limits.request.max_head));
  parser_->body_limit(server_.limits.request.max_body);
  http::async_read_header(socket_, buffer_, *parser_,
                          [self = shared_from_this()](error_code ec, std::size_t) { self->OnHead(ec); });
}

void HttpServer::Impl::Connection::OnHead(error_code ec) {
  if (phase_ != Phase::kReading) return;
  if (ec) return OnBody(ec);
  head_ = ToHead(parser_->get());
  if (auto refusal = TakeAbsoluteForm(head_)) return Refuse(refusal->status, refusal->why);
  if (auto refusal = CheckHead(head_, server_.limits.request)) return Refuse(refusal->status, refusal->why);
  const BodyLength length = ReadBodyLength(head_, server_.limits.request.max_body);
  if (length.refusal) return Refuse(length.refusal->status, length.refusal->why);
  if (!admitted_) {
    HttpRequest probe;
    probe.id = id_;
    probe.peer = peer_;
    probe.loopback = loopback_;
    probe.head = head_;
    if (server_.Admits(probe)) {
      admitted_ = true;
      server_.strangers.erase(id_);
    }
  }
  if (parser_->is_done()) return OnBody({});
  auto read_body = [self = shared_from_this()] {
    http::async_read(self->socket_, self->buffer_, *self->parser_,
                     [self](error_code e, std::size_t) { self->OnBody(e); });
  };
  // A client that waits for leave to send its body (RFC 9110's
  // "Expect: 100-continue") gets it once the head is taken.
  const auto expect = head_.Value("Expect");
  if (!expect || LowerAscii(*expect) != "100-continue" || head_.version != "HTTP/1.1") return read_body();
  asio::async_write(socket_, asio::buffer(kContinue),
                    [self = shared_from_this(), read_body](error_code e, std::size_t) {
                      if (self->phase_ != Phase::kReading) return;
                      if (e) return self->Close();
                      read_body();
                    });
}

void HttpServer::Impl::Connection::OnBody(error_code ec) {
  if (phase_ != Phase::kReading) return;
  if (timed_out_) {
    if (parser_ && !parser_->is_header_done() &&
        BareLineFeed(std::string_view(static_cast<const char*>(buffer_.data().data()), buffer_.size()))) {
      const Refusal r = BareLineFeedRefusal();
      return Refuse(r.status, r.why);
    }
    const double seconds = static_cast<double>(server_.limits.request_deadline.count()) / 1000.0;
    return Refuse(408,
                  "the request took longer than " + std::to_string(seconds).substr(0, 3) + " s to arrive");
  }
  if (ec) {
    const std::string_view unread =
        parser_ && !parser_->is_header_done()
            ? std::string_view(static_cast<const char*>(buffer_.data().data()), buffer_.size())
            : std::string_view();
    if (auto refusal = ReadRefusal(ec, server_.limits.request, unread))
      return Refuse(refusal->status, refusal->why);
    return Close();
  }
  request_ = parser_->release();
  parser_.reset();
  // A connection that showed no right to its place is let go after its
  // answer.
  keep_alive_ = request_.keep_alive() && admitted_;
  HttpRequest r;
  r.id = id_;
  r.peer = peer_;
  r.loopback = loopback_;
  r.head = std::move(head_);
  r.body = request_.body();
  phase_ = Phase::kWaiting;
  Expire(server_.limits.answer_timeout, [](Connection& c) {
    if (c.phase_ != Phase::kWaiting) return;
    c.keep_alive_ = false;
    c.Answer(ErrorResponse(503, "the simulation did not answer in time"));
  });
  server_.handlers.request(std::move(r));
}

void HttpServer::Impl::Connection::Answer(HttpResponse response) {
  if (phase_ != Phase::kWaiting) return;
  Disarm();
  const bool head_only = request_.method() == http::verb::head;
  Write(server_.Serialize(std::move(response), request_.version(), keep_alive_, head_only));
  request_ = {};
}

void HttpServer::Impl::Connection::Write(http::response<http::string_body> response) {
  phase_ = Phase::kWriting;
  response_ = std::move(response);
  // The client that does not read its answer is let go like a slow sender.
  Expire(server_.limits.request_deadline, [](Connection& c) {
    if (c.phase_ == Phase::kWriting) c.Close();
  });
  http::async_write(socket_, response_, [self = shared_from_this()](error_code ec, std::size_t) {
    if (self->phase_ != Phase::kWriting) return;
    self->response_ = {};
    if (ec) return self->Close();
    if (!self->keep_alive_) return self->Linger();
    self->WaitForRequest();
  });
}

void HttpServer::Impl::Connection::Refuse(int status, const std::string& why) {
  ++server_.refused_requests;
  keep_alive_ = false;
  buffer_.clear();
  buffer_.shrink_to_fit();
  Write(server_.Serialize(ErrorResponse(status, why), 11, false, false));
}

void HttpServer::Impl::Connection::Linger() {
  phase_ = Phase::kLingering;
  error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  Expire(kLinger, [](Connection& c) { c.Close(); });
  LingerRead();
}

void HttpServer::Impl::Connection::LingerRead() {
  socket_.async_read_some(asio::buffer(server_.discard),
                          [self = shared_from_this()](error_code ec, std::size_t n) {
                            if (self->phase_ != Phase::kLingering) return;
                            self->discarded_ += n;
                            if (ec || self->discarded_ > kLingerBytes) return self->Close();
                            self->LingerRead();
                          });
}

bool HttpServer::Impl::Connection::OpenStream() {
  if (phase_ != Phase::kWaiting) return false;
  if (!websocket::is_upgrade(request_)) {
    Answer(ErrorResponse(426, "the stream is a WebSocket: ask for the upgrade"));
    return false;
  }
  Disarm();
  phase_ = Phase::kStream;
  ++server_.stream_count;
  // A small send buffer: a reader that stops reading shows as a write
  // that does not finish within the stall, not after megabytes of buffer.
  error_code ignored;
  socket_.set_option(asio::socket_base::send_buffer_size(64 * 1024), ignored);
  ws_.emplace(std::move(socket_));
  ws_->read_message_max(server_.limits.max_stream_message);
  websocket::stream_base::timeout timeout;
  timeout.handshake_timeout = server_.limits.request_deadline;
  // A reader that answers no ping (or stopped reading, so that its pongs
  // wait) is let go; the page's browser answers pings by itself.
  timeout.idle_timeout = 2 * server_.limits.stream_stall;
  timeout.keep_alive_pings = true;
  ws_->set_option(timeout);
  websocket::permessage_deflate deflate;
  deflate.server_enable = true;
  deflate.server_max_window_bits = 12;  // a small window: little memory for each page
  deflate.compLevel = 3;
  deflate.msg_size_threshold = 256;
  ws_->set_option(deflate);
  const auto headers = server_.default_headers;
  // Beast names itself in a Server field the decorator leaves empty.
  ws_->set_option(websocket::stream_base::decorator([headers](websocket::response_type& res) {
    res.set(http::field::server, kServerName);
    res.set(http::field::date, DateNow());
    for (const auto& [k, v] : headers) res.set(k, v);
  }));
  ws_->async_accept(request_, [self = shared_from_this()](error_code ec) { self->OnAccepted(ec); });
  return true;
}

void HttpServer::Impl::Connection::OnAccepted(error_code ec) {
  request_ = {};
  buffer_.clear();
  buffer_.shrink_to_fit();
  if (ec || phase_ != Phase::kStream) return Close();
  accepted_ = true;
  ReadStream();
  WriteNext();
}

// Nothing the page sends is read; Beast answers its pings and closes, and
// refuses bad frames and text that is not UTF-8 with their close codes.
void HttpServer::Impl::Connection::ReadStream() {
  ws_->async_read(buffer_, [self = shared_from_this()](error_code ec, std::size_t) {
    if (self->phase_ != Phase::kStream) return;
    if (ec == beast::error::timeout) return self->Drop();  // it answered no ping
    if (ec) return self->Close();
    self->buffer_.clear();
    self->ReadStream();
  });
}

bool HttpServer::Impl::Connection::Send(std::shared_ptr<const std::string> message, bool binary) {
  if (phase_ != Phase::kStream) return false;
  if (backlog_ + message->size() > server_.limits.max_stream_backlog) {
    Drop();
    return false;
  }
  backlog_ += message->size();
  out_.push_back({std::move(message), binary});
  if (accepted_ && !writing_) WriteNext();
  return true;
}

void HttpServer::Impl::Connection::WriteNext() {
  if (out_.empty() || phase_ != Phase::kStream) {
    writing_ = false;
    return;
  }
  writing_ = true;
  write_started_ = Clock::now();
  const Message& m = out_.front();
  ws_->binary(m.binary);
  ws_->compress(!m.binary);  // the frames are PNG already
  ws_->async_write(asio::buffer(*m.bytes), [self = shared_from_this()](error_code ec, std::size_t) {
    if (self->phase_ != Phase::kStream) return;
    self->backlog_ -= self->out_.front().bytes->size();
    self->out_.pop_front();
    if (ec) return self->Close();
    self->WriteNext();
  });
}

void HttpServer::Impl::Connection::Close() {
  if (phase_ == Phase::kClosed) return;
  const bool was_stream = phase_ == Phase::kStream;
  phase_ = Phase::kClosed;
  Disarm();
  error_code ignored;
  if (ws_) {
    beast::get_lowest_layer(*ws_).close(ignored);
  } else {
    socket_.close(ignored);
  }
  backlog_ = 0;  // the messages stay until a write under way lets them go
  server_.Remove(id_, was_stream);
}

void HttpServer::Impl::Accept() {
  acceptor.async_accept([self = this](error_code ec, tcp::socket socket) {
    if (!self->acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors, say: try again in a moment rather than spin.
      self->accept_retry.expires_after(std::chrono::milliseconds(100));
      self->accept_retry.async_wait([self](error_code e) {
        if (!e) self->Accept();
      });
      return;
    }
    self->TakeConnection(std::move(socket));
    self->Accept();
  });
}

void HttpServer::Impl::TakeConnection(tcp::socket socket) {
  error_code ec;
  const tcp::endpoint remote = socket.remote_endpoint(ec);
  if (ec) return;
  const std::string peer = PeerName(remote.address());
  const bool loopback = PeerIsLoopback(remote.address());
  HttpRequest probe;
  probe.peer = peer;
  probe.loopback = loopback;
  const bool admitted = Admits(probe);
  const char* busy = nullptr;
  int status = 503;
  if (auto it = per_client.find(peer); it != per_client.end() && it->second >= limits.max_per_client) {
    busy = "too many connections from this address";
    status = 429;
  } else if (connections.size() >= limits.max_connections && !strangers.empty()) {
    // Every place is taken, some by connections that have shown no right
    // to one: the one that has waited longest gives its place up, so that
    // the pilot and a link's holder always get in, and a stranger with a
    // token too, however many strangers keep reconnecting.
    ++strangers_let_go;
    const auto keep = connections.at(*strangers.begin());
    keep->Close();
  }
  if (!busy && connections.size() >= limits.max_connections)
    busy = "the server holds as many connections as it takes; try again shortly";
  if (busy) {
    ++refused_busy;
    HttpResponse r = ErrorResponse(status, busy);
    r.headers.emplace_back("Retry-After", "1");
    std::ostringstream bytes;
    bytes << Serialize(std::move(r), 11, false, false);
    const std::string text = bytes.str();
    socket.non_blocking(true, ec);
    socket.send(asio::buffer(text), 0, ec);
    socket.shutdown(tcp::socket::shutdown_send, ec);
    socket.close(ec);
    return;
  }
  socket.set_option(tcp::no_delay(true), ec);
  const ConnectionId id = next_id++;
  auto c = std::make_shared<Connection>(*this, id, std::move(socket), peer, loopback, admitted);
  ++per_client[peer];
  if (!admitted) strangers.insert(id);
  connections.emplace(id, c);
  connection_count = connections.size();
  c->Start();
}

void HttpServer::Impl::Remove(ConnectionId id, bool was_stream) {
  auto it = connections.find(id);
  if (it == connections.end()) return;
  strangers.erase(id);
  auto pc = per_client.find(it->second->peer());
  if (pc != per_client.end() && --pc->second == 0) per_client.erase(pc);
  connections.erase(it);
  connection_count = connections.size();
  if (!was_stream) return;
  --stream_count;
  ended_streams.push_back(id);
  // The handler hears of it from the loop, never from inside Send(): it may
  // be walking its list of streams.
  if (!telling_posted) {
    telling_posted = true;
    asio::post(io, [this] { TellEndedStreams(); });
  }
}

void HttpServer::Impl::TellEndedStreams() {
  telling_posted = false;
  while (!ended_streams.empty()) {
    std::vector<ConnectionId> ended;
    ended.swap(ended_streams);
    for (ConnectionId id : ended)
      if (handlers.stream_closed) handlers.stream_closed(id);
  }
}

void HttpServer::Impl::ScheduleTick() {
  const std::uint64_t generation = ++tick_generation;
  tick_timer.expires_at(next_tick);
  tick_timer.async_wait([self = this, generation](error_code ec) {
    if (ec || generation != self->tick_generation) return;
    self->Tick();
  });
}

void HttpServer::Impl::Tick() {
  next_tick = Clock::now() + tick_interval;
  if (handlers.tick) handlers.tick();
  CheckStalls();
  if (acceptor.is_open()) ScheduleTick();
}

void HttpServer::Impl::CheckStalls() {
  const auto now = Clock::now();
  if (now < next_stall_check) return;
  next_stall_check = now + kStallCheck;
  std::vector<std::shared_ptr<Connection>> stalled;
  for (const auto& [id, c] : connections)
    if (c->Stalled(now)) stalled.push_back(c);
  for (const auto& c : stalled) c->Drop();
}

void HttpServer::Impl::ReadWatch() {
  watch->descriptor.async_read_some(asio::buffer(watch->buffer), [this](error_code ec, std::size_t n) {
    if (ec) return;  // closed at shutdown
    for (std::size_t at = 0; at + sizeof(inotify_event) <= n;) {
      inotify_event event;
      std::memcpy(&event, watch->buffer.data() + at, sizeof event);
      if (event.len > 0 && at + sizeof event + event.len <= n) {
        const char* name = watch->buffer.data() + at + sizeof event;
        watch->waiting[std::string(name, strnlen(name, event.len))] = Clock::now() + watch->settle;
      }
      at += sizeof event + event.len;
    }
    TellSettled();
    ReadWatch();
  });
}

void HttpServer::Impl::TellSettled() {
  const auto now = Clock::now();
  std::vector<std::string> settled;
  Clock::time_point next = Clock::time_point::max();
  for (auto it = watch->waiting.begin(); it != watch->waiting.end();) {
    if (it->second <= now) {
      settled.push_back(it->first);
      it = watch->waiting.erase(it);
    } else {
      next = std::min(next, it->second);
      ++it;
    }
  }
  for (const std::string& name : settled) watch->changed(name);
  if (next == Clock::time_point::max()) return;
  watch->settled.expires_at(next);
  watch->settled.async_wait([this](error_code ec) {
    if (!ec) TellSettled();
  });
}

void HttpServer::Impl::Shutdown() {
  error_code ignored;
  if (watch) {
    watch->settled.cancel();
    watch->descriptor.close(ignored);
  }
  acceptor.close(ignored);
  tick_timer.cancel();
  accept_retry.cancel();
  std::vector<std::shared_ptr<Connection>> all;
  for (const auto& [id, c] : connections) all.push_back(c);
  for (const auto& c : all) c->Close();
  TellEndedStreams();
  io.stop();
}

http::response<http::string_body> HttpServer::Impl::Serialize(HttpResponse r, unsigned version,
                                                              bool keep_alive, bool head_only) const {
  http::response<http::string_body> res;
  res.version(version == 10 ? 10 : 11);
  res.result(static_cast<unsigned>(r.status));
  res.set(http::field::server, kServerName);
  res.set(http::field::date, DateNow());
  if (!r.content_type.empty()) res.set(http::field::content_type, r.content_type);
  for (const auto& [k, v] : default_headers) res.set(k, v);
  for (const auto& [k, v] : r.headers) res.set(k, v);
  res.keep_alive(keep_alive);
  const bool bodiless = r.status == 204 || r.status == 304 || r.status < 200;
  if (!bodiless) res.content_length(r.body.size());
  if (!head_only && !bodiless) res.body() = std::move(r.body);
  return res;
}

HttpServer::HttpServer(ServerLimits limits, Handlers handlers,
                       std::vector<std::pair<std::string, std::string>> headers)
    : impl_(std::make_unique<Impl>()) {
  impl_->limits = limits;
  impl_->handlers = std::move(handlers);
  impl_->default_headers = std::move(headers);
}

// Handlers never run hold their connections; they go with the io_context,
// the last of the server's parts to go.
HttpServer::~HttpServer() = default;

int HttpServer::Listen(const std::string& address, int port) {
  const std::string where = address + ":" + std::to_string(port);
  error_code ec;
  tcp::resolver resolver(impl_->io);
  const auto found = resolver.resolve(address, std::to_string(port), tcp::resolver::passive, ec);
  if (ec || found.empty())
    throw std::runtime_error("cannot listen on " + where + " (not an address of this machine)");
  const tcp::endpoint endpoint = found.begin()->endpoint();
  tcp::acceptor& a = impl_->acceptor;
  a.open(endpoint.protocol(), ec);
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(endpoint, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error_code ignored;
    a.close(ignored);
    throw std::runtime_error("cannot listen on " + where + " (" + ec.message() +
                             "; in use, or not an address of this machine)");
  }
  return a.local_endpoint().port();
}

std::string HttpServer::WatchFolder(const std::string& folder, std::chrono::milliseconds settle,
                                    std::function<void(const std::string& name)> changed) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return std::string("cannot watch ") + folder + ": " + std::strerror(errno);
  // Written and closed (a linker's output, a copy in place), or renamed
  // into place (an atomic install).
  if (::inotify_add_watch(fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    const std::string why = std::string("cannot watch ") + folder + ": " + std::strerror(errno);
    ::close(fd);
    return why;
  }
  impl_->watch = std::make_unique<Impl::Watch>(impl_->io);
  impl_->watch->descriptor.assign(fd);
  impl_->watch->settle = settle;
  impl_->watch->changed = std::move(changed);
  impl_->ReadWatch();
  return "";
}

void HttpServer::Run() {
  impl_->Accept();
  impl_->ScheduleTick();
  impl_->io.run();
}

void HttpServer::Stop() {
  asio::post(impl_->io, [impl = impl_.get()] { impl->Shutdown(); });
}

void HttpServer::Answer(ConnectionId id, HttpResponse response) {
  auto answer = [impl = impl_.get(), id](HttpResponse r) {
    auto it = impl->connections.find(id);
    if (it == impl->connections.end()) return;
    const auto keep = it->second;
    keep->Answer(std::move(r));
  };
  if (impl_->io.get_executor().running_in_this_thread()) return answer(std::move(response));
  asio::post(impl_->io, [answer, r = std::move(response)]() mutable { answer(std::move(r)); });
}

bool HttpServer::OpenStream(ConnectionId id) {
  auto it = impl_->connections.find(id);
  if (it == impl_->connections.end()) return false;
  const auto keep = it->second;
  return keep->OpenStream();
}

bool HttpServer::Send(ConnectionId id, std::shared_ptr<const std::string> message, bool binary) {
  auto it = impl_->connections.find(id);
  if (it == impl_->connections.end()) return false;
  const auto keep = it->second;
  return keep->Send(std::move(message), binary);
}

void HttpServer::SetTickInterval(std::chrono::milliseconds interval) {
  impl_->tick_interval = interval;
  const auto sooner = Clock::now() + interval;
  if (sooner < impl_->next_tick) {
    impl_->next_tick = sooner;
    if (impl_->acceptor.is_open()) impl_->ScheduleTick();
  }
}

HttpServer::Counts HttpServer::counts() const {
  return {impl_->connection_count, impl_->stream_count,    impl_->refused_busy,
          impl_->refused_requests, impl_->streams_dropped, impl_->strangers_let_go};
}

bool IsLoopbackAddress(const std::string& address) {
  if (LowerAscii(address) == "localhost") return true;
  error_code ec;
  const auto a = asio::ip::make_address(address, ec);
  return !ec && PeerIsLoopback(a);
}

bool IsWildcardAddress(const std::string& address) {
  error_code ec;
  const auto a = asio::ip::make_address(address, ec);
  return !ec && a.is_unspecified();
}

std::vector<std::string> LocalAddresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    if (i->ifa_addr->sa_family == AF_INET) {
      asio::ip::address_v4::bytes_type b;
      std::memcpy(b.data(), &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, b.size());
      out.push_back(asio::ip::address_v4(b).to_string());
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      asio::ip::address_v6::bytes_type b;
      const auto* a6 = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      std::memcpy(b.data(), &a6->sin6_addr, b.size());
      const asio::ip::address_v6 v6(b);
      if (!v6.is_link_local()) out.push_back("[" + v6.to_string() + "]");
    }
  }
  ::freeifaddrs(list);
  return out;
}

std::vector<std::string> AllowedHosts(const std::string& bind, int port) {
  std::vector<std::string> names = {"127.0.0.1", "localhost", "[::1]"};
  auto add = [&](std::string name) {
    name = LowerAscii(name);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  };
  error_code ec;
  const auto bound = asio::ip::make_address(bind, ec);
  if (!ec && bound.is_unspecified()) {
    for (const std::string& a : LocalAddresses()) add(a);
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0 && name[0]) {
      add(name);
      add(std::string(name) + ".local");  // as mDNS names it on the cockpit's network
    }
  } else {
    add(!ec && bound.is_v6() ? "[" + bind + "]" : bind);
  }
  std::vector<std::string> hosts;
  for (const std::string& n : names) {
    hosts.push_back(n + ":" + std::to_string(port));
    if (port == 80) hosts.push_back(n);  // browsers leave the default port out
  }
  return hosts;
}

}  // namespace host
