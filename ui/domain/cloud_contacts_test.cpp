/*
 * Checks number keys, the choice of who counts as the same person, the content of a merged record,
 * and merging by group. Most checks compare only the member ids of each row, which the ids helper
 * extracts, so an expected value such as {{"a", "b"}, {"c"}} reads as two rows, the first merged
 * from two contacts.
 */
#include "ui/domain/cloud_contacts.h"

#include <gtest/gtest.h>

namespace quillon::ui {
namespace {

// Leaves contact_source unset, so the contact counts as the portal's own unless a test sets the
// field.
HostedContact contact(std::string id, std::string name, std::string email = "",
                      std::vector<HostedContactNumber> numbers = {}, std::string group = "") {
  HostedContact c;
  c.contact_id = std::move(id);
  c.display_name = std::move(name);
  c.email = std::move(email);
  c.numbers = std::move(numbers);
  c.group_name = std::move(group);
  return c;
}

// The type must be neither "email" nor "website", or the key would get a type prefix and keep its
// blanks.
HostedContactNumber phone(std::string number, bool main = false) { return {"work", "Work", std::move(number), main}; }

std::vector<std::vector<std::string>> ids(const std::vector<CloudContact>& merged) {
  std::vector<std::vector<std::string>> out;
  for (const auto& m : merged) out.push_back(m.ids);
  return out;
}

TEST(CloudContacts, NumberKeys) {
  // Covers both outcomes for phone types: text made up of digits and separators loses the
  // separators, while "ext 12" and a lone "+" stay as they are. Addresses keep their case here;
  // only the contact's own e-mail field is compared in lower case.
  const struct {
    HostedContactNumber number;
    const char* key;
  } kCases[] = {
      {phone(" +49 (30) 123-45.6 "), "+4930123456"},
      {phone("030 1234"), "0301234"},
      {phone("ext 12"), "ext 12"},
      {phone("+"), "+"},
      {{"email", "", " Ann@X.example ", false}, "email:Ann@X.example"},
      {{"website", "", "x.example", false}, "website:x.example"},
  };
  for (const auto& c : kCases) EXPECT_EQ(cloud_number_key(c.number), c.key) << c.number.number;
}

TEST(CloudContacts, MergesTheSamePersonOnly) {
  HostedContact microsoft = contact("m1", "Ann Lee", "ann@x.example");
  microsoft.contact_source = "microsoft";
  // Two contacts with one address but no name: the address alone must not join them, so each falls
  // back to its id.
  HostedContact unnamed_a = contact("u1", "", "same@x.example");
  HostedContact unnamed_b = contact("u2", "", "same@x.example");
  // Each row gives the contacts in input order and the expected ids per merged row. Ids inside a
  // row are ascending whatever the input order, so "b" before "a" still gives {"a", "b"}.
  const struct {
    const char* what;
    std::vector<HostedContact> in;
    std::vector<std::vector<std::string>> ids;
  } kCases[] = {
      {"e-mail in another case and with blanks",
       {contact("b", "Ann Lee", "ann@x.example"), contact("a", "Ann Lee", " ANN@x.example ")},
       {{"a", "b"}}},
      {"name blanks and case",
       {contact("a", "Ann  Lee", "ann@x.example"), contact("b", "ann lee", "ann@x.example")},
       {{"a", "b"}}},
      {"letters beyond ASCII in another case",
       {contact("a", "\u00C9LODIE \u00D6ZT\u00DCRK", "\u00C9lo@x.example"),
        contact("b", "\u00E9lodie \u00F6zt\u00FCrk", "\u00E9LO@x.example")},
       {{"a", "b"}}},
      {"same digits written apart",
       {contact("a", "Ann Lee", "", {phone("030 123 45")}), contact("b", "Ann Lee", "", {phone("(030) 123-45")})},
       {{"a", "b"}}},
      {"a second number on one",
       {contact("a", "Ann Lee", "", {phone("03012345")}),
        contact("b", "Ann Lee", "", {phone("03012345"), phone("555")})},
       {{"a"}, {"b"}}},
      {"e-mail against none",
       {contact("a", "Ann Lee", "ann@x.example", {phone("1")}), contact("b", "Ann Lee", "", {phone("1")})},
       {{"a"}, {"b"}}},
      {"no name", {unnamed_a, unnamed_b}, {{"u1"}, {"u2"}}},
      {"cloud contacts left out", {microsoft, contact("p", "Ann Lee", "ann@x.example")}, {{"p"}}},
      {"a repeated id counts once",
       {contact("a", "Ann Lee", "ann@x.example"), contact("a", "Bo", "bo@x.example")},
       {{"a"}}},
  };
  for (const auto& c : kCases) EXPECT_EQ(ids(mergeCloudContacts(c.in)), c.ids) << c.what;
}

TEST(CloudContacts, AMergedRecordTakesTheFirstFilledValuesInIdOrder) {
  HostedContact b = contact("b", "Ann Lee", "ann@x.example", {phone("030 12", true), phone("777")}, "Support");
  b.company = "Acme";
  b.favorite = true;
  b.avatar_url = "https://p.example/b.png";
  // Its first number has the same key as b's main number but is spelled differently, and its
  // second is an address, which must survive as an entry of its own.
  HostedContact a = contact("a", "  ", "ANN@x.example", {phone("03012"), {"email", "", "ann@x.example", false}},
                            "Sales");
  a.first_name = "Ann";
  a.last_name = "Lee";
  // The blank number must vanish from the merged list, and the group "sales" differs from "Sales"
  // only in case.
  HostedContact c = contact("c", "Ann Lee", "ann@x.example", {phone(" ")}, "sales");
  const auto merged = mergeCloudContacts({b, a, c});
  // "  " + "Ann Lee" is not the same name as "Ann Lee": a stands alone.
  ASSERT_EQ(ids(merged), (std::vector<std::vector<std::string>>{{"b", "c"}, {"a"}}));
  const HostedContact& m = merged[0].contact;
  EXPECT_EQ(m.contact_id, "b");
  EXPECT_EQ(m.display_name, "Ann Lee");
  EXPECT_EQ(m.company, "Acme");
  EXPECT_EQ(m.group_name, "sales, Support");
  EXPECT_TRUE(m.favorite);
  EXPECT_EQ(m.avatar_url, "https://p.example/b.png");
  // "030 12" and "777" from b; the blank one from c is dropped. ASSERT stops the test here when
  // the size is wrong.
  ASSERT_EQ(m.numbers.size(), 2u);
  EXPECT_EQ(m.primary_number(), "030 12");

  // With the name filled in, a joins the other two, and as the lowest id it now supplies the
  // record's id and the first choice for each field.
  a.display_name = "Ann Lee";
  const auto three = mergeCloudContacts({b, a, c});
  ASSERT_EQ(ids(three), (std::vector<std::vector<std::string>>{{"a", "b", "c"}}));
  const HostedContact& t = three[0].contact;
  EXPECT_EQ(t.contact_id, "a");
  EXPECT_EQ(t.first_name, "Ann");
  EXPECT_EQ(t.email, "ANN@x.example");
  // A plain byte sort would put "sales" last; ignoring case, it ties with "Sales" and follows it
  // because a sorts before c.
  EXPECT_EQ(t.group_name, "Sales, sales, Support");
  // One number per key, in the form of the member whose id sorts first.
  std::vector<std::string> numbers;
  for (const auto& n : t.numbers) numbers.push_back(n.number);
  EXPECT_EQ(numbers, (std::vector<std::string>{"03012", "ann@x.example", "777"}));
  // b's number is marked main, but a comes first and has numbers, so a's first number is the
  // primary.
  EXPECT_EQ(t.primary_number(), "03012");
}

// All three Anns are the same person by name and e-mail, yet b stays apart because its group
// differs.
TEST(CloudContacts, GroupsMergeWithinEachGroup) {
  const auto groups = groupCloudContacts({contact("a", "Ann", "ann@x.example", {}, "Sales"),
                                          contact("b", "Ann", "ann@x.example", {}, "Support"),
                                          contact("c", "Ann", "ann@x.example", {}, "Sales"),
                                          contact("d", "Dee", "", {}, "")});
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].first, "Sales");
  EXPECT_EQ(ids(groups[0].second), (std::vector<std::vector<std::string>>{{"a", "c"}}));
  EXPECT_EQ(groups[1].first, "Support");
  EXPECT_EQ(ids(groups[1].second), (std::vector<std::vector<std::string>>{{"b"}}));
  // Contacts without a group form an entry of their own under the empty name.
  EXPECT_EQ(groups[2].first, "");
}

}  // namespace
}  // namespace quillon::ui
