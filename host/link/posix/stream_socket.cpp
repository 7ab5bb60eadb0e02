/*
 * Implements the stream socket on POSIX sockets. Connect resolves the host, tries each address in
 * turn with a non-blocking connect bounded by poll, and on the first success switches the
 * descriptor to blocking with send and receive timeouts and turns off Nagle's delay. WriteAll and
 * Read then work on that one descriptor, fd_, where -1 marks no connection. Close, the destructor
 * and both move operations keep that rule, so a moved-from socket closes nothing. WriteAll and
 * Read assume a successful Connect.
 */
#include "host/link/stream_socket.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace host {
namespace {

// Splits milliseconds into whole seconds and microseconds for SO_RCVTIMEO and SO_SNDTIMEO; 2500 ms
// gives tv_sec 2 and tv_usec 500000.
timeval ToTimeval(std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

}  // namespace

StreamSocket::StreamSocket(StreamSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

StreamSocket& StreamSocket::operator=(StreamSocket&& other) noexcept {
  if (this != &other) {
    // The held descriptor is closed before the other's is taken, so it is not leaked; the self
    // check keeps a self-move from closing its own descriptor.
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

StreamSocket::~StreamSocket() { Close(); }

void StreamSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Reset even when already closed, so connected() reads false and a second Close or the
  // destructor cannot close a number the system has reused.
  fd_ = -1;
}

StreamSocket::ConnectResult StreamSocket::Connect(const std::string& host, int port,
                                                  std::chrono::milliseconds timeout,
                                                  std::chrono::milliseconds io_timeout, std::string* why) {
  // Any earlier connection is dropped first, so a failed Connect leaves the socket unconnected.
  Close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    *why = ::gai_strerror(rc);
    return ConnectResult::kFailed;
  }
  // Each failed address overwrites this, so after trying them all the last failure's kind is
  // reported; a refused IPv6 address followed by a timed-out IPv4 one returns kTimedOut.
  ConnectResult result = ConnectResult::kFailed;
  for (addrinfo* a = found; a; a = a->ai_next) {
    // Non-blocking, so connect returns EINPROGRESS at once and the wait can be bounded by poll
    // with `timeout`.
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      *why = std::strerror(errno);
      continue;
    }
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc < 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      // poll returns 0 when the socket did not become writable within the timeout, that is, nobody
      // answered.
      rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
      if (rc == 0) {
        ::close(fd);
        *why = "no answer within " + std::to_string(timeout.count()) + " ms";
        result = ConnectResult::kTimedOut;
        continue;
      }
      int error = 0;
      socklen_t len = sizeof error;
      // Once poll reports the socket writable, SO_ERROR holds the connect's outcome; a failed poll
      // gives its own errno instead. Either way the error goes into errno, so the shared failure
      // path below classifies it, ECONNREFUSED as kRefused.
      if (rc > 0) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
      if (rc < 0) error = errno;
      errno = error;
      rc = error ? -1 : 0;
    }
    if (rc < 0) {
      *why = std::strerror(errno);
      result = errno == ECONNREFUSED ? ConnectResult::kRefused : ConnectResult::kFailed;
      ::close(fd);
      continue;
    }
    // Blocking from here, each send and read bounded by the socket's own
    // timeouts, so that a poll costs no system call beyond its write and reads.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const timeval tv = ToTimeval(io_timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // A request goes out whole at once; nothing is gained by waiting to batch.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Only a fully set-up descriptor is stored, so connected() turns true only on success.
    fd_ = fd;
    result = ConnectResult::kConnected;
    break;
  }
  ::freeaddrinfo(found);
  return result;
}

bool StreamSocket::WriteAll(const char* data, std::size_t size, std::string* why) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a send to a peer that has closed fail with EPIPE instead of raising
    // SIGPIPE.
    ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
    // With SO_SNDTIMEO set, a send that waits too long fails with EAGAIN or EWOULDBLOCK, reported
    // as a timeout.
    if (n < 0) {
      if (errno == EINTR) continue;
      *why = errno == EAGAIN || errno == EWOULDBLOCK ? "the send timed out" : std::strerror(errno);
      return false;
    }
    // A partial send moves past the bytes taken, and the loop sends the rest.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

StreamSocket::ReadStatus StreamSocket::Read(char* buffer, std::size_t capacity, std::size_t* got,
                                            std::string* why) {
  for (;;) {
    ssize_t n = ::recv(fd_, buffer, capacity, 0);
    if (n > 0) {
      *got = static_cast<std::size_t>(n);
      return ReadStatus::kData;
    }
    // recv returns 0 when the peer has closed its side in an orderly way.
    if (n == 0) return ReadStatus::kClosed;
    if (errno == EINTR) continue;
    // The SO_RCVTIMEO expiry shows up as EAGAIN or EWOULDBLOCK.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadStatus::kTimedOut;
    // A reset by the peer is reported like an orderly close, with nothing put in `why`.
    if (errno == ECONNRESET) return ReadStatus::kClosed;
    *why = std::strerror(errno);
    return ReadStatus::kFailed;
  }
}

}  // namespace host
