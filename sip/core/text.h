#pragma once

// Byte-wise ASCII character classes and small text helpers shared by the SIP
// parsers, the SDP reader and the header readers.

#include <cstdint>
#include <string_view>

namespace quillon::sip {

// RFC 3261 token: letters, digits and - . ! % * _ + ' ~ `; never empty.
bool is_token(std::string_view text);
// Non-empty and every byte in 0x21-0x7E.
bool is_visible_ascii(std::string_view text);
// Any byte below 0x20 or DEL; HTAB only counts when `allow_tab` is false.
// Bytes 0x80-0xFF are ordinary.
bool has_control_chars(std::string_view text, bool allow_tab);
// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);
// "Content-Length" or its compact form "l", ASCII case ignored.
bool is_content_length_name(std::string_view name);
// One or more decimal digits fitting in 64 bits; `value` is 0 on failure.
bool parse_u64(std::string_view text, uint64_t& value);

// Equal length and equal bytes once A-Z are folded to a-z.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
// True when `text` begins with `prefix`, ASCII case ignored.
bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix);
// The text without its leading and trailing SP and HTAB bytes.
std::string_view trim_blanks(std::string_view text);

}  // namespace quillon::sip
