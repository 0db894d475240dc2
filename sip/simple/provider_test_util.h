/*
 * Prepares the account and configuration rows, builds the enrollment request and wraps op names
 * into command JSON, so that a derived test only states what differs from a working set-up.
 */
#pragma once

// Fixture of the provider messaging tests: profile 7 (1001 on the
// provider's SIP domain) with SMS on, enrolled with the provider's
// messaging service through a stand-in session.

#include <string>

#include <nlohmann/json.hpp>

#include "sip/simple/messaging_constants.h"
#include "sip/simple/simple_test_util.h"

namespace quillon::sip::testing {

inline const std::string kProviderToken = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ_-01234";  // 43
inline const std::string kProviderMailbox = "6f1c2a9e-0b7d-4c3e-8a51-d2e4f6a8b0c1";

class ProviderTest : public SimpleStoreTest {
 protected:
  void SetUp() override {
    SimpleStoreTest::SetUp();
    store();
    // The settings table is created without IF NOT EXISTS, so this statement fails if the base
    // fixture ever creates the same table.
    exec(std::string("UPDATE SIPAccounts SET Domain='") + kTelnyxSipDomain +
         "'; UPDATE Config SET useSMS=1,operatorcode='acme',initialised=1;"
         "CREATE TABLE ProvisionedAccountSettings(ProfileId INTEGER PRIMARY KEY,SettingsJson TEXT NOT NULL)");
  }
  // Returns a valid request with the arguments merged over its two sections. A member given as
  // null is removed, which is how a test can leave one out.
  static nlohmann::ordered_json enrollment(const nlohmann::ordered_json& account = nlohmann::ordered_json::object(),
                                   const nlohmann::ordered_json& configuration = nlohmann::ordered_json::object()) {
    nlohmann::ordered_json request = {
        {"op", "byoEnroll"},
        {"profileId", 7},
        {"account",
         {{"providerId", "acme"},
          {"username", "1001"},
          {"domain", kTelnyxSipDomain},
          {"authUser", "1001"},
          {"password", "secret-pw"},
          {"profileId", 7},
          {"label", "desk"}}},
        {"configuration",
         {{"provider", "telnyx"},
          {"apiurl", kProviderMessagingUrl},
          {"mailboxid", kProviderMailbox},
          {"number", "+15550100"},
          {"token", kProviderToken}}}};
    // Merging a bare null would replace the whole section with null, so a null argument is skipped
    // and leaves the defaults.
    if (!account.is_null()) request["account"].merge_patch(account);
    if (!configuration.is_null()) request["configuration"].merge_patch(configuration);
    return request;
  }
  // A failed ASSERT only leaves this function; the calling SetUp carries on.
  void enroll() {
    attach();
    ASSERT_EQ(cmd(enrollment().dump()), R"({"enrolled":true})");
  }
  // A provider command of profile 7 for the enrolled mailbox.
  static std::string provider(const std::string& op, nlohmann::ordered_json members = nlohmann::ordered_json::object()) {
    members["op"] = op;
    // Filled in only when absent, so a test can name another profile or mailbox, whereas op is
    // always overwritten.
    if (!members.contains("profileId")) members["profileId"] = 7;
    if (!members.contains("byoMailboxId")) members["byoMailboxId"] = kProviderMailbox;
    return members.dump();
  }
};

}  // namespace quillon::sip::testing
