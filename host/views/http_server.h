// A small HTTP/1.1 server for the web view: one thread waits on every
// connection at once (poll), so a slow or idle client holds a table entry,
// never a thread. It reads each request head and body within the limits and
// a deadline, answers what breaks them itself (431, 408, 400, 411, 413, 505,
// and 503 or 429 past the connection caps), and hands every other request to
// its handler, which answers at once or later, from any thread. A GET that
// asks for a WebSocket can become a stream the handler sends frames on.
//
// The sockets are POSIX (host/views/posix/http_server.cpp); what a request
// must look like is decided by host/views/web_request.h.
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
  // A connection with no request under way is closed after this.
  std::chrono::milliseconds idle_timeout{15000};
  // A request handed to the handler and not answered in this time is
  // answered 503.
  std::chrono::milliseconds answer_timeout{5000};
  std::size_t max_connections = 128;  // in all; more are answered 503
  std::size_t max_per_client = 48;    // from one address; more are answered 429
  // A stream this far behind its reader is closed rather than buffered.
  std::size_t max_stream_backlog = 8 * 1024 * 1024;
};

using ConnectionId = std::uint64_t;

struct HttpRequest {
  ConnectionId id = 0;
  std::string peer;  // the client's address
  RequestHead head;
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
    // A stream ended (the reader went away or fell too far behind); told
    // from the server's loop, never from inside Send().
    std::function<void(ConnectionId)> stream_closed;
    // On the server thread, at least every tick interval and after Wake().
    std::function<void()> tick;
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
  void Wake();
  // Answers a request handed to the handler, from any thread; an answer to a
  // connection that is gone is dropped.
  void Answer(ConnectionId id, HttpResponse response);

  // On the server thread, within the request handler: answer 101 with the
  // WebSocket accept value; the connection becomes a stream.
  void OpenStream(ConnectionId id, const std::string& accept);
  // On the server thread: queue a frame (already framed bytes, shared by
  // every stream it goes to). False when the stream is gone or closed for
  // falling behind.
  bool Send(ConnectionId id, std::shared_ptr<const std::string> bytes);
  // Bytes queued for a stream and not yet taken by its reader.
  std::size_t Backlog(ConnectionId id) const;
  // On the server thread: how often tick runs while nothing else happens.
  void SetTickInterval(std::chrono::milliseconds interval);

  struct Counts {
    std::size_t connections = 0, streams = 0;
    std::uint64_t refused_busy = 0;      // 503 and 429 for the caps
    std::uint64_t refused_requests = 0;  // 4xx and 5xx the server answered itself
  };
  Counts counts() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackAddress(const std::string& address);

// The Host header values the server answers for a bind address and port.
std::vector<std::string> AllowedHosts(const std::string& bind, int port);

}  // namespace host
