#pragma once

// SIP URIs and name-addresses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::sip {

struct Parameter {
  std::string name;                  // as written
  std::optional<std::string> value;  // absent for a bare name; quotes kept

  bool operator==(const Parameter&) const = default;
};

struct Uri {
  bool secure = false;  // sips
  std::string user;     // escaped form as written
  std::string host;     // IPv6 literal without brackets
  uint16_t port = 0;    // meaningful only when has_port
  bool has_port = false;
  std::vector<Parameter> params;
  std::vector<Parameter> headers;  // after "?"

  bool operator==(const Uri&) const = default;

  // Throws std::invalid_argument (the parse error) when the text written
  // does not parse back.
  std::string to_string() const;
};

struct Address {
  std::string display_name;  // unquoted, unescaped
  Uri uri;
  std::vector<Parameter> params;  // header parameters (tag, expires, ...)

  bool operator==(const Address&) const = default;

  // Throws std::invalid_argument when the text does not parse back.
  std::string to_string() const;
};

enum class AddressParseMode : int {
  strict = 0,
  // "#" accepted in the user part (stored as "%23") and in unquoted
  // display names: incoming From headers of messaging peers.
  lenient = 1,
  // A repeated alias URI parameter with an equal value is dropped: Contacts
  // of REGISTER responses.
  registrar_contacts = 2,
};

bool parse_address(std::string_view text, Address& out, std::string& error,
                   AddressParseMode mode = AddressParseMode::strict);
bool parse_uri(std::string_view text, Uri& out, std::string& error,
               AddressParseMode mode = AddressParseMode::strict);
// ";name[=value];..." (an empty text is an empty list).
bool parse_param_list(std::string_view text, std::vector<Parameter>& out,
                      std::string& error,
                      AddressParseMode mode = AddressParseMode::strict);
bool parse_params(std::string_view text, std::vector<Parameter>& out,
                  std::string& error);

// First parameter named `name`, ASCII case ignored; null when none.
const Parameter* find_param(const std::vector<Parameter>& list,
                            std::string_view name);
Parameter* find_param(std::vector<Parameter>& list, std::string_view name);

// The tag parameter of an address header value; empty when the value does
// not parse or has no tag with a value.
std::string tag_param_of(std::string_view header_value);

}  // namespace quillon::sip
