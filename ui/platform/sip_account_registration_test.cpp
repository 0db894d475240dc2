/*
 * Checks the reading of registration replies and the labels made from them. Fixed JSON texts go
 * through parse() for the label and error cases; a scripted channel feeds load() for the failure
 * and repeat cases. The parse counter belongs to the whole process, so the last test compares
 * differences and not totals.
 */
#include "ui/platform/sip_account_registration.h"

#include <gtest/gtest.h>

#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

// Account 4 has failed without a status code, and account 5 has a state outside the range of 1 to
// 5 that the labels know.
constexpr char kWithAccounts[] = R"({"accountId": 1, "state": 4, "statusCode": 0, "accounts": [
  {"accountId": 1, "state": 4}, {"accountId": 2, "state": 5, "statusCode": 403},
  {"accountId": 3, "state": 2}, {"accountId": 4, "state": 5}, {"accountId": 5, "state": 9}]})";
constexpr char kTopLevelOnly[] = R"({"accountId": 7, "state": 5, "statusCode": 408})";
constexpr char kNoAccountYet[] = R"({"accountId": 0, "state": 2})";

// Each row pairs a reply with an account. A disabled account says "Disabled" whatever its state,
// and then has no error code, as account 2 shows with its 403. Without a list, the top-level state
// counts for the account it names, or, with id 0, for the active account while registering.
TEST(SipAccountRegistration, LabelsAndErrorCodesPerAccount) {
  struct Case {
    const char* json;
    RegistrationAccount account;
    const char* label;
    std::optional<int64_t> code;
  } const kCases[] = {
      {kWithAccounts, {1, true, true}, "Registered", std::nullopt},
      {kWithAccounts, {1, false, true}, "Disabled", std::nullopt},
      {kWithAccounts, {2, true, false}, "Registration failed", 403},
      {kWithAccounts, {2, false, false}, "Disabled", std::nullopt},
      {kWithAccounts, {3, true, false}, "Registering", std::nullopt},
      {kWithAccounts, {4, true, false}, "Registration failed", std::nullopt},  // code 0
      {kWithAccounts, {5, true, false}, "Not registered", std::nullopt},
      {kWithAccounts, {6, true, false}, "Not registered", std::nullopt},  // missing from "accounts"
      {kTopLevelOnly, {7, true, true}, "Registration failed", 408},
      {kTopLevelOnly, {8, true, true}, "Not registered", std::nullopt},
      {kNoAccountYet, {9, true, true}, "Registering", std::nullopt},
      {kNoAccountYet, {9, true, false}, "Not registered", std::nullopt},
  };
  for (const auto& c : kCases) {
    const auto registration = SipAccountRegistration::parse(c.json);
    ASSERT_TRUE(registration.has_value());
    EXPECT_EQ(registration->labelFor(c.account), c.label) << c.account.id << " " << c.json;
    EXPECT_EQ(registration->errorCodeFor(c.account), c.code) << c.account.id;
  }
}

TEST(SipAccountRegistration, UnreadableRepliesAnswerNone) {
  // One bad entry spoils the whole reply: the list here has an account without its required state,
  // and so the valid top-level fields are dropped as well.
  for (const char* bad : {"", "[]", "{}", R"({"accountId": "1", "state": 4})", R"({"accountId": 1, "state": 4.5})",
                          R"({"accountId": 1, "state": 4, "accounts": [{"accountId": 2}]})", "{\"accountId\": 1,"}) {
    EXPECT_FALSE(SipAccountRegistration::parse(bad).has_value()) << bad;
  }
  // "accounts" that is not a list leaves the maps out.
  const auto no_maps = SipAccountRegistration::parse(R"({"accountId": 1, "state": 4, "accounts": {}})");
  ASSERT_TRUE(no_maps.has_value());
  EXPECT_FALSE(no_maps->accountStates.has_value());

  testing::ScriptedChannel channel;
  std::vector<std::optional<SipAccountRegistration>> loaded;
  auto load = [&] {
    SipAccountRegistration::load(channel.startup(), [&](auto r) { loaded.push_back(std::move(r)); });
    // The size is noted after the call to load(), so this relies on the reply arriving later and
    // not inside that call.
    ASSERT_TRUE(testing::wait_for([&, n = loaded.size()] { return loaded.size() == n + 1; }));
  };
  load();  // not implemented
  channel.table().set_reply("accountRegistrationStatus", uikit::MethodReply::error("engine_unavailable", "No."));
  load();
  channel.table().set_reply("accountRegistrationStatus", uikit::MethodReply::success(uikit::Value(kTopLevelOnly)));
  load();
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_FALSE(loaded[0].has_value());
  EXPECT_FALSE(loaded[1].has_value());
  ASSERT_TRUE(loaded[2].has_value());
  EXPECT_EQ(loaded[2]->statusCode, 408);
}

// The badge loads twice a second: an unchanged reply is not parsed again,
// and a changed one always is.
TEST(SipAccountRegistration, AnUnchangedReplyIsParsedOnce) {
  testing::ScriptedChannel channel;
  std::optional<SipAccountRegistration> last;
  auto load = [&] {
    bool done = false;
    SipAccountRegistration::load(channel.startup(), [&](auto r) {
      last = std::move(r);
      done = true;
    });
    ASSERT_TRUE(testing::wait_for([&] { return done; }));
  };
  // The two texts differ from the one loaded in the test above, so the first load here has to
  // parse, whatever the thread still remembers.
  const std::string registered = R"({"accountId": 1, "state": 4, "accounts": [{"accountId": 1, "state": 4}]})";
  const std::string failed = R"({"accountId": 1, "state": 5, "accounts": [{"accountId": 1, "state": 5}]})";
  channel.table().set_reply("accountRegistrationStatus", uikit::MethodReply::success(uikit::Value(registered)));
  const uint64_t before = SipAccountRegistration::parses();
  for (int i = 0; i < 20; ++i) load();
  // Twenty loads, one parse: the other nineteen were answered from the remembered text.
  EXPECT_EQ(SipAccountRegistration::parses() - before, 1u);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->labelFor({1, true, true}), "Registered");

  channel.table().set_reply("accountRegistrationStatus", uikit::MethodReply::success(uikit::Value(failed)));
  for (int i = 0; i < 5; ++i) load();
  EXPECT_EQ(SipAccountRegistration::parses() - before, 2u);
  EXPECT_EQ(last->labelFor({1, true, true}), "Registration failed");
  channel.table().set_reply("accountRegistrationStatus", uikit::MethodReply::success(uikit::Value(registered)));
  load();
  // The first text comes back after another one and is parsed again, since only the last text is
  // remembered. The count goes from 1 to 2 to 3 for three changes.
  EXPECT_EQ(SipAccountRegistration::parses() - before, 3u);
  EXPECT_EQ(last->labelFor({1, true, true}), "Registered");
}

}  // namespace
}  // namespace quillon::ui
