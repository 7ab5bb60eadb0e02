/*
 * Wraps one blocking IPv4 TCP socket: the constructor optionally binds it to a local address, then
 * connects, leaving fd_ at -1 on any failure. Send writes everything or fails, while SendSome
 * gives up at a deadline. ReadSome does one wait-and-read into received_, and the header's
 * ReadUntil and Poll loop over it. Status reads until the first line of the answer has come and
 * parses it.
 */
#include "host/views/tests/posix/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace host::testing {

RawClient::RawClient(int port, const char* host, const char* from) {
  // SOCK_CLOEXEC keeps the socket out of processes the tests fork and exec.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, host, &a.sin_addr);
  // Only the source address is fixed: local's port stays 0, so the kernel picks one.
  if (fd_ >= 0 && from) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  // A failed bind has already set fd_ to -1, so connect is skipped and connected() reports false.
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a peer that has closed return an error here instead of raising SIGPIPE in
    // the test process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool RawClient::SendSome(std::string_view bytes, std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (!bytes.empty()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLOUT, 0};
    // The remaining time is recomputed each pass, so several partial sends still share one
    // deadline.
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    // MSG_DONTWAIT stops a writable poll with less room than the bytes from blocking past the
    // deadline.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void RawClient::ReadSome(std::chrono::steady_clock::time_point end) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  pollfd p{fd_, POLLIN, 0};
  // A deadline already past becomes a zero wait, which is how Poll takes only what has come; a
  // timeout returns without marking closed_.
  if (::poll(&p, 1, static_cast<int>(std::max<long>(0, left.count()))) <= 0) return;
  char buf[65536];
  const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  // Zero or an error counts as the peer closing, which ends ReadUntil's loop.
  if (n <= 0)
    closed_ = true;
  else
    received_.append(buf, static_cast<std::size_t>(n));
}

int RawClient::Status(std::chrono::milliseconds wait) {
  ReadUntil([](const std::string& s) { return s.find("\r\n") != std::string::npos; }, wait);
  // Twelve bytes guarantee three characters after "HTTP/1.1 ": "HTTP/1.1 101 Switching" gives 101.
  if (received_.rfind("HTTP/1.1 ", 0) != 0 || received_.size() < 12) return 0;
  return std::stoi(received_.substr(9, 3));
}

}  // namespace host::testing
