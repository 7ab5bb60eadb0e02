// What a replay's timeline shows of a recording without flying it: the
// moments worth finding again, and a few of the flight's values sampled
// for the charts beside it.
#pragma once

#include <string>
#include <vector>

#include "host/records/recording.h"

namespace host {

struct RecordingMoment {
  long update;  // the panel as after this many updates
  double t;     // the flight's clock then, seconds
  std::string kind, text;
};

// In time order: each press that reached a gauge ("press"), each change of
// the flight-test point ("test point") and of the angle-of-attack warning
// ("AoA warning"), and the recording's marks (their own kind).
std::vector<RecordingMoment> RecordingMoments(const Recording& recording);

// The values of the host's variables `names` (catalogue names) after every
// `every`-th update from the first: per name, NaN where the flight had not
// given it yet (or the recording holds no such variable).
std::vector<std::vector<double>> SampleRecording(const Recording& recording,
                                                 const std::vector<std::string>& names, int every);

}  // namespace host
