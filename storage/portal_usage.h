#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace quillon::storage {

// Makes sure PortalUsageOutbox exists in its current form (an older table
// without ClassType is upgraded in place, in one immediate transaction).
bool ensure_portal_usage_outbox(sqlite3* db);

// Handles {"op":"portalUsagePending"} and {"op":"portalUsageAck","id":N};
// an empty reply for any other command.
std::string portal_usage_command(const std::string& path, const std::string& command);

// The operator code under which usage of the profile's standalone account
// is recorded; empty when none (or of the reserved class).
std::string usage_operator_code(const std::string& path, int32_t profile_id);

// The account whose voicemail summary the engine reports as the user's:
// the active standalone account (else the lowest Id) when no active hosted
// profile exists and that account is enabled; 0 when there is none or the
// file cannot be read.
int64_t message_waiting_account_id(const std::string& path);
// The same on a connection the caller holds open.
int64_t message_waiting_account_id(sqlite3* db);

// First column of the first row as text; empty on any failure.
std::string query_single_text(sqlite3* db, const std::string& sql, const std::string& argument);

}  // namespace quillon::storage
