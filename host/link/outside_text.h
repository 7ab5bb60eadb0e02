// Bytes from outside (FlightGear's records, its values) as they may appear
// in a message on a terminal or a page: printable ASCII and whole UTF-8
// characters as they are; every control byte (C0 and DEL, and the bytes of
// a C1 control, a line or paragraph separator or a bidirectional mark,
// embedding, override or isolate: a terminal acts on those too), backslash
// and byte of broken UTF-8 as \xNN; a long text cut after `limit`
// characters with "…".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

std::string Escaped(std::string_view bytes, std::size_t limit = 48);

}  // namespace host
