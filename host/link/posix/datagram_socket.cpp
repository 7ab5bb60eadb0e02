/*
 * Owns one POSIX UDP descriptor used to receive records and send writes. Bind resolves a numeric
 * host and port into a Peer, then opens a non-blocking, close-on-exec socket of that address's
 * family and binds it. Receive reads one datagram and waits at most once. SendTo writes to a Peer
 * after replacing its port. Moves hand the descriptor over and leave -1 behind, and Close or the
 * destructor releases it.
 */
#include "host/link/datagram_socket.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace host {
namespace {

// A Peer holds raw address bytes; the family field at their start tells which layout follows.
sockaddr* Address(Peer& peer) { return reinterpret_cast<sockaddr*>(peer.bytes.data()); }

// Only IPv4 and IPv6 addresses take the port; a Peer of any other family keeps its bytes
// unchanged.
void SetPort(Peer& peer, int port) {
  sockaddr* a = Address(peer);
  if (a->sa_family == AF_INET)
    reinterpret_cast<sockaddr_in*>(a)->sin_port = htons(static_cast<std::uint16_t>(port));
  else if (a->sa_family == AF_INET6)
    reinterpret_cast<sockaddr_in6*>(a)->sin6_port = htons(static_cast<std::uint16_t>(port));
}

}  // namespace

DatagramSocket::DatagramSocket(DatagramSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// Self-assignment is skipped because Close would otherwise shut the descriptor that is about to be
// kept.
DatagramSocket& DatagramSocket::operator=(DatagramSocket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

DatagramSocket::~DatagramSocket() { Close(); }

void DatagramSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string DatagramSocket::NameOf(const Peer& peer) {
  char host[NI_MAXHOST], port[NI_MAXSERV];
  // A zero length, as in a Peer never filled, or a failed lookup gives a fixed phrase instead of
  // an address.
  if (peer.length == 0 ||
      ::getnameinfo(reinterpret_cast<const sockaddr*>(peer.bytes.data()), peer.length, host, sizeof host,
                    port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "an unknown sender";
  // IPv6 hosts are bracketed so that the colon before the port stays unambiguous, e.g. [::1]:5500.
  const bool ipv6 = std::strchr(host, ':') != nullptr;
  return (ipv6 ? "[" + std::string(host) + "]" : std::string(host)) + ":" + port;
}

bool DatagramSocket::PeerOf(const std::string& host, int port, Peer* peer, std::string* why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  // Numeric flags mean no name lookup can block; a host name fails with the resolver's message.
  // Only the first result is kept.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    *why = ::gai_strerror(rc);
    return false;
  }
  *peer = {};
  std::memcpy(peer->bytes.data(), found->ai_addr, found->ai_addrlen);
  peer->length = static_cast<unsigned>(found->ai_addrlen);
  ::freeaddrinfo(found);
  return true;
}

bool DatagramSocket::Bind(const std::string& host, int port, std::string* why) {
  Close();
  Peer at;
  if (!PeerOf(host, port, &at, why)) return false;
  const int fd = ::socket(Address(at)->sa_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 || ::bind(fd, Address(at), at.length) != 0) {
    *why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

int DatagramSocket::port() const {
  Peer at;
  socklen_t length = sizeof at.bytes;
  if (::getsockname(fd_, Address(at), &length) != 0) return 0;
  const sockaddr* a = Address(at);
  if (a->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(a)->sin_port);
  if (a->sa_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(a)->sin6_port);
  return 0;
}

DatagramSocket::ReceiveStatus DatagramSocket::Receive(char* buffer, std::size_t capacity, std::size_t* size,
                                                      bool* truncated, Peer* from,
                                                      std::chrono::milliseconds wait, std::string* why) {
  for (;;) {
    *from = {};
    socklen_t length = sizeof from->bytes;
    // MSG_TRUNC: the datagram's whole size, however much of it fits.
    const ssize_t got = ::recvfrom(fd_, buffer, capacity, MSG_TRUNC, Address(*from), &length);
    // Because of MSG_TRUNC, got is the datagram's full size, so 600 bytes read into 512 give a
    // size of 600 and truncated true.
    if (got >= 0) {
      from->length = length;
      *size = static_cast<std::size_t>(got);
      *truncated = *size > capacity;
      return ReceiveStatus::kDatagram;
    }
    // A send of ours that found no listener is reported on a later call.
    if (errno == EINTR || errno == ECONNREFUSED) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      *why = std::strerror(errno);
      return ReceiveStatus::kFailed;
    }
    // A zero wait returns at once. Otherwise poll runs once, and the loop then reads again with a
    // zero wait, so a wake that finds nothing, or one interrupted by a signal, returns kNone
    // rather than waiting a second time.
    if (wait.count() <= 0) return ReceiveStatus::kNone;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (ready < 0 && errno != EINTR) {
      *why = std::strerror(errno);
      return ReceiveStatus::kFailed;
    }
    if (ready == 0) return ReceiveStatus::kNone;
    wait = std::chrono::milliseconds(0);  // one wait: the datagram is there, or nothing
  }
}

bool DatagramSocket::SendTo(const Peer& to, int port, const char* data, std::size_t size, std::string* why) {
  Peer at = to;
  SetPort(at, port);
  for (;;) {
    // Only EINTR retries; any other error ends the send with its text in why.
    if (::sendto(fd_, data, size, 0, Address(at), at.length) == static_cast<ssize_t>(size)) return true;
    if (errno == EINTR) continue;
    *why = std::strerror(errno);
    return false;
  }
}

}  // namespace host
