// A UDP socket, as the link needs it: bound to an address, datagrams waited
// for with a timeout, each with its sender, and datagrams sent back to a
// sender's address at a port of choice. The platform's code is in
// posix/datagram_socket.cpp.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string>

namespace host {

// Whom a datagram came from (address and port), to compare and to answer.
struct Peer {
  std::array<unsigned char, 128> bytes{};  // the platform's socket address
  unsigned length = 0;
  bool operator==(const Peer& other) const = default;
};

class DatagramSocket {
 public:
  DatagramSocket() = default;
  DatagramSocket(DatagramSocket&& other) noexcept;
  DatagramSocket& operator=(DatagramSocket&& other) noexcept;
  DatagramSocket(const DatagramSocket&) = delete;
  DatagramSocket& operator=(const DatagramSocket&) = delete;
  ~DatagramSocket();

  // Binds host:port (a numeric address; port 0: any free one). False with
  // what the system said in `why`.
  bool Bind(const std::string& host, int port, std::string* why);
  // The port it is bound to.
  int port() const;

  enum class ReceiveStatus { kDatagram, kNone, kFailed };
  // One datagram, waiting at most `wait` for it (zero: only one already
  // there). `size` is the datagram's whole size, `truncated` set when it
  // was larger than `capacity`.
  ReceiveStatus Receive(char* buffer, std::size_t capacity, std::size_t* size, bool* truncated, Peer* from,
                        std::chrono::milliseconds wait, std::string* why);
  // Sends a datagram to `to`'s address at `port`.
  bool SendTo(const Peer& to, int port, const char* data, std::size_t size, std::string* why);
  // The peer for host:port (numeric), to send to; false with why.
  static bool PeerOf(const std::string& host, int port, Peer* peer, std::string* why);
  // "host:port" of a peer, IPv6 hosts in brackets.
  static std::string NameOf(const Peer& peer);

  void Close();

 private:
  int fd_ = -1;
};

}  // namespace host
