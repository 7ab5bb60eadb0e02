// The flight data recorder: the roll and turn rate samplers, "data_log.txt",
// the record toggle and the two lamps.
//
// Rows are flushed as they are written: there are at most two a second, and
// a row that was taken must survive the process dying afterwards. A row that
// cannot be written closes the log and stops the recording, so the lamps never
// show green while rows are being lost.
#include "gauges/test_data_panel/test_data_panel.h"

namespace test_data_panel {

LatestValues latest;
RecorderState recorder;
RateSampler roll_sampler;
RateSampler turn_sampler;
ModuleVariable tick_variable = {1, nullptr, 0, 0.0, {}};

namespace {

constexpr char kLogName[] = "data_log.txt";
constexpr char kHeader[] =
    "index\tTAS\tIAS\tmach\talt\tpitch\tAoA\tBeta\tclimb\tgforc\troll\thp\tthrst\tcn1\tcn2\tjetlb\ttorque\n";
constexpr std::int32_t kRollFactor = -18, kTurnFactor = 18;  // ticks per second, signed
constexpr std::int64_t kTicksBetweenSamples = 8;             // a sample needs more than this

std::int32_t Saturate(std::int64_t n) {
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(n);
}

void Stop() {
  recorder.log_file = nullptr;
  recorder.recording = 0;
  recorder.logging = 0;
}

// The log could not take what was written: keep what reached it, go idle.
void StopAfterWriteError() {
  std::fclose(recorder.log_file);
  Stop();
}

// Takes a sample when more than 8 ticks have passed since the sampler's last
// one; returns whether it did. Differences are taken in 64 bits so that a
// tick count that jumps, wraps or runs backwards is plain arithmetic; the rate
// is saturated to 32 bits, and the divisor is at least 9.
bool Sample(RateSampler& s, double angle, std::int32_t factor) {
  gauge::Host().refresh_variable(&tick_variable);
  const std::int32_t t = gauge::TruncateToInt32(tick_variable.value);
  const std::int64_t ticks = std::int64_t{t} - s.last_tick;
  if (ticks <= kTicksBetweenSamples) return false;
  const double whole = gauge::TruncateToInt32(angle);
  std::int32_t d = gauge::TruncateToInt32(whole - s.previous_angle);
  if (d < -180) {
    d += 360;
  } else if (d > 180) {
    d -= 360;
  }
  s.last_tick = t;
  s.previous_angle = whole;
  s.rate = Saturate(std::int64_t{factor} * d / ticks);
  return true;
}

void WriteRow() {
  const LatestValues& l = latest;
  using gauge::TruncateToInt32;
  // "%5d\t%5.1f\t%5.1f\t%5.3f\t%5d\t%5.2f\t%5.2f\t%5.2f\t%5d\t%5.2f\t%5d\t%5d\t%5d\t%6.2f\t%6.2f\t%5d\t%5d\t%5d\n",
  // its fractions made as the readouts' are, never by printf's x87 digits.
  char row[18 * 340];
  char* at = row;
  auto left = [&] { return sizeof row - static_cast<std::size_t>(at - row); };
  auto whole = [&](std::int32_t v) {
    at = gauge::AppendInt(at, left(), v, 5);
    at = gauge::AppendRight(at, left(), "\t", 1, 0);
  };
  auto fraction = [&](double x, int width, int precision) {
    at = gauge::AppendFixed(at, left(), x, width, precision);
    at = gauge::AppendRight(at, left(), "\t", 1, 0);
  };
  whole(recorder.sample_counter);
  fraction(l.TAS, 5, 1);
  fraction(l.IAS, 5, 1);
  fraction(l.mach, 5, 3);
  whole(TruncateToInt32(l.alt));
  fraction(l.pitch, 5, 2);
  fraction(l.AoA, 5, 2);
  fraction(l.Beta, 5, 2);
  whole(TruncateToInt32(l.climb));
  fraction(l.gforc, 5, 2);
  whole(TruncateToInt32(roll_sampler.rate));
  whole(TruncateToInt32(l.hp));
  whole(TruncateToInt32(l.thrst));
  fraction(l.cn1, 6, 2);
  fraction(l.cn2, 6, 2);
  whole(TruncateToInt32(l.jetlb));
  whole(TruncateToInt32(l.torque));
  whole(l.aoa_warning);
  at[-1] = '\n';  // in place of the last tab
  const std::size_t length = static_cast<std::size_t>(at - row);
  if (std::fwrite(row, 1, length, recorder.log_file) != length || std::fflush(recorder.log_file) != 0)
    StopAfterWriteError();
}

}  // namespace

// on a click over the recording lamp
std::int32_t GAUGE_CALL RecordToggle(void*, std::uint32_t) {
  if (recorder.recording) {
    std::fputs("End recording\n", recorder.log_file);
    std::fclose(recorder.log_file);
    Stop();
    return 1;
  }
  recorder.log_file = std::fopen(kLogName, "w");
  if (!recorder.log_file) {
    Stop();
    recorder.sample_counter = 0;
    return 1;
  }
  recorder.recording = 1;
  recorder.logging = 1;
  if (std::fputs("Recording Enabled\n", recorder.log_file) < 0 ||
      std::fputs(kHeader, recorder.log_file) < 0 || std::fflush(recorder.log_file) != 0)
    StopAfterWriteError();
  return 1;
}

// called on every update: image 0 (green) while recording, else 1 (red)
double GAUGE_CALL RecordingLamp(IconElement*) { return recorder.recording ? 0.0 : 1.0; }
double GAUGE_CALL LoggingLamp(IconElement*) { return recorder.logging ? 0.0 : 1.0; }

// called on every update
double GAUGE_CALL CounterReadout(StringElement* element) {
  Show(element, Format::k5d, recorder.sample_counter);
  return element->variables[0].value;
}

// called on every update, after Beta, Bank, Ft, the airspeeds, Hdg and Turn
double GAUGE_CALL RollReadout(StringElement* element) {
  const double bank = element->variables[0].value;
  if (Sample(roll_sampler, bank, kRollFactor)) {
    if (recorder.logging) WriteRow();
    // Wraps like the 32-bit counter it is, without overflowing.
    recorder.sample_counter =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(recorder.sample_counter) + 1u);
  }
  Show(element, Format::k5d, roll_sampler.rate);
  return bank;
}

// called on every update
double GAUGE_CALL TurnReadout(StringElement* element) {
  const double heading = element->variables[0].value;
  Sample(turn_sampler, heading, kTurnFactor);
  Show(element, Format::k5d, turn_sampler.rate);
  return heading;
}

// Before the module is unloaded: a recording still open keeps every row it
// took. No end line is written; only a click ends a recording.
void GAUGE_CALL ModuleDeinit() {
  if (!recorder.log_file) return;
  std::fflush(recorder.log_file);
  std::fclose(recorder.log_file);
  Stop();
}

}  // namespace test_data_panel
