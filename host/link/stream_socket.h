// A connected TCP stream, as the link needs it: connect with a timeout, one
// write, reads that give up after a timeout. The platform's code is in
// posix/stream_socket.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace host {

class StreamSocket {
 public:
  enum class ConnectResult { kConnected, kRefused, kTimedOut, kFailed };

  StreamSocket() = default;
  StreamSocket(StreamSocket&& other) noexcept;
  StreamSocket& operator=(StreamSocket&& other) noexcept;
  StreamSocket(const StreamSocket&) = delete;
  StreamSocket& operator=(const StreamSocket&) = delete;
  ~StreamSocket();

  // Connects to host:port within `timeout`; sends and reads then each wait
  // at most `io_timeout`. On failure `why` says what the system said.
  ConnectResult Connect(const std::string& host, int port, std::chrono::milliseconds timeout,
                        std::chrono::milliseconds io_timeout, std::string* why);

  // Sends all of `size` bytes (one system call unless the system takes
  // less); false on failure or timeout, with the reason in `why`.
  bool WriteAll(const char* data, std::size_t size, std::string* why);

  enum class ReadStatus { kData, kClosed, kTimedOut, kFailed };
  // One read of at most `capacity` bytes.
  ReadStatus Read(char* buffer, std::size_t capacity, std::size_t* got, std::string* why);

  bool connected() const { return fd_ >= 0; }
  void Close();

 private:
  int fd_ = -1;
};

}  // namespace host
