// A stand-in for FlightGear's property server on 127.0.0.1, in a thread of
// the test: answers `get` lines in data mode from a table of texts, records
// every line it receives, and misbehaves on request. posix/ holds its code.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace host::testing {

struct FakeServerScript {
  std::map<std::string, std::string> values;  // property -> answer text; others answer ""
  int close_after_answers = -1;               // close a connection after this many answers on it
  bool stall = false;                         // read requests, never answer
  bool split_answers = false;                 // send each answer line in two pieces
  bool apply_sets = false;                    // `set P V` changes what P answers, as FlightGear
  int port = 0;                               // listen on this port; 0: any free one
};

class FakePropertyServer {
 public:
  explicit FakePropertyServer(FakeServerScript script);
  ~FakePropertyServer();
  int port() const;
  // Every line received so far, without its line end.
  std::vector<std::string> received() const;
  // Waits (briefly) until `count` lines have arrived.
  bool WaitForLines(std::size_t count) const;
  // What `property` answers from now on.
  void SetValue(const std::string& property, const std::string& text);
  // The `set` lines received so far, in order.
  std::vector<std::string> sets() const;

  // A loopback port that nothing listens on (bound, then closed).
  static int UnusedPort();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A loopback port whose listener never accepts and has its queue full, so
// that a connection to it is never completed.
class FullListener {
 public:
  FullListener();
  ~FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  int port() const { return port_; }

 private:
  int listener_ = -1, queued_ = -1, port_ = 0;
};

}  // namespace host::testing
