// Which gauges use which identifier of the simulator's table, as the host
// sees them when it works the gauges: the tokens their elements bind and
// their callbacks refresh, the expressions they evaluate, the events they
// raise and the help ids of their mouse lists. Nothing is written down by
// hand: the modules loaded say it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/sim/catalogue.h"
#include "host/sim/panel_host.h"

namespace host {

// An identifier as one text: "token 25", "expression (A:...)",
// "event 65792", "help 43874".
std::string IdentifierKey(const CatalogueRow& row);

// Identifier key -> the labels ("module!gauge") of the gauges that use it.
using GaugeUsage = std::map<std::string, std::set<std::string>>;

// Puts every gauge of each module file on `host`'s panel and works every
// area of every mouse list with every event it takes, each press after
// every variable was set to 0 or 1 and every expression to 0 or 1 (all four
// pairs, so that each button is found both ways). Loads through `host`, so
// what the gauges write lands in the working folder. Throws LoadError.
GaugeUsage WhatGaugesUse(PanelHost& host, const std::vector<std::string>& module_paths);

}  // namespace host
