#pragma once

#include <string>

namespace quillon::storage {

// "PreferIPV4", "PreferIPV6", "IPV4Only", "IPV6Only", or empty.
std::string normalize_ip_version(const std::string& policy);

// "PushSynchronous", "MultipleRegistrations", "PushSingleRegister" or
// "NoPushRegistration".
std::string parse_push_registration_mode(const std::string& mode);

// The name as a double-quoted SQL identifier.
std::string quote_sql_identifier(const std::string& name);

}  // namespace quillon::storage
