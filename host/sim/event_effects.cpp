#include "host/sim/event_effects.h"

#include <cstdint>

#include "host/sim/catalogue.h"
#include "host/sim/flightgear_conversions.h"
#include "host/sim/outside_simulator.h"

namespace host {
namespace {

void Apply(EventEffect::Kind kind, double* target, std::uint32_t value) {
  switch (kind) {
    case EventEffect::kRecordOnly:
      break;
    case EventEffect::kEngage:
      *target = 1;
      break;
    case EventEffect::kRelease:
      *target = 0;
      break;
    case EventEffect::kToggle:
      *target = *target == 0.0 ? 1.0 : 0.0;
      break;
    case EventEffect::kSetTarget:
      *target = static_cast<std::int32_t>(value);
      break;
    case EventEffect::kStepCourse:
      // As FlightGear turns its course on the same event: both flights agree.
      *target = fg::CourseStepped(static_cast<std::int32_t>(value), *target);
      break;
  }
}

}  // namespace

void InstallEventEffects(Variables& variables, OutsideSimulator* outside) {
  for (const CatalogueRow* row : Catalogue()) {
    if (!row->is_event()) continue;
    if (outside && outside->Takes(*row)) {
      variables.SetEffect(row->event, [outside, row](std::uint32_t, std::uint32_t value, Variables&) {
        outside->Raise(*row, value);
      });
      continue;
    }
    if (row->effect.kind == EventEffect::kRecordOnly) continue;
    const CatalogueRow* target = FindNamed(row->effect.target);
    if (!target) continue;  // the catalogue's test names the row that is missing
    const EventEffect::Kind kind = row->effect.kind;
    // The slot is looked up on each raise: a Variables may be copied with its effects.
    variables.SetEffect(row->event, [kind, target](std::uint32_t, std::uint32_t value, Variables& v) {
      if (double* slot = v.SlotOf(*target)) Apply(kind, slot, value);
    });
  }
}

}  // namespace host
