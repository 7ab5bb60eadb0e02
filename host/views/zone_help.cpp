#include "host/views/zone_help.h"

#include "host/sim/catalogue.h"

namespace host {

std::string GaugeTitle(const GaugeInstance& gauge) {
  return gauge.info && !gauge.info->title.empty() ? gauge.info->title : gauge.label;
}

std::string ZoneLine(const GaugeInstance& gauge, int zone, const Variables& variables) {
  const ZoneHelp* z = gauge.info ? gauge.info->Zone(zone) : nullptr;
  if (!z || z->what.empty()) return {};
  const std::string subject = z->subject.empty() ? GaugeTitle(gauge) : z->subject;
  if (z->mode.empty()) return subject + ": " + z->what;
  const CatalogueRow* v = FindVariable(z->mode);
  const bool on = v && variables.Get(v->token) != 0;
  return subject + (on ? ": click to release " : ": click to engage ") + z->what;
}

}  // namespace host
