/*
 * Looks up help ids in the catalogue's help rows and cursor codes in a fixed table.
 */
#include "host/sim/help_texts.h"

#include <array>

#include "host/sim/catalogue.h"

namespace host {
namespace {

constexpr std::array kCursors{
    CursorShape{-1, "default", "no cursor of its own"},
    CursorShape{1, "n-resize", "arrow up: raises the value"},
    CursorShape{2, "s-resize", "arrow down: lowers the value"},
    CursorShape{5, "pointer", "hand: push"},
};

}  // namespace

std::string HelpTextFor(std::uint32_t help_id) {
  if (const CatalogueRow* row = FindHelp(help_id)) return row->help;
  return "Help " + std::to_string(help_id);
}

const CursorShape& CursorFor(int code) {
  for (const CursorShape& c : kCursors)
    if (c.code == code) return c;
  // Unknown codes get the first entry, which is code -1's default arrow.
  return kCursors[0];
}

}  // namespace host
