/*
 * Checks how hosted call rows and the local call history are merged, and how call durations are
 * printed. The helpers build legs, rows and a snapshot in which account 4 belongs to the hosted
 * extension and account 5 does not; the tests pass these to merged_call_history and inspect the
 * rows and the local and hosted ids kept per row. The cases rely on the helpers' defaults, so
 * changing an account id, the extension or the profile id 9 alters which local rows belong.
 */
#include <gtest/gtest.h>

#include "ui/domain/recents_grouping.h"

namespace quillon::ui {
namespace {

// Dereferences the result unchecked, so the text must be a valid date-time. Texts here carry no
// offset and are read as local times.
DateTime at(const char* text) { return *parse_iso_date_time(text); }

// Without `ended` the leg has no end time, so a test that needs an end must supply it or let it
// follow from start and duration.
CallLeg leg(const char* date, int64_t type, int64_t duration = 0, const char* ended = nullptr) {
  CallLeg l;
  l.date = at(date);
  l.type = type;
  l.duration = duration;
  l.duration_known = true;
  if (ended) l.ended_at = at(ended);
  return l;
}

// Date and type are copied from the first leg, so legs must be listed newest first. They are moved
// into the row last, after those reads.
RecentSummary row(int64_t id, const std::string& number, std::vector<CallLeg> legs, int64_t account = 4,
                  const std::string& name = "") {
  RecentSummary r;
  r.id = id;
  r.number = number;
  r.name = name;
  r.account_id = account;
  r.date = legs.empty() ? std::nullopt : legs.front().date;
  r.type = legs.empty() ? 0 : legs.front().type;
  r.count = static_cast<int64_t>(legs.size());
  r.legs = std::move(legs);
  return r;
}

// One SIP account 100 (id 4) under the hosted extension 100.
UiSnapshot snapshot_of(std::vector<RecentSummary> local) {
  UiSnapshot s;
  // Account 5 is the outsider: its user name differs from the extension, so its rows belong only
  // by another route, such as the profile id.
  s.accounts = {SessionProfile{.id = 4, .username = "100"}, SessionProfile{.id = 5, .username = "555"}};
  HostedProfileSummary p;
  p.active = true;
  p.extension = "100";
  p.sip_profile_id = 9;
  s.hosted_profiles = {p};
  s.recents = std::move(local);
  return s;
}

// Each case merges one hosted leg with one local leg of the same contact. A pair collapses into
// one leg; otherwise both stay, still in a single row.
TEST(MergedCallHistory, PairingWindows) {
  struct Case {
    const char* hosted_start;
    int64_t type, duration;
    const char* ended;
    const char* local_date;
    bool pairs;
  };
  const Case cases[] = {
      // Unanswered: up to a minute after the start.
      {"2024-05-01T10:00:00", 2, 0, nullptr, "2024-05-01T10:00:45", true},
      {"2024-05-01T10:00:00", 2, 0, nullptr, "2024-05-01T10:01:05", false},
      {"2024-05-01T10:00:00", 2, 0, nullptr, "2024-05-01T09:59:54", false},
      // Answered at 10:00:05 for 120 s: 5 s either side of 10:02:05.
      {"2024-05-01T09:59:50", 1, 120, "2024-05-01T10:02:05", "2024-05-01T10:02:07", true},
      {"2024-05-01T09:59:50", 1, 120, "2024-05-01T10:02:05", "2024-05-01T10:02:11", false},
      // Types must agree.
      {"2024-05-01T10:00:00", 2, 0, nullptr, "2024-05-01T10:00:10", false},
  };
  for (const Case& c : cases) {
    // The last case gets local type 1 against hosted type 2. Its 10 s distance would lie inside
    // the window, so the type alone prevents the pair.
    const int64_t local_type = &c == &cases[5] ? 1 : c.type;
    // "201" and "sip:201@pbx" must count as the same contact, or the result would have two rows.
    const auto merged = merged_call_history({row(0, "201", {leg(c.hosted_start, c.type, c.duration, c.ended)}, 0)},
                                            {{0, {"cdr-1"}}},
                                            snapshot_of({row(17, "sip:201@pbx", {leg(c.local_date, local_type)})}));
    ASSERT_EQ(merged.rows.size(), 1u) << c.local_date;
    EXPECT_EQ(merged.rows[0].legs.size(), c.pairs ? 1u : 2u) << c.local_date;
    // The ids of both sources are kept whether or not the legs pair.
    EXPECT_EQ(merged.local_ids_by_row.at(0), std::vector<int64_t>{17});
    EXPECT_EQ(merged.hosted_ids_by_row.at(0), std::vector<std::string>{"cdr-1"});
  }
}

// The hosted leg has no end time, so its end is 10:00:00 plus 10 s, or 10:00:10. Legs a (10:00:12)
// and b (10:00:08) are equally far from it, and a wins because it is listed first.
TEST(MergedCallHistory, EqualDistancesPairTheEarlierLocalLegAndCountIsTheLargest) {
  // Two local legs 2 s either side of one hosted end: the first listed pairs.
  CallLeg a = leg("2024-05-01T10:00:12", 1), b = leg("2024-05-01T10:00:08", 1);
  a.recordings = {"/rec/a.wav"};
  a.has_recording = true;
  const auto merged = merged_call_history({row(0, "201", {leg("2024-05-01T10:00:00", 1, 10)}, 0)}, {},
                                          snapshot_of({row(1, "201", {a, b})}));
  ASSERT_EQ(merged.rows[0].legs.size(), 2u);
  // Newest first: the unpaired 10:00:08, then the merged leg dated 10:00:00.
  EXPECT_EQ(merged.rows[0].legs[1].recordings, std::vector<std::string>{"/rec/a.wav"});
  // The local leg was built with duration 0, so 10 shows that the hosted value survives while the
  // recording comes from the local leg.
  EXPECT_EQ(merged.rows[0].legs[1].duration, 10);  // the hosted leg's
  EXPECT_TRUE(merged.rows[0].has_recording);

  // Three hosted and three local calls that all pair: 3, not 6.
  std::vector<CallLeg> hosted, local;
  // Each local leg has the same start and type as its hosted counterpart, so all three pair at
  // distance 0.
  for (const char* t : {"2024-05-01T12:00:00", "2024-05-01T11:00:00", "2024-05-01T10:00:00"}) {
    hosted.push_back(leg(t, 0, 0));
    local.push_back(leg(t, 0));
  }
  const auto three = merged_call_history({row(0, "201", hosted, 0)}, {}, snapshot_of({row(1, "201", local)}));
  EXPECT_EQ(three.rows[0].count, 3);
  EXPECT_EQ(three.rows[0].legs.size(), 3u);
}

TEST(MergedCallHistory, WhichLocalRowsBelongAndTheBorrowedName) {
  // Account 5 without a matching profile id: this row must vanish from the result.
  RecentSummary other_account = row(2, "301", {leg("2024-05-01T09:00:00", 0)}, 5);
  RecentSummary named = row(3, "sip:201@pbx", {leg("2024-05-01T08:00:00", 0)}, 4, "Alice");
  // A blank number has no identity, so the row is left out although account 4 belongs to the
  // extension.
  RecentSummary no_identity = row(6, " ", {leg("2024-05-01T08:00:00", 0)});
  RecentSummary by_profile = row(7, "401", {leg("2024-05-01T07:00:00", 0)}, 5);
  // Matches sip_profile_id of the hosted profile, which lets the row in despite account 5.
  by_profile.profile_id = 9;
  const auto merged = merged_call_history({row(0, "201", {leg("2024-05-01T10:00:00", 2)}, 0)}, {{0, {"x"}}},
                                          snapshot_of({other_account, named, no_identity, by_profile}));
  ASSERT_EQ(merged.rows.size(), 2u);
  // The hosted row came with no name and account 0; name, number and account are all taken from
  // the local row of the same contact.
  EXPECT_EQ(merged.rows[0].name, "Alice");
  EXPECT_EQ(merged.rows[0].number, "sip:201@pbx");
  EXPECT_EQ(merged.rows[0].account_id, 4);
  // The hosted leg has type 2, the one the merged row reports as missed.
  EXPECT_TRUE(merged.rows[0].has_missed);
  EXPECT_EQ(merged.rows[1].number, "401");
  EXPECT_EQ(merged.local_ids_by_row.at(merged.rows[1].id), std::vector<int64_t>{7});

  // Both ids 0: belongs only with one account, one profile account, one profile.
  RecentSummary bare = row(8, "501", {leg("2024-05-01T07:00:00", 0)}, 0);
  UiSnapshot one = snapshot_of({bare});
  EXPECT_EQ(merged_call_history({}, {}, one).rows.size(), 0u);  // two SIP accounts
  // Removes account 5, so account 4 is the sole candidate for a row that names neither account nor
  // profile.
  one.accounts.pop_back();
  EXPECT_EQ(merged_call_history({}, {}, one).rows.size(), 1u);
  // A second profile, even an identical one, makes the owner ambiguous again and the row is
  // dropped.
  one.hosted_profiles.push_back(one.hosted_profiles.front());
  EXPECT_EQ(merged_call_history({}, {}, one).rows.size(), 0u);
  // No hosted profile: nothing local belongs.
  one.hosted_profiles.clear();
  EXPECT_EQ(merged_call_history({}, {}, one).rows.size(), 0u);
}

// Rows 11 and 12 share an identity despite the plus sign and join into one. Row 13 sits on account
// 5 and stays out.
TEST(MergedCallHistory, WithoutHostedRowsListsTheProfilesLocalRowIds) {
  // One contact on two accounts of the extension (4, and 6 also named 100).
  UiSnapshot s = snapshot_of({row(11, "201", {leg("2024-05-01T10:00:00", 0)}, 4),
                              row(12, "+201", {leg("2024-05-01T09:00:00", 1)}, 6),
                              row(13, "202", {leg("2024-05-01T08:00:00", 2)}, 5)});
  s.accounts.push_back(SessionProfile{.id = 6, .username = "100"});
  const auto merged = merged_call_history({}, {}, s);
  ASSERT_EQ(merged.rows.size(), 1u);
  EXPECT_EQ(merged.local_ids_by_row.at(0), (std::vector<int64_t>{11, 12}));
  EXPECT_EQ(merged.rows[0].legs.size(), 2u);
  // The entry exists even without hosted ids; at() would throw if it were absent.
  EXPECT_TRUE(merged.hosted_ids_by_row.at(0).empty());
}

// Hours appear from 3600 s on, and minutes are padded only after hours: 65 gives "1:05", while
// 3725 = 3600 + 2 * 60 + 5 gives "1:02:05".
TEST(FormatCallDuration, Table) {
  const std::pair<int64_t, const char*> cases[] = {{0, "0:00"},       {5, "0:05"},       {65, "1:05"},
                                                   {3599, "59:59"},   {3600, "1:00:00"}, {3725, "1:02:05"},
                                                   {36000, "10:00:00"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(format_call_duration(seconds), text) << seconds;
}

}  // namespace
}  // namespace quillon::ui
