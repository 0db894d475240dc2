/*
 * Drives the provider commands as JSON text through the shared fixture and compares the replies as
 * exact strings, so the order of members counts. The first test follows one account from no
 * session through enrolment to switched-off SMS, and its steps build on each other. The other two
 * start from an enrolled account and look at the database itself: one push arriving by two routes
 * must leave one row, and discarded commands must leave no trace.
 */
#include "sip/simple/provider_test_util.h"

namespace quillon::sip::testing {
namespace {

using json = nlohmann::ordered_json;
using ProviderOpsTest = ProviderTest;

constexpr const char* kDiscarded = R"({"discarded":true})";

TEST_F(ProviderOpsTest, EnrolmentStoresTheServicesConfigurationWithoutTheLogin) {
  EXPECT_EQ(cmd(enrollment().dump()), kDiscarded);  // no session attached
  EXPECT_EQ(cmd(R"({"op":"byoEnrollmentAccounts"})"), R"({"accounts":[]})");
  // From here on there is a registered session, so the account shows up as a candidate for
  // enrolment.
  attach();
  EXPECT_EQ(cmd(R"({"op":"byoEnrollmentAccounts"})"),
            R"({"accounts":[{"profileId":7,"providerId":"acme","username":"1001","domain":"sip.telnyx.com",)"
            R"("authUser":"1001","password":"secret-pw"}]})");
  EXPECT_EQ(cmd(R"({"op":"messageTransport"})"),
            R"({"profileId":7,"configuration":null,"enrollmentRequired":true})");
  // A different Authuser in the settings takes the account off the list; the column is emptied
  // again before the enrolments below.
  exec("UPDATE SIPAccounts SET Authuser='other'");
  EXPECT_EQ(cmd(R"({"op":"byoEnrollmentAccounts"})"), R"({"accounts":[]})");
  exec("UPDATE SIPAccounts SET Authuser=''");
  constexpr const char* kInvalid = R"({"error":"Invalid messaging enrollment response"})";
  struct Enrol {
    json request;
    std::string reply;
  };
  // The order matters. The first four differ from the account and are discarded, the next eight
  // carry a bad configuration and get the error, and the valid one comes after them because once
  // it is stored everything else would be discarded. The token cases have 42, 44, 43 and 43
  // characters: the last two have the right length but a character outside the URL-safe alphabet.
  const Enrol cases[] = {
      {enrollment({{"password", "other"}}), kDiscarded},
      {enrollment({{"domain", "SIP.telnyx.com"}}), kDiscarded},
      {enrollment({{"providerId", "other"}}), kDiscarded},
      {enrollment({{"authUser", ""}}), kDiscarded},
      {enrollment({}, {{"token", kProviderToken.substr(1)}}), kInvalid},
      {enrollment({}, {{"token", kProviderToken + "x"}}), kInvalid},
      {enrollment({}, {{"token", kProviderToken.substr(1) + "+"}}), kInvalid},
      {enrollment({}, {{"token", kProviderToken.substr(1) + "/"}}), kInvalid},
      {enrollment({}, {{"apiurl", "https://msg.example/api/v1/byo-messaging"}}), kInvalid},
      {enrollment({}, {{"provider", "twilio"}}), kInvalid},
      {enrollment({}, {{"mailboxid", kProviderMailbox.substr(1)}}), kInvalid},
      {enrollment({}, {{"number", ""}}), kInvalid},
      {enrollment(), R"({"enrolled":true})"},
      {enrollment(), kDiscarded},  // already has a configuration
  };
  for (const Enrol& c : cases) EXPECT_EQ(cmd(c.request.dump()), c.reply) << c.request.dump();

  // The password and profileId are gone, while the label, which the enrolment code does not know
  // about, is carried along.
  EXPECT_EQ(q("SELECT json_extract(SettingsJson,'$.overrides.byomessaging.enrollment') FROM "
              "ProvisionedAccountSettings"),
            R"({"providerId":"acme","username":"1001","domain":"sip.telnyx.com","authUser":"1001","label":"desk"})");
  // The token is stored in a prefixed form and not as it was sent, so the searches of the row
  // below must find neither it nor the password.
  EXPECT_TRUE(q("SELECT json_extract(SettingsJson,'$.provisioning.byomessaging.token') FROM "
                "ProvisionedAccountSettings")
                  .starts_with("qvdp1:"));
  const std::string row = q("SELECT SettingsJson FROM ProvisionedAccountSettings");
  EXPECT_EQ(row.find("secret-pw"), std::string::npos);
  EXPECT_EQ(row.find(kProviderToken), std::string::npos);
  // An enrolled account is no longer offered for enrolment.
  EXPECT_EQ(cmd(R"({"op":"byoEnrollmentAccounts"})"), R"({"accounts":[]})");

  // What a client reads back has the plain token again. The enrolment comes last because json_set
  // appends a new member at the end of the object.
  const std::string configuration = std::string(R"({"provider":"telnyx","apiurl":")") + kProviderMessagingUrl +
                                    R"(","mailboxid":")" + kProviderMailbox + R"(","number":"+15550100","token":")" +
                                    kProviderToken +
                                    R"(","enrollment":{"providerId":"acme","username":"1001","domain":)"
                                    R"("sip.telnyx.com","authUser":"1001","label":"desk"}})";
  const std::string transport = R"({"profileId":7,"configuration":)" + configuration + R"(,"enrollmentRequired":false})";
  // Holds three of the compared members. The others are missing here and in the stored
  // configuration, which counts as equal.
  const std::string web = R"({"number":"+15550100","mailboxid":")" + kProviderMailbox + R"(","token":")" + kProviderToken + "\"}";
  // A different number or an extra "mode" breaks the match with the stored configuration, and a
  // shortened or empty mailbox is discarded as well. byoNoSuch and attachmentConfig pass the
  // provider checks and are left to the general command handling, so their replies are not those
  // of the provider path. An ordinary send is turned away because the account now has a provider.
  table("provider path",
        {
            {R"({"op":"messageTransport"})", transport},
            {provider("byoFetchConfig"), configuration},
            {provider("byoFetchConfig", {{"webConfiguration", json::parse(web)}}), configuration},
            {provider("byoFetchConfig", {{"webConfiguration", {{"number", "+15550199"}}}}), kDiscarded},
            {provider("byoFetchConfig", {{"webConfiguration", {{"mode", "webservice"}}}}), kDiscarded},
            {provider("byoFetchConfig", {{"byoMailboxId", kProviderMailbox.substr(1)}}), kDiscarded},
            {provider("byoFetchConfig", {{"byoMailboxId", ""}}), kDiscarded},
            {provider("byoNoSuch"), R"({"error":"Enter a SIP extension or address"})"},
            {provider("attachmentConfig", {{"sms", false}}),
             R"({"profileId":7,"sender":"1001","domain":"sip.telnyx.com","privateHost":""})"},
            {provider("send", {{"uri", "bob"}, {"text", "hi"}}),
             R"({"error":"Use the configured provider messaging service for this account"})"},
        });
  // Without SMS the provider path is closed.
  exec("UPDATE Config SET useSMS=0");
  EXPECT_EQ(cmd(provider("byoFetchConfig")), R"({"error":"Provider messaging is unavailable"})");
  // The store is released before the log is read, so that what it writes up to its end is covered
  // as well.
  store_.reset();
  for (const std::string& line : log_.lines()) {
    EXPECT_EQ(line.find("secret-pw"), std::string::npos) << line;
    EXPECT_EQ(line.find(kProviderToken), std::string::npos) << line;
  }
}

TEST_F(ProviderOpsTest, PushesOfTheMailboxAreStoredOnceWhicheverWayTheyCome) {
  enroll();
  const std::string message = "0a1b2c3d-0000-4000-8000-00000000000a";
  // The id of a push joins the mailbox and the message id; the synchronisation command below gives
  // the bare message id and has to arrive at the same row.
  const std::string id = "byo:" + kProviderMailbox + ":" + message;
  const std::string stored =
      R"({"inserted":true,"id":1,"profileId":7,"uri":"sip:+15550123@sip.telnyx.com","peer":"sip:+15550123@sip.telnyx.com"})";
  // The rows build on each other. The first id is one character short, the second names another
  // mailbox and the third asks for a fetch, so none of them stores anything. The fourth therefore
  // gets history id 1, and the synchronised copy finds that row and answers "inserted":false with
  // the same id.
  table("push",
        {
            {provider("pushMessage", {{"id", id.substr(0, id.size() - 1)}, {"uri", "+15550123"}, {"text", "hi"}}),
             kDiscarded},
            {provider("pushMessage", {{"id", "byo:other:" + message}, {"uri", "+15550123"}, {"text", "hi"}}),
             kDiscarded},
            {provider("pushMessage", {{"id", id}, {"uri", "+15550123"}, {"text", "hi"}, {"fetchRequired", true}}),
             R"({"fetchRequired":true,"inserted":false})"},
            {provider("pushMessage", {{"id", id}, {"uri", "+15550123"}, {"text", "hi"}}), stored},
            {provider("byoSyncMessage", {{"message",
                                          {{"id", message},
                                           {"state", "received"},
                                           {"peer", "+15550123"},
                                           {"body", "hi"},
                                           {"direction", "inbound"},
                                           {"created_at", "2026-12-15T10:00:00Z"}}}}),
             R"({"inserted":false,"id":1,"profileId":7,"uri":"sip:+15550123@sip.telnyx.com","peer":"sip:+15550123@sip.telnyx.com"})"},
        });
  // There is one row although the message came twice. Its detail is "received" because
  // sync_message updates the row's state even when it inserts nothing.
  EXPECT_EQ(q("SELECT Id,WireId,Status,Detail FROM SipMessages"),
            "1|push:byo:" + kProviderMailbox + ":" + message + "|200|received");
}

TEST_F(ProviderOpsTest, DiscardedCommandsWriteNothing) {
  enroll();
  // Comparing whole dumps catches a write to any table, including the notification marks and the
  // cursor, and not just to the history.
  const std::string before = storage::testing::dump(db_);
  // Each command fails for a reason of its own: a second enrolment, a foreign mailbox, a token
  // that differs from the stored one, a profile other than 7, and a push id with too short a tail.
  for (const std::string& request : {
           enrollment().dump(),
           provider("byoQueue", {{"byoMailboxId", "other"}, {"clientId", std::string(36, 'c')}, {"uri", "bob"},
                                 {"text", "x"}}),
           provider("byoSyncMessage", {{"webConfiguration", {{"token", "other"}}},
                                       {"message", {{"id", std::string(36, 'm')}, {"peer", "bob"}, {"body", "x"}}}}),
           provider("byoCursor", {{"profileId", 8}, {"through", 5}}),
           provider("pushMessage", {{"id", "byo:" + kProviderMailbox + ":short"}, {"uri", "bob"}, {"text", "x"}}),
       }) {
    EXPECT_EQ(cmd(request), kDiscarded) << request;
  }
  EXPECT_EQ(storage::testing::dump(db_), before);
}

}  // namespace
}  // namespace quillon::sip::testing
