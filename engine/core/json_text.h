#pragma once

#include <string>
#include <string_view>

namespace quillon::engine {

// The engine's JSON string rule: quoted, with backslash escapes for the
// quotation mark, backslash, \b \f \n \r \t, "\u00xx" (lower-case hex) for
// the other bytes below 0x20, and every other byte copied as it is.
void append_json_string(std::string& out, std::string_view text);

}  // namespace quillon::engine
