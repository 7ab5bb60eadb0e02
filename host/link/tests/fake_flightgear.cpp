/*
 * Runs a fake FlightGear endpoint on loopback. State holds the layout, the script of value texts
 * and the sockets, guarded by one mutex with one condition variable. A thread started by the
 * constructor loops: it drains the input ports, recording each set and optionally applying it,
 * then while sending writes a record of the current values to the link's port and waits 3 ms or
 * until stopping. SetValue and WaitForSets block on the condition variable until that thread has
 * sent a record or received sets. The destructor sets stopping and joins before State goes.
 */
#include "host/link/tests/fake_flightgear.h"

#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "host/link/datagram_socket.h"

namespace host::testing {

using namespace std::chrono_literals;

struct FakeFlightGear::State {
  FlightGearLayout layout;
  FakeFlightGearScript script;
  int port = 0;
  Peer link;  // 127.0.0.1:port
  DatagramSocket sender;
  std::vector<DatagramSocket> inputs;  // one per settable property
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<std::string> sets;
  // SetValue bumps generation; the thread copies it into sent_generation after each record, which
  // lets SetValue wait until its change has gone out.
  std::uint64_t generation = 0, sent_generation = 0;  // of the values; sent: in a record gone out
  bool stopping = false;
  std::thread thread;

  // Fields without a value read as 0: fields a and b with only a set to "5" give the stamp
  // followed by ",5,0\n".
  std::string RecordLocked() const {
    std::string out = RecordStamp(layout);
    for (std::string_view p : layout.fields) {
      const auto it = script.values.find(std::string(p));
      out += ',';
      out += it == script.values.end() ? "0" : it->second;
    }
    return out + "\n";
  }

  void SendLocked(std::string_view datagram) {
    std::string why;
    sender.SendTo(link, port, datagram.data(), datagram.size(), &why);
  }

  // Each input is polled with no wait until empty, so the thread never blocks here; input i
  // belongs to settable[i], which names the property. The mutex is taken per datagram, not around
  // the receives.
  void TakeSets() {
    char buffer[256];
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      std::size_t size = 0;
      bool truncated = false;
      Peer from;
      std::string why;
      while (inputs[i].Receive(buffer, sizeof buffer, &size, &truncated, &from, 0ms, &why) ==
             DatagramSocket::ReceiveStatus::kDatagram) {
        // Copies no more than the buffer holds, whatever size reports.
        std::string text(buffer, std::min(size, sizeof buffer));
        if (!text.empty() && text.back() == '\n') text.pop_back();
        std::lock_guard lock(mutex);
        const std::string property(layout.settable[i]);
        sets.push_back(property + " " + text);
        if (script.apply_sets) script.values[property] = text;
        changed.notify_all();
      }
    }
  }

  void Run() {
    for (;;) {
      TakeSets();
      {
        std::unique_lock lock(mutex);
        if (script.sending) {
          SendLocked(RecordLocked());
          sent_generation = generation;
          changed.notify_all();
        }
        // wait_for returns true only once stopping is set; otherwise the 3 ms timeout starts the
        // next round. The mutex is released while waiting, so the test thread can change values
        // between records.
        if (changed.wait_for(lock, 3ms, [&] { return stopping; })) return;
      }
    }
  }
};

FakeFlightGear::FakeFlightGear(FakeFlightGearScript script, const FlightGearLayout& layout)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.layout = layout;
  s.script = std::move(script);
  std::string why;
  // A free port with free ones after it for the sets.
  for (int attempt = 0; attempt < 50 && s.port == 0; ++attempt) {
    DatagramSocket probe;
    if (!probe.Bind("127.0.0.1", 0, &why)) break;
    const int port = probe.port();
    probe.Close();
    if (port + 1 + static_cast<int>(layout.settable.size()) > 65535) continue;
    s.inputs.clear();
    bool all = true;
    for (std::size_t i = 0; i < layout.settable.size() && all; ++i) {
      s.inputs.emplace_back();
      all = s.inputs.back().Bind("127.0.0.1", port + 1 + static_cast<int>(i), &why);
    }
    if (all) s.port = port;
  }
  // Fails when no usable block was found or the sender or peer cannot be set up; `why` holds the
  // last error seen.
  if (s.port == 0 || !s.sender.Bind("127.0.0.1", 0, &why) ||
      !DatagramSocket::PeerOf("127.0.0.1", s.port, &s.link, &why))
    throw std::runtime_error("fake FlightGear: " + why);
  // The thread holds State by reference; state_ outlives it because the destructor joins before
  // State is destroyed.
  s.thread = std::thread([&s] { s.Run(); });
}

FakeFlightGear::~FakeFlightGear() {
  {
    std::lock_guard lock(state_->mutex);
    // Set under the mutex, so the thread cannot miss it between testing the predicate and starting
    // to wait.
    state_->stopping = true;
  }
  state_->changed.notify_all();
  state_->thread.join();
}

int FakeFlightGear::port() const { return state_->port; }

void FakeFlightGear::SetValue(const std::string& property, const std::string& text) {
  std::unique_lock lock(state_->mutex);
  state_->script.values[property] = text;
  // The wait ends at a record sent after this change, or when stopping is set during destruction.
  const std::uint64_t generation = ++state_->generation;
  // Sending: once a record holds it, so that the next poll sees it.
  if (state_->script.sending)
    state_->changed.wait(lock, [&] { return state_->sent_generation >= generation || state_->stopping; });
}

void FakeFlightGear::SetSending(bool sending) {
  std::lock_guard lock(state_->mutex);
  state_->script.sending = sending;
}

std::string FakeFlightGear::Record() const {
  std::lock_guard lock(state_->mutex);
  return state_->RecordLocked();
}

void FakeFlightGear::Send(std::string_view datagram) {
  std::lock_guard lock(state_->mutex);
  state_->SendLocked(datagram);
}

void FakeFlightGear::Restart() {
  std::lock_guard lock(state_->mutex);
  std::string why;
  DatagramSocket fresh;
  if (!fresh.Bind("127.0.0.1", 0, &why)) throw std::runtime_error("fake FlightGear: " + why);
  // Later records and Send go out from this new socket's port, as from a restarted FlightGear.
  state_->sender = std::move(fresh);
}

void FakeFlightGear::SendFromElsewhere(std::string_view datagram) {
  DatagramSocket other;
  std::string why;
  if (!other.Bind("127.0.0.1", 0, &why)) throw std::runtime_error("fake FlightGear: " + why);
  // A socket apart from the sender, so the datagram arrives from a port the link has not seen.
  other.SendTo(state_->link, state_->port, datagram.data(), datagram.size(), &why);
}

std::vector<std::string> FakeFlightGear::sets() const {
  std::lock_guard lock(state_->mutex);
  return state_->sets;
}

bool FakeFlightGear::WaitForSets(std::size_t count) const {
  std::unique_lock lock(state_->mutex);
  // Returns false after 5 s if fewer than `count` sets have arrived.
  return state_->changed.wait_for(lock, 5s, [&] { return state_->sets.size() >= count; });
}

}  // namespace host::testing
