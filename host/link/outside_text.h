// Bytes from outside (FlightGear's records, its values) as they may appear
// in a message on a terminal or a page: printable ASCII and whole UTF-8
// characters as they are, every control byte, backslash and byte of broken
// UTF-8 as \xNN, and a long text cut after `limit` characters with "…".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

std::string Escaped(std::string_view bytes, std::size_t limit = 48);

}  // namespace host
