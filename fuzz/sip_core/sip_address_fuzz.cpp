// Addresses and URIs in every parse mode; whatever parses and writes must
// read back the same.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "sip/core/address.h"
#include "sip/core/headers.h"
#include "sip/core/ip_literal.h"

using namespace quillon::sip;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (AddressParseMode mode :
       {AddressParseMode::strict, AddressParseMode::lenient, AddressParseMode::registrar_contacts}) {
    std::string error;
    Address address;
    if (parse_address(text, address, error, mode)) {
      try {
        const std::string written = address.to_string();
        Address back;
        if (!parse_address(written, back, error, AddressParseMode::strict) || !(back == address)) abort();
      } catch (const std::invalid_argument&) {
      }
    }
    Uri uri;
    if (parse_uri(text, uri, error, mode)) {
      try {
        const std::string written = uri.to_string();
        Uri back;
        if (!parse_uri(written, back, error, AddressParseMode::strict) || !(back == uri)) abort();
      } catch (const std::invalid_argument&) {
      }
    }
    std::vector<Parameter> params;
    (void)parse_param_list(text, params, error, mode);
  }
  (void)tag_param_of(text);
  std::vector<std::string> items;
  std::string error;
  (void)split_header_values(text, ';', items, error);
  (void)is_valid_host(text);
  (void)canonical_ip_text(text);
  return 0;
}
