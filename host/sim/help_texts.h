// Texts the host owns and shows over the gauges' faces: the help texts behind
// the help ids of the mouse lists (the catalogue's help rows), and the look of
// each cursor code.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The text for a help id; an id the host has no text for gets a plain
// "Help <id>" so that the user still sees that the area has one.
std::string HelpTextFor(std::uint32_t help_id);

struct CursorShape {
  int code;
  const char* css;          // CSS cursor keyword the web view shows
  const char* description;  // what the shape says to the user
};

// The shape of a cursor code; -1 and unknown codes get the ordinary arrow.
const CursorShape& CursorFor(int code);

}  // namespace host
