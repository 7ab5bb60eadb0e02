// The tokens the data panel's readouts bind, with a flight-like value each.
#pragma once

#include "host/sim/panel_host.h"

namespace bench {

// Every token in the table gets its value plus the same wobble, so a caller passing 0 sets the
// listed values exactly.
inline void SetDataPanelFlight(host::PanelHost& host, double wobble) {
  // Static and constexpr, so the table is built once at compile time rather than on each call.
  static constexpr struct {
    int token;
    double value;
  } kFlight[] = {
      {2, 25600},   {64, 5000},  {65, 650},   {67, 0},      {69, 28},     {73, 1524},  {78, -2.5},
      {80, 10},     {84, 90},    {341, 15},   {342, 16210}, {351, 700},   {385, 20},   {386, 60},
      {390, 2400},  {391, 2116}, {402, 6e5},  {404, 1900},  {409, 12},    {415, 800},  {416, 640},
      {417, 600},   {418, 8640}, {421, 360},  {567, 1300},  {624, 95.8},  {625, 98.1}, {626, 96.2},
      {627, 98.4},  {630, 1.42}, {633, 420},  {700, 7},     {702, 910},   {703, 0.52}, {732, 432000},
      {782, -0.02}, {784, 0.03}, {786, 0.01}, {789, 0.07},  {790, 0.004}, {795, 0.25},
  };
  // Values are only written here; the panel reads them on its next Update.
  for (const auto& f : kFlight) host.variables().Set(f.token, f.value + wobble);
}

}  // namespace bench
