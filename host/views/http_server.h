// The web view's HTTP/1.1 and WebSocket server: the protocols are
// Boost.Beast's, on one Asio thread; the policy is ours. A slow or idle
// client holds a table entry, never a thread. The server reads each request
// head and body within the limits and a deadline, answers what breaks them
// itself (431, 408, 400, 411, 413, 505, and 503 or 429 past the connection
// caps), and hands every other request to its handler, which answers at once
// or later, from any thread. Places are kept for those the server serves: a
// connection that has shown no right to one (see Handlers::admits) gives its
// place up to a newcomer when all are taken. A GET that asks for a WebSocket can become a
// stream the handler sends messages on; a stream whose reader stops reading
// is dropped within a few seconds, never buffered without bound.
//
// Beast and Asio speak to POSIX sockets here (host/views/posix/http_server.cpp);
// what a request must look like to be taken is decided by
// host/views/web_request.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/views/web_request.h"

namespace host {

struct ServerLimits {
  RequestLimits request;
  // From a request's first byte to its last: a client that sends slower is
  // answered 408 and let go.
  std::chrono::milliseconds request_deadline{5000};
  // A connection with no request under way is closed after this; one not
  // admitted yet after request_deadline.
  std::chrono::milliseconds idle_timeout{15000};
  // A request handed to the handler and not answered in this time is
  // answered 503.
  std::chrono::milliseconds answer_timeout{5000};
  // Enough for a hundred pages (a stream and a few requests each) at once.
  // In all; more are answered 503 when every place is held by an admitted
  // connection, else the oldest not admitted is closed to make room.
  std::size_t max_connections = 512;
  std::size_t max_per_client = 160;  // from one address; more are answered 429
  // A stream is closed rather than buffered when its reader is this far
  // behind, or has not taken a message for this long.
  std::size_t max_stream_backlog = 8 * 1024 * 1024;
  std::chrono::milliseconds stream_stall{4000};
  // What the page may send on its stream: nothing it sends is read, so a
  // small message is plenty.
  std::size_t max_stream_message = 4096;
};

using ConnectionId = std::uint64_t;

struct HttpRequest {
  ConnectionId id = 0;
  std::string peer;  // the client's address, IPv4 as dotted quad
  bool loopback = false;
  RequestHead head;
  Access access = Access::kNone;  // what the handler's own checks let it do
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

class HttpServer {
 public:
  struct Handlers {
    // A request that kept the limits; on the server thread. Answer it with
    // Answer() (now or later) or OpenStream().
    std::function<void(HttpRequest&&)> request;
    // A stream ended (the reader went away, fell too far behind, or its
    // handshake failed); told from the server's loop, never from inside
    // Send().
    std::function<void(ConnectionId)> stream_closed;
    // On the server thread, at least every tick interval.
    std::function<void()> tick;
    // Whether a request shows a right to a place (the pilot's own machine, a
    // link's token): asked with an empty head when a connection is
    // accepted, then with each request's head until it says yes. A
    // connection not admitted has request_deadline for its first request,
    // is closed after its answer, and is the first to give its place up.
    // Unset, every connection is admitted.
    std::function<bool(const HttpRequest&)> admits;
  };

  // `headers` go with every answer.
  HttpServer(ServerLimits limits, Handlers handlers,
             std::vector<std::pair<std::string, std::string>> headers);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens; returns the port. Throws std::runtime_error.
  int Listen(const std::string& address, int port);
  // Serves until Stop().
  void Run();
  // From any thread.
  void Stop();
  // Answers a request handed to the handler, from any thread; an answer to a
  // connection that is gone is dropped. A HEAD request gets the head alone.
  void Answer(ConnectionId id, HttpResponse response);

  // On the server thread, within the request handler: the connection
  // becomes a WebSocket (Beast checks the handshake and answers 101, or
  // refuses it). False, answered 426, when the request asks for no upgrade;
  // when true, stream_closed tells when the stream ends.
  bool OpenStream(ConnectionId id);
  // On the server thread: queue a message (shared by every stream it goes
  // to). False when the stream is gone or was closed for falling behind.
  bool Send(ConnectionId id, std::shared_ptr<const std::string> message, bool binary);
  // On the server thread: how often tick runs while nothing else happens.
  void SetTickInterval(std::chrono::milliseconds interval);

  // Files written and closed in `folder`, or moved into it, told by name on
  // the server thread once each has stood still for `settle` (a build may
  // write a file more than once). From the system's notifications on the
  // server's loop, never by polling. Returns why the folder cannot be
  // watched, or an empty string. Call before Run().
  std::string WatchFolder(const std::string& folder, std::chrono::milliseconds settle,
                          std::function<void(const std::string& name)> changed);

  struct Counts {
    std::size_t connections = 0, streams = 0;
    std::uint64_t refused_busy = 0;      // 503 and 429 for the caps
    std::uint64_t refused_requests = 0;  // 4xx and 5xx the server answered itself
    std::uint64_t streams_dropped = 0;   // closed for not reading
    std::uint64_t strangers_let_go = 0;  // not admitted, closed to make room
  };
  Counts counts() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// True for 127.0.0.0/8, ::1, ::ffff:127.x.x.x and "localhost".
bool IsLoopbackAddress(const std::string& address);
// True for 0.0.0.0 and ::, which listen on every interface.
bool IsWildcardAddress(const std::string& address);

// This machine's interface addresses other than loopback (IPv6 in
// brackets), in the system's order.
std::vector<std::string> LocalAddresses();

// The Host header values the server answers for a bind address and port:
// loopback names, the bound address, and with a wildcard bind every
// address of this machine and its host name.
std::vector<std::string> AllowedHosts(const std::string& bind, int port);

}  // namespace host
