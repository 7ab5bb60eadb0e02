// A QR code of a link on the terminal, for a tablet's camera: two rows of
// modules to a line of half blocks (libqrencode makes the code).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host::cli {

// Lines of text drawing `dark` (rows of modules, true for dark) with a
// quiet zone of four modules. Light modules are drawn as blocks, dark ones
// as spaces: right on a dark terminal, and on any terminal when `ansi` sets
// the colours (light blocks on black) around each line.
std::vector<std::string> DrawQrCode(const std::vector<std::vector<bool>>& dark, bool ansi);

// The code of `text` as DrawQrCode draws it; empty when it does not fit.
std::vector<std::string> TerminalQrCode(std::string_view text, bool ansi);

}  // namespace host::cli
