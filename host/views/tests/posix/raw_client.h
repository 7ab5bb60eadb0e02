// A TCP client for the server's tests that sends exactly the bytes it is
// given, as slowly as it is told, and reads what comes back: what a browser
// would never send, and the WebSocket stream.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace host::testing {

class RawClient {
 public:
  // Connects to `host` (an IPv4 address), from `from` when given;
  // connected() says if it did.
  explicit RawClient(int port, const char* host = "127.0.0.1", const char* from = nullptr);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool Send(std::string_view bytes);
  // Sends what the peer takes within `wait`; false when it took not all.
  bool SendSome(std::string_view bytes, std::chrono::milliseconds wait);
  // Reads until `enough` says the bytes so far suffice, the peer closes, or
  // `wait` passes; returns everything read so far.
  template <typename Enough>
  const std::string& ReadUntil(Enough enough, std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!enough(received_) && !closed_ && std::chrono::steady_clock::now() < end) ReadSome(end);
    return received_;
  }
  // Takes what has come, without waiting (and sees a close).
  void Poll() { ReadSome(std::chrono::steady_clock::now()); }
  // The status of the first answer (0 when none came in time).
  int Status(std::chrono::milliseconds wait = std::chrono::seconds(5));
  bool closed() const { return closed_; }
  std::string& received() { return received_; }

 private:
  void ReadSome(std::chrono::steady_clock::time_point end);
  int fd_ = -1;
  bool closed_ = false;
  std::string received_;
};

}  // namespace host::testing
