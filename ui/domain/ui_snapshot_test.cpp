/*
 * Feeds small JSON documents to decode_ui_snapshot and compares the resulting records, then checks
 * the helpers that work on them: contact identity, account titles and date parsing. Most tests go
 * through decode_ok, which expects success and hands back the snapshot, or decode_error, which
 * expects failure and hands back the message. Table-driven tests stream the input text into the
 * failure output, so a failing row names itself. The tests need no set order, but the hosted brand
 * name is shared by the whole process and the test that sets it clears it again.
 */
#include "ui/domain/ui_snapshot.h"

#include <gtest/gtest.h>

#include "ui/domain/contact_identity.h"

namespace quillon::ui {
namespace {

// Parses the text, decodes it and returns the snapshot. EXPECT_TRUE does not end the test, so
// after a failed decode the caller goes on with whatever was filled in; the decoder's message is
// printed with the failure. Json::parse throws on malformed JSON, so the text must at least parse.
UiSnapshot decode_ok(const std::string& text, RecentIds* ids = nullptr) {
  UiSnapshot out;
  std::string error;
  EXPECT_TRUE(decode_ui_snapshot(Json::parse(text), out, error, ids)) << error;
  return out;
}

// The counterpart of decode_ok: the text must be valid JSON that the decoder refuses. The message
// is returned so that the caller can check it is not empty.
std::string decode_error(const std::string& text) {
  UiSnapshot out;
  std::string error;
  EXPECT_FALSE(decode_ui_snapshot(Json::parse(text), out, error)) << text;
  return error;
}

// With no keys at all the decode must succeed and leave the same values as default-constructed
// records. The named strings are checked as well, because comparing with AppPreferences{} would
// still pass if a default in the struct changed.
TEST(UiSnapshotDecode, EmptyDocumentGivesEveryDefault) {
  const UiSnapshot s = decode_ok("{}");
  EXPECT_TRUE(s.contacts.empty() && s.recents.empty() && s.messages.empty() && s.accounts.empty() &&
              s.hosted_profiles.empty() && s.groups.empty());
  EXPECT_FALSE(s.custom_tab);
  EXPECT_FALSE(s.buddies_enabled);
  EXPECT_FALSE(s.messaging_enabled);
  EXPECT_EQ(s.branding, AppBranding{});
  EXPECT_EQ(s.preferences, AppPreferences{});
  EXPECT_EQ(s.preferences.language, "English");
  EXPECT_EQ(s.preferences.video_quality, "HD720");
  EXPECT_EQ(s.preferences.telecom_mode, "SystemUI");
  EXPECT_TRUE(s.preferences.incoming_call_sounds && s.preferences.message_sounds && s.preferences.call_waiting_sounds);
}

// Gives keys values that differ from the defaults, so that a key which is not read shows up as a
// mismatch.
TEST(UiSnapshotDecode, EveryRecordFilled) {
  const UiSnapshot s = decode_ok(R"({
    "contacts": [{"id": 9007199254740993, "firstName": "Ada", "lastName": "Byron", "number": "+44 20 7946 0000",
                  "details": [{"id": 4, "label": 2, "value": "201", "type": 0, "primary": true, "favorite": true}],
                  "groups": ",a,,b,", "importIdentifier": "imp", "favoriteSource": "fs", "favorite": true,
                  "blf": true, "xmppJid": "ada@x", "presenceEnabled": true, "imageBytes": null}, 7],
    "groups": [{"id": 3, "name": "Team", "identifier": "g3"}],
    "messages": [{"id": 5, "name": "Bob", "text": "hi", "date": "2024-03-01T10:00:00Z", "unread": 2,
                  "xmppProfileId": 1, "xmppJid": "bob@x", "isGroupChat": true}],
    "accounts": [{"id": 1, "name": "Main", "username": "201", "domain": "sip.example", "transport": "UDP",
                  "sipPort": 5060, "enabled": true, "active": true, "voicemailNumber": "*97",
                  "profileId": 731}],
    "hostedProfiles": [{"id": 2, "active": true, "extensionId": "e1", "extension": "201", "displayName": "Ada",
                        "apiUrl": "https://api.example", "teamChat": true, "sipProfileId": 1,
                        "realtimeUrl": "wss://rt", "cxInbox": false}],
    "branding": {"themeColor": "#3366cc", "buttonColor": "#00ff00",
                 "appearance": {"providerId": "p", "version": 3.7, "mode": "dark", "allowOverride": false}},
    "preferences": {"sipLog": true, "showFullScreen": true, "language": "", "videoQuality": "HD1080",
                    "telecomMode": "App", "incomingCallSounds": false, "messageSounds": false,
                    "callWaitingSounds": false},
    "customTab": {"title": "Wiki", "url": "https://wiki.example/a?b=c"},
    "buddiesEnabled": true, "messagingEnabled": true})");
  // The array holds two entries, but the second is the bare number 7. An entry that is not an
  // object is skipped and does not fail the decode.
  ASSERT_EQ(s.contacts.size(), 1u);
  const ContactSummary& c = s.contacts[0];
  // 9007199254740993 is 2^53 + 1. Passing through a double would round it to 9007199254740992, so
  // the id has to be read as an integer.
  EXPECT_EQ(c.id, 9007199254740993);  // above 2^53, exact
  EXPECT_EQ(c.name(), "Ada Byron");
  // The groups arrive as one comma-separated string. ",a,,b," has empty pieces at both ends and in
  // the middle, and these are dropped.
  EXPECT_EQ(c.groups, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(c.favorite && c.blf && c.presence_enabled && c.is_buddy());
  // The value of the detail marked favorite is used, not the contact's own number, which is the
  // +44 one.
  EXPECT_EQ(c.favorite_number(), "201");
  EXPECT_EQ(c.details[0].label, 2);
  EXPECT_TRUE(c.details[0].primary);
  // A null picture means no picture, which differs from an empty byte vector.
  EXPECT_FALSE(c.image_bytes);
  EXPECT_TRUE(c.identifier.empty());
  EXPECT_EQ(s.groups[0].identifier, "g3");
  EXPECT_EQ(s.messages[0].unread, 2);
  EXPECT_TRUE(s.messages[0].is_group_chat);
  ASSERT_TRUE(s.messages[0].date);
  // 10:00 UTC on 1 March 2024 in milliseconds; the Z in the text makes the result independent of
  // the machine's time zone.
  EXPECT_EQ(s.messages[0].date->ms_since_epoch, 1709287200000);
  EXPECT_EQ(s.accounts[0].transport, "UDP");
  EXPECT_EQ(s.accounts[0].sip_port, 5060);
  // The two ids differ on purpose, 1 and 731, so that swapping them in the decoder would be
  // noticed.
  EXPECT_EQ(s.accounts[0].id, 1);
  EXPECT_EQ(s.accounts[0].profile_id, 731);
  EXPECT_TRUE(s.hosted_profiles[0].team_chat);
  EXPECT_EQ(s.branding.theme_color, "#3366cc");
  ASSERT_TRUE(s.branding.appearance);
  // The document says 3.7; a fractional version is cut to its whole part, not refused.
  EXPECT_EQ(s.branding.appearance->version, 3);
  EXPECT_EQ(s.branding.appearance->mode, "dark");
  EXPECT_FALSE(s.branding.appearance->allow_override);
  EXPECT_TRUE(s.preferences.sip_log);
  EXPECT_EQ(s.preferences.language, "");  // an empty string is kept
  EXPECT_FALSE(s.preferences.call_waiting_sounds);
  ASSERT_TRUE(s.custom_tab);
  // The document gives no icon, so the default of the struct must survive the decode.
  EXPECT_EQ(s.custom_tab->icon, "globe_regular");
  EXPECT_TRUE(s.buddies_enabled && s.messaging_enabled);
}

// One value of the wrong type anywhere makes the whole decode fail, with no coercion: "5060" is
// not a port, 1 is not a bool, and 5.0 is a float and therefore not an id. realtimeUrl and cxInbox
// are type-checked too, although HostedProfileSummary has no field for them. The last row is 2^64
// - 1, which does not fit the signed 64-bit id.
TEST(UiSnapshotDecode, WrongJsonTypesFailTheWholeDecode) {
  const char* kCases[] = {
      R"({"contacts": "x"})",
      R"({"contacts": [{"id": 5.0}]})",
      R"({"contacts": [{"firstName": 3}]})",
      R"({"contacts": [{"details": [{"label": "2"}]}]})",
      R"({"accounts": [{"active": "true"}]})",
      R"({"accounts": [{"sipPort": "5060"}]})",
      R"({"recents": [{"hasMissed": 1}]})",
      R"({"recents": [{"duration": "12"}]})",
      R"({"recents": [{"recordings": "a.wav"}]})",
      R"({"hostedProfiles": [{"realtimeUrl": 1}]})",
      R"({"hostedProfiles": [{"cxInbox": "no"}]})",
      R"({"preferences": {"language": 1}})",
      R"({"branding": {"themeColor": 1}})",
      R"({"branding": {"appearance": {"providerId": "p", "version": "3"}}})",
      R"({"messages": [{"date": 5}]})",
      R"({"groups": {}})",
      R"({"contacts": [{"id": 18446744073709551615}]})",
  };
  for (const char* text : kCases) EXPECT_FALSE(decode_error(text).empty()) << text;
}

TEST(UiSnapshotDecode, LenientKeys) {
  // Not an object: defaults. "exactly true" flags never fail.
  const UiSnapshot s = decode_ok(R"({"branding": "x", "preferences": 5, "customTab": "y",
      "buddiesEnabled": "true", "contacts": [{"favorite": "true", "blf": 1}],
      "accounts": [{"transport": ""}, {"transport": null}]})");
  // These comparisons cover the whole record, so a wrong type at this level must leave no field
  // changed. That is the opposite of a wrong type inside the object, which fails the decode.
  EXPECT_EQ(s.branding, AppBranding{});
  EXPECT_EQ(s.preferences, AppPreferences{});
  EXPECT_FALSE(s.custom_tab);
  EXPECT_FALSE(s.buddies_enabled);
  // The string "true" and the number 1 are both read as false here, whereas the same mistake in an
  // account's "active" is an error.
  EXPECT_FALSE(s.contacts[0].favorite);
  EXPECT_FALSE(s.contacts[0].blf);
  // An empty transport is a value and is kept; null counts as absent and gives the default TLS.
  EXPECT_EQ(s.accounts[0].transport, "");
  EXPECT_EQ(s.accounts[1].transport, "TLS");
}

// The comma alone separates groups. ", a,,b," splits into "", " a", "", "b" and "": the empty
// pieces go, and " a" keeps its leading space.
TEST(UiSnapshotDecode, ContactGroupsKeepBlanks) {
  const UiSnapshot s = decode_ok(R"({"contacts": [{"groups": ", a,,b,"}]})");
  EXPECT_EQ(s.contacts[0].groups, (std::vector<std::string>{" a", "b"}));
}

// A duration is known when it is present and not negative. So 12.9 is cut to 12 and known, 0 is a
// known length, -1 is stored but marked unknown, and a missing or null duration gives 0 and
// unknown. The leg must carry the flag, because 0 alone cannot tell the two cases apart.
TEST(UiSnapshotDecode, DurationAndMissedRules) {
  struct Case {
    const char* row;
    int64_t duration;
    bool known;
  } kCases[] = {
      {R"({"id": 1, "duration": 12.9})", 12, true},
      {R"({"id": 1, "duration": -1})", -1, false},
      {R"({"id": 1})", 0, false},
      {R"({"id": 1, "duration": 0})", 0, true},
      {R"({"id": 1, "duration": null})", 0, false},
  };
  for (const Case& c : kCases) {
    const UiSnapshot s = decode_ok(std::string(R"({"recents": [)") + c.row + "]}");
    ASSERT_EQ(s.recents.size(), 1u);
    // A row that merges with nothing still gets one leg, made from itself. ASSERT stops the test
    // here, since the next lines index into legs.
    ASSERT_EQ(s.recents[0].legs.size(), 1u) << c.row;
    EXPECT_EQ(s.recents[0].legs[0].duration, c.duration) << c.row;
    EXPECT_EQ(s.recents[0].legs[0].duration_known, c.known) << c.row;
  }
  // Type 2 is a missed call, and it sets the flag even though the document says hasMissed is
  // false.
  const UiSnapshot missed = decode_ok(R"({"recents": [{"id": 1, "type": 2, "hasMissed": false}]})");
  EXPECT_TRUE(missed.recents[0].has_missed);
}

// An unusable address drops the tab and leaves the rest of the snapshot valid. The scheme must be
// http or https in either case of letters; a space in the host, an unclosed IPv6 bracket and a bad
// percent escape are refused, and so is an empty or missing address.
TEST(UiSnapshotDecode, CustomTabNeedsAWebUrl) {
  struct Case {
    const char* tab;
    bool present;
  } kCases[] = {
      {R"({"url": "https://example.com/x"})", true},
      {R"({"url": "HTTP://example.com"})", true},
      {R"({"url": "ftp://example.com"})", false},
      {R"({"url": "http://exa mple.com"})", false},
      {R"({"url": "http://[::1"})", false},
      {R"({"url": "http://example.com/%zz"})", false},
      {R"({"url": ""})", false},
      {R"({"title": "no url"})", false},
  };
  for (const Case& c : kCases) {
    const UiSnapshot s = decode_ok(std::string(R"({"customTab": )") + c.tab + "}");
    EXPECT_EQ(s.custom_tab.has_value(), c.present) << c.tab;
  }
}

// A policy needs a non-empty string as providerId; otherwise there is none, without an error. Mode
// is matched by exact case, so "Dark" falls back to "system". Override is switched off by a
// literal false alone: the number 0 leaves it allowed.
TEST(UiSnapshotDecode, AppearancePolicyRules) {
  struct Case {
    const char* appearance;
    bool present;
    const char* mode;
    bool allow;
  } kCases[] = {
      {R"({"providerId": "p", "mode": "Dark"})", true, "system", true},
      {R"({"providerId": "p", "mode": "light", "allowOverride": 0})", true, "light", true},
      {R"({"providerId": "p", "allowOverride": false})", true, "system", false},
      {R"({"providerId": ""})", false, "", true},
      {R"({"providerId": 5})", false, "", true},
      {R"("dark")", false, "", true},
  };
  for (const Case& c : kCases) {
    const UiSnapshot s = decode_ok(std::string(R"({"branding": {"appearance": )") + c.appearance + "}}");
    ASSERT_EQ(s.branding.appearance.has_value(), c.present) << c.appearance;
    // Without a policy there is nothing further to compare, and dereferencing the empty optional
    // would be undefined.
    if (!c.present) continue;
    EXPECT_EQ(s.branding.appearance->mode, c.mode) << c.appearance;
    EXPECT_EQ(s.branding.appearance->allow_override, c.allow) << c.appearance;
  }
  // Comparing the dumped text also fixes the key order, which is not alphabetical.
  AppAppearancePolicy policy{"p", 3, "dark", false};
  EXPECT_EQ(policy.to_json().dump(), R"({"providerId":"p","version":3,"mode":"dark","allowOverride":false})");
}

// An address is reduced to a key for comparison: the part in angle brackets is taken if there is
// one, then the scheme, parameters and host are cut off. What looks like a phone number keeps its
// digits alone, so "+44 (20) 7946-0000" becomes 442079460000; other names become lower case. An
// empty pair of brackets is passed over, and a lone "+" stays as it is because no digits would
// remain.
TEST(ContactIdentity, Cases) {
  struct Case {
    const char* address;
    const char* identity;
  } kCases[] = {
      {"Alice <sip:+44 (20) 7946-0000;user=phone>", "442079460000"},
      {"SIP:Bob;transport=tcp", "bob"},
      {"tel:+1-555-0100", "15550100"},
      {"  sips:Carol@Example.com?x=1 ", "carol"},
      {"<>x <sip:201@pbx>", "201"},
      {"bob@XMPP.example/phone", "bob"},
      {"+", "+"},
      {"", ""},
      {"sip:", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(contact_identity(c.address), c.identity) << c.address;

  ContactSummary contact;
  // Type 0 marks a phone detail and the second detail has type 1. That difference, not the label,
  // decides which of them can match.
  contact.details.push_back({1, 0, "+1 (555) 0100", 0, false, false});
  contact.details.push_back({2, 4, "ada@example.com", 1, false, false});
  EXPECT_TRUE(contact_matches_address(contact, "tel:15550100"));
  EXPECT_FALSE(contact_matches_address(contact, "ada@example.com"));  // not a phone detail
  // An empty address matches no contact, so calls without a number are not credited to someone.
  EXPECT_FALSE(contact_matches_address(contact, ""));
  contact.xmpp_jid = "Ada@Example.com";
  // The JID is compared without regard to case, but as a bare address: with the xmpp: prefix it
  // does not match.
  EXPECT_FALSE(contact_matches_address(contact, "xmpp:ada@example.com"));
  EXPECT_TRUE(contact_matches_address(contact, "ada@example.com"));
}

// Contacts 1 and 2 share the identity 201. Contact 1 has no name, so its name() would be the
// number itself, and the search must go on to Ada. The sole contact for 202 is nameless as well,
// so that row keeps the name it came with.
TEST(UiSnapshotDecode, RecentsTakeContactNamesButNotNumberOnlyNames) {
  const UiSnapshot s = decode_ok(R"({
    "contacts": [{"id": 1, "number": "201"}, {"id": 2, "firstName": "Ada", "number": "tel:201"},
                 {"id": 3, "number": "202"}],
    "recents": [{"id": 10, "number": "201", "name": "raw", "date": "2024-01-02T10:00:00"},
                {"id": 11, "number": "202", "name": "kept", "date": "2024-01-01T10:00:00"}]})");
  ASSERT_EQ(s.recents.size(), 2u);
  EXPECT_EQ(s.recents[0].name, "Ada");
  EXPECT_EQ(s.recents[1].name, "kept");
}

// Rows 3 and 7 have the same account and profile, and both numbers reduce to 15550100, so they
// merge. The newer row 7 gives the id, number and type although it comes later in the input.
TEST(RecentsGrouping, MergesByAccountProfileAndIdentity) {
  RecentIds ids;
  const UiSnapshot s = decode_ok(R"({"recents": [
      {"id": 3, "accountId": 1, "profileId": 0, "number": "+1 (555) 0100", "date": "2024-05-01T09:00:00",
       "type": 1, "count": 0, "recordings": ["b.wav", ""]},
      {"id": 7, "accountId": 1, "profileId": 0, "number": "tel:15550100", "date": "2024-05-01T10:00:00",
       "type": 0, "count": 2, "hasRecording": true, "recordings": ["a.wav", "b.wav"]},
      {"id": 8, "accountId": 2, "profileId": 0, "number": "15550100", "date": "2024-05-01T08:00:00", "type": 2},
      {"id": 20, "number": "", "type": 0},
      {"id": 21, "number": " ", "type": 0}]})",
                                 &ids);
  ASSERT_EQ(s.recents.size(), 4u);
  const RecentSummary& merged = s.recents[0];
  EXPECT_EQ(merged.id, 7);
  EXPECT_EQ(merged.number, "tel:15550100");  // the newest row's
  EXPECT_EQ(merged.count, 3);                // 2 + (0 counting as 1)
  EXPECT_EQ(merged.type, 0);
  EXPECT_TRUE(merged.has_recording);
  EXPECT_FALSE(merged.has_missed);
  // The newest row's recordings come first; the second "b.wav" and the empty name are left out.
  EXPECT_EQ(merged.recordings, (std::vector<std::string>{"a.wav", "b.wav"}));
  ASSERT_EQ(merged.legs.size(), 2u);
  EXPECT_EQ(merged.legs[0].type, 0);
  EXPECT_EQ(merged.legs[1].type, 1);
  // The map ties the merged row to the stored rows behind it, so that an action on the row can
  // reach both of them.
  EXPECT_EQ(ids[7], (std::vector<int64_t>{7, 3}));
  EXPECT_EQ(s.recents[1].id, 8);  // another account
  EXPECT_TRUE(s.recents[1].has_missed);
  // Rows without an address never group; unset dates sort as the local epoch, last.
  EXPECT_EQ(s.recents[2].id, 20);
  EXPECT_EQ(s.recents[3].id, 21);
  EXPECT_EQ(ids[20], (std::vector<int64_t>{20}));
}

TEST(UiSnapshot, LastOutboundNumber) {
  // An incoming and a missed call do not count, so there is no number at all rather than an empty
  // one.
  EXPECT_FALSE(decode_ok(R"({"recents": [{"id": 1, "number": "201", "type": 1}, {"id": 2, "number": "202",
      "type": 2}]})")
                   .last_outbound_number());
  const UiSnapshot s = decode_ok(R"({"recents": [
      {"id": 1, "number": " 201 ", "type": 1, "date": "2024-05-03T10:00:00"},
      {"id": 2, "number": "202", "type": 0, "date": "2024-05-02T10:00:00"},
      {"id": 3, "number": "  ", "type": 0, "date": "2024-05-04T10:00:00"},
      {"id": 4, "number": "201", "type": 0, "date": "2024-05-01T10:00:00"}]})");
  // Rows 1 and 4 merge into " 201 ", whose newest leg is incoming. Its outgoing leg is from 1 May,
  // so the call to 202 on 2 May is later. Row 3 is the newest outgoing call, but its number is
  // blank and it is passed over.
  EXPECT_EQ(s.last_outbound_number(), "202");
  // The merged 201 row has an outgoing leg of 1 May only.
  UiSnapshot later = s;
  ASSERT_EQ(later.recents[1].number, " 201 ");
  // The leg goes to the end of the list, out of date order, so the result must come from comparing
  // leg dates and not from their position. The number comes back with its spaces, as stored.
  later.recents[1].legs.push_back(CallLeg{parse_iso_date_time("2024-05-05T10:00:00"), {}, {}, {}, {}, 0, 0, false, false, {}});
  EXPECT_EQ(later.last_outbound_number(), " 201 ");
}

// The name falls back step by step: the first and last name, then the number, then the first
// detail. Adding the number therefore replaces "first detail".
TEST(UiSnapshot, DerivedTexts) {
  ContactSummary c;
  EXPECT_EQ(c.name(), "");
  EXPECT_TRUE(c.editable_details().empty());
  c.details.push_back({0, 1, "first detail", 1, false, false});
  EXPECT_EQ(c.name(), "first detail");
  c.number = "201";
  EXPECT_EQ(c.name(), "201");
  c.details.clear();
  const auto details = c.editable_details();
  ASSERT_EQ(details.size(), 1u);
  // A contact with a number but no details is offered one made-up detail for editing: id 0, label
  // 1, type 0 and primary.
  EXPECT_EQ(details[0], (ContactDetail{0, 1, "201", 0, true, false}));
  EXPECT_EQ(contact_detail_label(12).text, std::string("Other"));

  UiSnapshot s;
  s.hosted_profiles.push_back({1, true, "e", "201", "", "", false, 0});
  SessionProfile account;
  account.name = "Main";
  account.username = "201";
  // The brand name is still empty here, so the account keeps its own name although its username
  // matches the hosted extension.
  EXPECT_EQ(hosted_account_title(s, account), "Main");
  hosted_brand_name() = "  Brand ";
  // With a brand set, the account that matches the active hosted extension is shown under it, with
  // the outer spaces trimmed.
  EXPECT_EQ(hosted_account_title(s, account), "Brand");
  account.username = "202";
  EXPECT_EQ(hosted_account_title(s, account), "Main");
  // The reference is to one string shared by the process; left set, it would change titles in
  // tests that run later.
  hosted_brand_name().clear();
}

// An offset is taken into account: 12:00+02:00 is the same instant as 10:00Z. Impossible dates
// such as 30 February are refused, not rolled over into March, and so are an hour of 25 and text
// after the Z. A date without a zone is taken as local.
TEST(DateTime, ParsesIsoForms) {
  EXPECT_EQ(parse_iso_date_time("1970-01-01T00:00:00Z")->ms_since_epoch, 0);
  EXPECT_EQ(parse_iso_date_time("2024-03-01T12:00:00+02:00")->ms_since_epoch, 1709287200000);
  EXPECT_EQ(parse_iso_date_time("2024-03-01 10:00:00.250Z")->ms_since_epoch, 1709287200250);
  EXPECT_FALSE(parse_iso_date_time("2024-02-30"));
  EXPECT_FALSE(parse_iso_date_time("yesterday"));
  EXPECT_FALSE(parse_iso_date_time("2024-03-01T25:00"));
  EXPECT_FALSE(parse_iso_date_time("2024-03-01T10:00Zx"));
  EXPECT_FALSE(parse_iso_date_time("2024-03-01")->utc);
}

}  // namespace
}  // namespace quillon::ui
