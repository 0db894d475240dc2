/*
 * Checks how provisioning JSON becomes native accounts, a hosted profile or a pending setup, and
 * how scanned setup texts and links are sorted or refused. Account tests go through accounts_of,
 * which unwraps accountsFrom; policy_of then decodes the JSON text stored inside an account, and
 * keys_of exposes key order, which the expected values depend on. Whole replies go through parse
 * or parseCloudResult, so defaults, fallbacks and the removal of secrets are seen from the
 * outside. The table-driven tests keep each input beside its expected result and name the row when
 * a check fails. Tests share helpers but no state, so they can run in any order.
 */
#include "ui/domain/provisioning_payload.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/domain/call_handling_provisioning.h"
#include "ui/domain/provisioning_qr.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;
using W = ProvisioningWrapper;

// Calls accountsFrom with version 3 and an empty misc object, then unwraps the result. It reports
// a failure with EXPECT because ASSERT can't be used in a function that returns a value; the
// caller then gets an empty array, so the size checks in the tests fail too.
Json accounts_of(const Json& entries, const Json& settings = Json::object(), bool hosted = false,
                 const std::string& name = "acme") {
  W::AccountOptions options;
  // The brand fields stay empty, so the domains these tests see come from the entries or the
  // settings.
  options.hosted = hosted;
  auto parsed = W::accountsFrom(entries, settings, name, Json::object(), 3, options);
  EXPECT_TRUE(parsed.ok()) << parsed.error.message;
  return parsed.ok() ? *parsed.value : Json::array();
}

// The policy is JSON text inside a JSON string, so it needs a second parse. Text that doesn't
// parse throws, which fails the calling test.
Json policy_of(const Json& account) { return Json::parse(account["policy"].get<std::string>()); }

// ordered_json keeps insertion order, so comparing this list checks the order of the keys as well
// as their presence.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

TEST(ProvisioningPayload, ReadsEntryKeysInAnyCaseButTheEnvelopeExactly) {
  // "Color" has no field of its own in a native account; it is there to show that an unknown key
  // ends up in the policy's overrides.
  const Json entry = {{"SipUserName", " alice "}, {"SIPPASSWORD", " pw "}, {"Domain", "Example.COM"},
                      {"AuthUserName", " a1 "}, {"SipPort", "5080"}, {"Transport", "udp"}, {"Color", "red"}};
  const Json accounts = accounts_of(Json::array({entry}));
  ASSERT_EQ(accounts.size(), 1u);
  const Json& a = accounts[0];
  // The exact list shows that no entry key leaks into the account unasked, "Color" included.
  EXPECT_EQ(keys_of(a), (std::vector<std::string>{"accountName", "username", "password", "domain", "proxy", "authUser",
                                                  "transport", "sipPort", "policy"}));
  EXPECT_EQ(a["accountName"], "acme");
  EXPECT_EQ(a["username"], "alice");
  // Blanks around a password are part of it, whereas the user names are trimmed.
  EXPECT_EQ(a["password"], " pw ");
  // The entry's separate port is joined to the lower-cased host, which is why sipPort below is 0
  // for an account that isn't hosted.
  EXPECT_EQ(a["domain"], "example.com:5080");
  EXPECT_EQ(a["authUser"], "a1");
  EXPECT_EQ(a["transport"], "UDP");
  EXPECT_EQ(a["sipPort"], 0);
  const Json policy = policy_of(a);
  EXPECT_EQ(keys_of(policy), (std::vector<std::string>{"provisioning", "miscellaneous", "version", "overrides"}));
  EXPECT_EQ(policy["version"], 3);
  // Overrides get lower-case keys but the raw values, so "Example.COM" and "udp" keep their case
  // here although the account fields are normalized. The user name, password and authentication
  // user are left out.
  EXPECT_EQ(policy["overrides"], Json({{"domain", "Example.COM"}, {"sipport", "5080"}, {"transport", "udp"},
                                       {"color", "red"}}));

  // "Result" or "Settings" with a capital are not the envelope.
  const Json settings = {{"miscellaneous", {{"autoprov", "Enabled"}}},
                         {"provisioning", {{"externalsip", Json::array({{{"sipusername", "bob"}, {"domain", "d"}}})}}}};
  // This is the control for the loop below: the same settings under correctly spelled envelope
  // keys give one account, so the misses there come from the capital letter alone.
  auto found = W::parseCloudResult({{"result", {{"settings", settings}}}}, "acme", nullptr);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found.value->accounts.size(), 1u);
  // Each reply misspells one level of the envelope, first the outer key and then the inner one.
  for (const Json& reply : {Json{{"Result", {{"settings", settings}}}}, Json{{"result", {{"Settings", settings}}}}}) {
    auto missed = W::parseCloudResult(reply, "acme", nullptr);
    ASSERT_FALSE(missed.ok());
    EXPECT_EQ(missed.error.message, kProvisioningConnectionMessage);
  }
}

TEST(ProvisioningPayload, SipEndpointsAndAddresses) {
  // A full SIP URI as domain: the scheme, the user part and the parameters after ';' must go,
  // leaving host.example and port 5061.
  const Json entry = {{"sipusername", "u"}, {"domain", "sips:u@HOST.Example:5061;transport=tls"}};
  const Json plain = accounts_of(Json::array({entry}));
  EXPECT_EQ(plain[0]["domain"], "host.example:5061");
  EXPECT_EQ(plain[0]["sipPort"], 0);
  const Json hosted = accounts_of(Json::array({entry}), Json::object(), true);
  // A hosted account carries the same port apart from the host: "host.example" with sipPort 5061,
  // where the plain account had "host.example:5061" with 0.
  EXPECT_EQ(hosted[0]["domain"], "host.example");
  EXPECT_EQ(hosted[0]["sipPort"], 5061);
  const Json v6 = accounts_of(Json::array({{{"sipusername", "u"}, {"domain", "[fd00::1]"}}}));
  EXPECT_EQ(v6[0]["domain"], "[fd00::1]");
  // The port is a JSON number here and was a string in the test above; both forms must work. The
  // brackets stay, as "fd00::1:5080" could not be split back into host and port.
  const Json v6port = accounts_of(Json::array({{{"sipusername", "u"}, {"domain", "[fd00::1]"}, {"sipport", 5080}}}));
  EXPECT_EQ(v6port[0]["domain"], "[fd00::1]:5080");
  // Hosted without a port anywhere falls back to the settings' remote port.
  const Json remote = accounts_of(Json::array({{{"sipusername", "u"}, {"domain", "h"}}}), {{"remoteport", "7070"}}, true);
  EXPECT_EQ(remote[0]["sipPort"], 7070);

  // An endpoint of {} (empty host, port 0) means the text was refused as a whole. A bad port takes
  // the host with it: "pbx.example:65536" does not fall back to "pbx.example". Port 0 beside a
  // host means that the text named no port.
  struct Case {
    const char* text;
    SipEndpoint endpoint;
  } const kCases[] = {
      {"  sip:Pbx.Example  ", {"pbx.example", 0}},
      {"SIP:user@pbx.example:5060", {"pbx.example", 5060}},
      {"pbx.example:65535;lr", {"pbx.example", 65535}},
      {"pbx.example:65536", {}},
      {"pbx.example:abc", {}},
      {"[FD00::1]:5062", {"fd00::1", 5062}},
      {"fd00::1", {}},
      {"", {}},
      {"sip:", {}},
      {"host name", {}},
  };
  for (const auto& c : kCases) EXPECT_EQ(W::sipEndpoint(c.text), c.endpoint) << c.text;
  // An IPv6 host gets its brackets back in the address although SipEndpoint stores it without
  // them, and port 0 adds no suffix.
  EXPECT_EQ(W::sipAddress("[fd00::1]", 0), "[fd00::1]");
  // A port in the text wins over the argument, which is used just when the text has none.
  EXPECT_EQ(W::sipAddress("h:5070", 5080), "h:5070");
  EXPECT_EQ(W::sipAddress("h", 5080), "h:5080");
  // An unreadable host gives an empty address, not a host with the port appended.
  EXPECT_EQ(W::sipAddress("bad host", 5080), "");
}

TEST(ProvisioningPayload, DropsEntriesWithoutAUserOrADomain) {
  // In order: no user, a blank user, no domain, not an object, a subdomain in place of a domain,
  // and a user alone. Without a default domain just the fifth can become an account.
  const Json entries = Json::array({
      {{"domain", "d.example"}},
      {{"sipusername", "   "}, {"domain", "d.example"}},
      {{"sipusername", "nodomain"}},
      "not an object",
      {{"sipusername", "sub"}, {"subdomain", "s.example"}},
      {{"sipusername", "brand"}},
  });
  // A dropped entry isn't an error: accounts_of expects the parse to succeed while five of the six
  // entries vanish.
  const Json only_sub = accounts_of(entries);
  ASSERT_EQ(only_sub.size(), 1u);
  EXPECT_EQ(only_sub[0]["username"], "sub");
  // With a domain in the settings the entries without one take it.
  const Json with_default = accounts_of(entries, {{"domain", " d.example "}});
  // The default rescues "nodomain" and "brand" next to "sub", giving three. The first two entries
  // still lack a user, which nothing fills in. The default is trimmed as well.
  ASSERT_EQ(with_default.size(), 3u);
  EXPECT_EQ(with_default[2]["domain"], "d.example");
  // Entries that aren't an array count as no accounts; the parse itself still succeeds.
  EXPECT_TRUE(accounts_of("not a list").empty());
}

TEST(ProvisioningPayload, AutomaticProvisioningInAnyCaseAndPendingSetupOtherwise) {
  // Secrets sit at the top level and inside a nested array, under differently cased keys, so both
  // the case-blind match and the full-depth walk are exercised. The account has no domain of its
  // own and must take the one given here.
  const Json provisioning = {{"Domain", "pbx.example"}, {"PreconfiguredType", 2}, {"MemberToken", "secret"},
                             {"OtpCode", "1234"}, {"otpChallengeId", "c"}, {"sipusername", "x"},
                             {"externalsip", Json::array({{{"sipusername", "alice"}}})},
                             {"nested", {{"deeper", Json::array({{{"MEMBERTOKEN", "s"}, {"keep", 1}}})}}}};
  for (const char* value : {"Enabled", "ENABLED", "enabled"}) {
    const Json reply = {{"result",
                         {{"operatorcode", "op1"},
                          {"version", 4},
                          {"settings", {{"provisioning", provisioning}, {"miscellaneous", {{"AutoProv", value}}}}}}}};
    auto parsed = W::parseCloudResult(reply, "acme", nullptr);
    ASSERT_TRUE(parsed.ok()) << value;
    // Automatic provisioning yields accounts or a pending setup, not both; the second half of the
    // test checks the reverse.
    EXPECT_FALSE(parsed.value->pending_setup);
    ASSERT_EQ(parsed.value->accounts.size(), 1u);
    EXPECT_EQ(parsed.value->operator_code, "op1");
    EXPECT_EQ(parsed.value->accounts[0]["domain"], "pbx.example");
    const std::string policy = parsed.value->accounts[0]["policy"];
    // The one-letter secrets are searched for with their quotes, since a bare c or s would match
    // inside ordinary words of the policy.
    for (const char* secret : {"secret", "1234", "\"c\"", "\"s\""}) {
      EXPECT_EQ(policy.find(secret), std::string::npos) << secret << " in " << policy;
    }
  }
  // The same provisioning without "AutoProv" and without an operator code: the reply must become a
  // pending setup, and the provider id passed in must serve as operator code. The fractional
  // version is there to be cut from 4.9 to 4.
  const Json reply = {{"result",
                       {{"version", 4.9},
                        {"logo", {{"url", "https://logo"}}},
                        {"settings", {{"provisioning", provisioning}, {"miscellaneous", {{"Password", "p"}}}}}}}};
  std::string logo_seen;
  // The reader must be handed the portal's `result` object, not the whole reply, or the lookup of
  // "logo" would fail. Its return value becomes logoUrl unchanged.
  auto pending = W::parseCloudResult(reply, "acme", [&](const Json& result) {
    logo_seen = result["logo"]["url"];
    return std::string("L");
  });
  ASSERT_TRUE(pending.ok());
  ASSERT_TRUE(pending.value->pending_setup);
  EXPECT_TRUE(pending.value->accounts.empty());
  const Json& setup = *pending.value->pending_setup;
  EXPECT_EQ(logo_seen, "https://logo");
  EXPECT_EQ(keys_of(setup), (std::vector<std::string>{"logoUrl", "operatorCode", "brand", "misc", "version"}));
  EXPECT_EQ(setup["logoUrl"], "L");
  EXPECT_EQ(setup["operatorCode"], "acme");
  EXPECT_EQ(setup["version"], 4);
  // The brand keeps provider-wide settings with lower-case keys. The secrets, the SIP user name
  // and the account list are gone, and inside "nested" just the token key was removed while its
  // neighbour stayed.
  EXPECT_EQ(setup["brand"], Json({{"domain", "pbx.example"},
                                  {"preconfiguredtype", 2},
                                  {"nested", {{"deeper", Json::array({{{"keep", 1}}})}}}}));
  // The password was the sole misc key, so an empty object is left and not a missing one.
  EXPECT_EQ(setup["misc"], Json::object());

  // No accounts: a non-blank message of the portal is the failure; blanks are not.
  const Json errmsg = {{"result", {{"settings", {{"miscellaneous", {{"autoprov", "enabled"}}},
                                                 {"provisioning", {{"provisioning_errmsg", "  Seat limit  "}}}}}}}};
  auto failed = W::parseCloudResult(errmsg, "acme", nullptr);
  ASSERT_FALSE(failed.ok());
  // The message reaches the user trimmed.
  EXPECT_EQ(failed.error.message, "Seat limit");
  Json blank = errmsg;
  blank["result"]["settings"]["provisioning"]["provisioning_errmsg"] = "   ";
  auto none = W::parseCloudResult(blank, "acme", nullptr);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value->accounts.empty());
}

TEST(ProvisioningPayload, HostedSetupsDefaultToEnabledOthersToDisabled) {
  // A member token together with an API address makes this a hosted setup. The one-time password
  // is included to show that it doesn't reach the hosted profile.
  const Json messaging = {{"ApiUrl", "https://api"}, {"MemberToken", "tok"}, {"ExtensionId", "e1"},
                          {"extension", "201"}, {"otpcode", "9"}};
  const Json setup = {{"ProviderId", "acme"},
                      {"messaging", messaging},
                      {"sipaccounts", Json::array({{{"sipusername", "u"}, {"domain", "h:5070"}}})}};
  auto hosted = W::parse(setup);
  ASSERT_TRUE(hosted.ok()) << hosted.error.message;
  ASSERT_TRUE(hosted.value->hosted);
  // Absent texts become empty strings, teamChat defaults to true and cxInbox to false. The member
  // token is kept here, unlike in an account's policy, where such keys are stripped.
  EXPECT_EQ(*hosted.value->hosted, Json({{"apiUrl", "https://api"}, {"realtimeUrl", ""}, {"extensionId", "e1"},
                                         {"extension", "201"}, {"displayName", ""}, {"teamChat", true},
                                         {"cxInbox", false}, {"memberToken", "tok"}}));
  const Json provisioning = policy_of(hosted.value->accounts[0])["provisioning"];
  EXPECT_EQ(provisioning["srtp"], "Enabled");
  EXPECT_EQ(provisioning["video"], "Enabled");
  EXPECT_EQ(provisioning["callrecording"], "Enabled");
  // A hosted setup turns on the hosted account format by itself, so the port moves out of "h:5070"
  // into sipPort.
  EXPECT_EQ(hosted.value->accounts[0]["sipPort"], 5070);

  Json plain = setup;
  // Removing the token alone switches the whole result: the hosted profile disappears and the
  // policy defaults below turn from Enabled to Disabled. The API address by itself is not enough.
  plain["messaging"].erase("MemberToken");
  auto byo = W::parse(plain);
  ASSERT_TRUE(byo.ok());
  EXPECT_FALSE(byo.value->hosted);
  const Json off = policy_of(byo.value->accounts[0])["provisioning"];
  EXPECT_EQ(off["srtp"], "Disabled");
  EXPECT_EQ(off["video"], "Disabled");
  EXPECT_EQ(off["callrecording"], "Disabled");
  EXPECT_EQ(off["ice"], "Disabled");
  EXPECT_EQ(off["messaging"], "Disabled");

  // The tenant names the operator and the account.
  const Json tenant = {{"teams", {{"TenantId", "t-9"}, {"tenantname", " Team "}}},
                       {"providerid", "acme"},
                       {"sipaccounts", Json::array({{{"sipusername", "u"}, {"domain", "h"}}})}};
  auto named = W::parse(tenant);
  ASSERT_TRUE(named.ok());
  // "t-9" takes precedence over the provider id "acme", which is also present.
  EXPECT_EQ(named.value->operator_code, "t-9");
  EXPECT_EQ(named.value->accounts[0]["accountName"], "Team");
  // A setup must be an object; an array is refused and not read as an empty setup.
  EXPECT_FALSE(W::parse(Json::array()).ok());
}

TEST(ProvisioningPayload, MergedSettingsKeepEntryValuesAndForcedMessaging) {
  // The settings hold a value that conflicts with the entry (sms), an older name (autovideo), a
  // null and an unknown key (zeta).
  const Json settings = {{"sms", "Enabled"}, {"autovideo", "Enabled"}, {"srtp", nullptr}, {"zeta", 1}};
  const Json accounts = accounts_of(
      Json::array({{{"sipusername", "u"}, {"domain", "h"}, {"sms", "Disabled"}, {"Messaging", "Disabled"},
                    {"AllowRecording", "Enabled"}, {"Password", "x"}, {"certificate", "c"}}}),
      settings);
  const Json p = policy_of(accounts[0])["provisioning"];
  // The entry asks for "Disabled" and still gets "Enabled" for messaging, because sms is enabled
  // in the settings.
  EXPECT_EQ(p["messaging"], "Enabled");
  EXPECT_EQ(p["sms"], "Enabled");
  // The older names are mapped: autovideo from the settings feeds video, and AllowRecording from
  // the entry feeds callrecording.
  EXPECT_EQ(p["video"], "Enabled");
  EXPECT_EQ(p["callrecording"], "Enabled");
  // A null counts as not set, so the default for a setup that isn't hosted applies.
  EXPECT_EQ(p["srtp"], "Disabled");
  EXPECT_FALSE(p.contains("password") || p.contains("certificate"));
  // The first key of the settings leads the merged object, and the entry's keys don't push in
  // front of it.
  EXPECT_EQ(keys_of(p).front(), "sms");
}

TEST(ProvisioningPayload, WrongTypesAreTypeErrors) {
  // A numeric user name is an error for the whole parse, whereas a missing one merely drops the
  // entry.
  auto numeric = W::parse({{"sipaccounts", Json::array({{{"sipusername", 42}, {"domain", "h"}}})}});
  ASSERT_FALSE(numeric.ok());
  EXPECT_EQ(numeric.error.kind, PayloadError::Kind::kType);
  const Json messaging = {{"apiurl", "a"}, {"membertoken", "t"}, {"teamchat", "yes"}};
  auto flag = W::hostedFrom(&messaging);
  // A fresh PayloadError has the kind kProvisioning, so finding kType proves that the error was
  // really filled in.
  EXPECT_EQ(flag.error.kind, PayloadError::Kind::kType);
}

TEST(ProvisioningPayload, BoundedJsonRefusesDeepNesting) {
  // Brackets inside a string are text and must not count towards the depth.
  EXPECT_TRUE(parse_bounded_json(R"({"a":[{"b":"[[[[["}]})"));
  EXPECT_FALSE(parse_bounded_json("not json"));
  // A document this deep is far past the limit of 64. It must be refused without recursing into
  // it, as 100000 nested calls could exhaust the stack.
  EXPECT_FALSE(parse_bounded_json(std::string(100000, '[') + std::string(100000, ']')));
  // The byte C3 starts a two-byte UTF-8 sequence and 28 can't continue it, so the string is
  // invalid although its JSON syntax is fine.
  EXPECT_FALSE(parse_bounded_json("\"\xc3\x28\""));
  std::string deep;
  // Objects must count towards the depth just as arrays do; this text is well formed, so depth is
  // the one reason to refuse it.
  for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
  deep += "1" + std::string(100000, '}');
  EXPECT_FALSE(parse_bounded_json(deep));
}

// Settings are the provider's level and the entry is the account's. Normally the account's values
// win key by key, as in "account wins", where enabled becomes false and the provider's rules stay.
// With allowOverride false or available false the account's section is ignored entirely.
TEST(CallHandlingProvisioning, MergesLevelsUnlessLocked) {
  struct Case {
    const char* name;
    Json settings;
    Json entry;
    // Empty means that a successful parse found nothing to manage, as in the row "none"; rows with
    // an error leave it empty too.
    std::optional<Json> policy;
    // A null pointer marks a row that must succeed.
    const char* error;
  } const kCases[] = {
      {"none", Json::object(), Json::object(), std::nullopt, nullptr},
      {"dnd locked", {{"callhandling", {{"dnd", {{"allowOverride", false}, {"enabled", true}}}}}},
       {{"callhandling", {{"dnd", {{"enabled", false}, {"until", 5}}}}}},
       Json{{"version", 1}, {"dnd", {{"allowOverride", false}, {"enabled", true}}}}, nullptr},
      {"unavailable", {{"callhandling", {{"autoAnswer", {{"available", false}}}}}},
       {{"callhandling", {{"autoAnswer", {{"enabled", true}}}}}},
       Json{{"version", 1}, {"autoAnswer", {{"available", false}}}}, nullptr},
      {"account wins", {{"callhandling", {{"version", 1}, {"dnd", {{"enabled", true}, {"rules", Json::array()}}}}}},
       {{"callhandling", {{"dnd", {{"enabled", false}}}, {"autoAnswer", {{"delay", 4}}}}}},
       Json{{"version", 1}, {"dnd", {{"enabled", false}, {"rules", Json::array()}}}, {"autoAnswer", {{"delay", 4}}}},
       nullptr},
      {"only account", Json::object(), {{"callhandling", {{"dnd", {{"enabled", true}}}}}},
       Json{{"version", 1}, {"dnd", {{"enabled", true}}}}, nullptr},
      {"older keys", {{"appinitiatedautoanswerenabled", "Enabled"}, {"autoanswertimeoutinseconds", "5"}}, Json::object(),
       Json{{"version", 1}, {"autoAnswer", {{"enabled", true}, {"delay", 5}}}}, nullptr},
      {"older key null", {{"appinitiatedautoanswerenabled", nullptr}}, Json::object(),
       Json{{"version", 1}, {"autoAnswer", {{"enabled", false}, {"delay", 0}}}}, nullptr},
      {"explicit wins", {{"appinitiatedautoanswerenabled", 1}, {"callhandling", {{"autoAnswer", {{"enabled", false}}}}}},
       Json::object(), Json{{"version", 1}, {"autoAnswer", {{"enabled", false}}}}, nullptr},
      {"version 2", {{"callhandling", {{"version", 2}, {"dnd", Json::object()}}}}, Json::object(), std::nullopt,
       "Unsupported managed call settings version."},
      {"not an object", {{"callhandling", "on"}}, Json::object(), std::nullopt, "Invalid managed call settings."},
      {"bad default", {{"appinitiatedautoanswerenabled", "yes"}}, Json::object(), std::nullopt,
       "Invalid Auto Answer default."},
      {"bool is not one", {{"appinitiatedautoanswerenabled", 2}}, Json::object(), std::nullopt,
       "Invalid Auto Answer default."},
      {"bad section", Json::object(), {{"callhandling", {{"autoAnswer", true}}}}, std::nullopt,
       "Invalid managed call setting."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto result = callHandlingProvisioning(c.settings, c.entry);
    if (c.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error.kind, PayloadError::Kind::kFormat);
      EXPECT_EQ(result.error.message, c.error);
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error.message;
    // Two optionals are nested here: the outer one tells whether the parse succeeded, the inner
    // one whether there is a policy.
    EXPECT_EQ(*result.value, c.policy);
    // The text is compared as well because JSON equality treats 5 and 5.0 as the same number,
    // while the printed forms differ.
    if (c.policy) EXPECT_EQ(result.value->value().dump(), c.policy->dump());
  }
  // It is the first key of the policy; version 2 fails the whole parse.
  const Json settings = {{"callhandling", {{"dnd", {{"enabled", true}}}}}};
  const Json accounts = accounts_of(Json::array({{{"sipusername", "u"}, {"domain", "h"}}}), settings);
  EXPECT_EQ(keys_of(policy_of(accounts[0])).front(), "callHandlingPolicy");
  W::AccountOptions options;
  // An unsupported version must not be skipped quietly: the valid account beside it is lost as
  // well, since the whole call fails.
  auto failed = W::accountsFrom(Json::array({{{"sipusername", "u"}, {"domain", "h"}}}),
                                {{"callhandling", {{"version", 2}}}}, "", Json::object(), 0, options);
  EXPECT_FALSE(failed.ok());
}

TEST(ProvisioningQrCode, ClassifiesSetupText) {
  using K = ProvisioningQrKind;
  // An empty payload means the text must be refused with the invalid-code message.
  struct Case {
    const char* text;
    std::optional<ProvisioningQrPayload> payload;
  };
  const std::string link = "https://p.example/provision/v2/x?token=abc&host=p.example";
  // The rows pin the precedence between the forms. A token query makes a link, but not behind
  // "bvsc:", where it belongs to the password, nor behind a JSON object after "bvloc:".
  // Credentials with three parts put the password in the middle, so "acme:p%20w:alice" gives
  // provider "acme:alice" and a password that stays encoded.
  const Case kCases[] = {
      {"  \n https://p.example/provision/v2/x?token=abc&host=p.example \r\n",
       ProvisioningQrPayload{K::kTokenLink, link, "", "", ""}},
      {"HTTPS://p.example/?token=t&host=h", ProvisioningQrPayload{K::kTokenLink, "HTTPS://p.example/?token=t&host=h", "", "", ""}},
      {"bvteams:setup?host=h&token=t", ProvisioningQrPayload{K::kTokenLink, "bvteams:setup?host=h&token=t", "", "", ""}},
      {"bvloc:x?token=t&host=h", ProvisioningQrPayload{K::kTokenLink, "bvloc:x?token=t&host=h", "", "", ""}},
      {"https://p.example/?token=abc", std::nullopt},
      {"https://p.example/?token=&host=h", std::nullopt},
      {"ftp://p.example/?token=t&host=h", std::nullopt},
      {"BVSC:acme", ProvisioningQrPayload{K::kProviderCredentials, "", "acme", "", ""}},
      {"bvsc:acme:pw", ProvisioningQrPayload{K::kProviderCredentials, "", "acme", "pw", ""}},
      {"bvsc:acme:p%20w:alice", ProvisioningQrPayload{K::kProviderCredentials, "", "acme:alice", "p%20w", ""}},
      {"bvsc:acme::", std::nullopt},
      {"bvsc::pw", std::nullopt},
      {"bvsc:a:b:c:d", std::nullopt},
      {"bvsc:", std::nullopt},
      {"bvsc:acme:pw?token=t&host=h", ProvisioningQrPayload{K::kProviderCredentials, "", "acme", "pw?token=t&host=h", ""}},
      {"bvloc:{\"a\":1}?token=t&host=h", ProvisioningQrPayload{K::kLocalPayload, "", "", "", "{\"a\":1}?token=t&host=h"}},
      {"bvloc: {\"a\":1}", ProvisioningQrPayload{K::kLocalPayload, "", "", "", " {\"a\":1}"}},
      {"bvloc:ac%20me|{\"a\":1}", ProvisioningQrPayload{K::kLocalPayload, "", "ac me", "", "{\"a\":1}"}},
      {"bvloc:acme|%7B%22a%22%3A1%7D", ProvisioningQrPayload{K::kLocalPayload, "", "acme", "", "{\"a\":1}"}},
      {"bvloc:%7B%22a%22%3A1%7D", ProvisioningQrPayload{K::kLocalPayload, "", "", "", "{\"a\":1}"}},
      {"bvloc:ac%zzme|{}", std::nullopt},
      {"bvloc:%E0%A4", std::nullopt},
      {"bvloc:acme|", std::nullopt},
      {"", std::nullopt},
      {"just text", std::nullopt},
      {"acme:pw", std::nullopt},
  };
  for (const auto& c : kCases) {
    const auto result = parseProvisioningQrCode(c.text);
    if (!c.payload) {
      ASSERT_FALSE(result.ok()) << c.text;
      EXPECT_EQ(result.error.message, kInvalidSetupCodeMessage);
      continue;
    }
    ASSERT_TRUE(result.ok()) << c.text;
    // The whole payload is compared, so fields that don't belong to the kind must stay empty.
    EXPECT_EQ(*result.value, *c.payload) << c.text;
  }
}

// The host is checked after percent decoding, so an encoded '@', '/', '?', '#' or backslash is
// refused just as a plain one would be. In "p+example" the plus turns into a space, which no host
// may contain. Ports must lie between 1 and 65535.
TEST(ProvisioningQrCode, ALinkHostNamesOneServerAndNoPath) {
  struct Case {
    const char* link;
    const char* host;  // nullptr: refused
  } const kCases[] = {
      {"bvteams:x?token=t&host=p.example", "p.example"},
      {"bvteams:x?token=t&host=127.0.0.1:8443", "127.0.0.1:8443"},
      {"bvteams:x?token=t&host=%5Bfd00::1%5D:443", "[fd00::1]:443"},
      {"bvteams:x?token=t&host=evil.example%40p.example", nullptr},
      {"bvteams:x?token=t&host=p.example%2Fother", nullptr},
      {"bvteams:x?token=t&host=p.example%3Fa", nullptr},
      {"bvteams:x?token=t&host=p.example%23a", nullptr},
      {"bvteams:x?token=t&host=p.example%5Ca", nullptr},
      {"bvteams:x?token=t&host=p+example", nullptr},
      {"bvteams:x?token=t&host=p.example:0", nullptr},
      {"bvteams:x?token=t&host=p.example:65536", nullptr},
      {"bvteams:x?token=t&host=p.example:", nullptr},
      {"bvteams:x?token=t", nullptr},
      {"bvteams:x?host=h", nullptr},
  };
  for (const auto& c : kCases) {
    const auto target = provisioning_link_target(c.link);
    if (!c.host) {
      EXPECT_FALSE(target) << c.link;
      continue;
    }
    ASSERT_TRUE(target) << c.link;
    // The decoded host is returned, so "%5Bfd00::1%5D:443" comes back with real brackets.
    EXPECT_EQ(target->host, c.host);
    EXPECT_EQ(target->token, "t");
  }
}

TEST(ProvisioningQrCode, PercentDecodingKeepsOnlyWellFormedUtf8) {
  // Decoded texts go into JSON requests, whose writer throws on anything
  // else.
  struct Case {
    // One refused row holds raw bytes without any percent sign: the UTF-8 check covers the entire
    // result, not just the escapes.
    const char* text;
    const char* decoded;  // nullptr: refused
  } const kCases[] = {
      {"a%C3%A9%E2%82%AC%F0%9F%98%80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"%F4%8F%BF%BF", "\xF4\x8F\xBF\xBF"},
      {"%F4%90%80%80", nullptr},  // past U+10FFFF
      {"\xF4\x92\x93\x98", nullptr},
      {"%F5%80%80%80", nullptr},
      {"%C0%AF", nullptr},        // overlong "/"
      {"%E0%80%AF", nullptr},
      {"%F0%80%80%AF", nullptr},
      {"%ED%A0%80", nullptr},     // a surrogate
      {"%C3", nullptr},
      {"%C3%28", nullptr},
  };
  for (const auto& c : kCases) {
    const auto decoded = percent_decode(c.text);
    if (!c.decoded) {
      EXPECT_FALSE(decoded) << c.text;
      continue;
    }
    ASSERT_TRUE(decoded) << c.text;
    EXPECT_EQ(*decoded, c.decoded);
  }
  // A token that can't be decoded voids the whole query, so the valid host next to it doesn't save
  // the link.
  EXPECT_FALSE(provisioning_link_target("bvteams:x?token=%ED%A0%80&host=p.example"));
}

}  // namespace
}  // namespace quillon::ui
