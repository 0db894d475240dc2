/*
 * Builds small contacts by hand and checks how favorites are matched to their sources, how keys
 * and number lists are formed, and how found links are written back. The matching tests need no
 * repository: they construct ContactFavoriteLinks from two vectors and read back ids and pending
 * links. The store test passes such pending links to a real NativeUiSnapshotRepository on a
 * scripted channel and compares the JSON commands. The last test drives CloudContactFavorites
 * against a recording repository that answers inside the call.
 */
#include "ui/contacts/contact_favorite_links.h"

#include <gtest/gtest.h>

#include <mutex>

#include "ui/contacts/cloud_contact_favorites.h"
#include "ui/platform/snapshot_repository.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::ScriptedChannel;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// Leaves type at its default, which local() has to see as 0 for the value to become the contact's
// number.
ContactDetail phone(std::string value, int64_t label = 1) {
  ContactDetail d;
  d.label = label;
  d.value = std::move(value);
  return d;
}

// A favorite without a recorded source by default, the state in which a match by name and number
// is tried. Cases for a plain contact or an already linked one pass the last two arguments.
ContactSummary local(int64_t id, std::string first, std::string last, std::vector<ContactDetail> details = {},
                     bool favorite = true, std::string source = "") {
  ContactSummary c;
  c.id = id;
  c.first_name = std::move(first);
  c.last_name = std::move(last);
  // As the snapshot gives them: the first phone detail is also the number.
  for (const auto& d : details) {
    if (d.type == 0 && c.number.empty()) c.number = d.value;
  }
  c.details = std::move(details);
  c.favorite = favorite;
  c.favorite_source = std::move(source);
  return c;
}

// The id stays 0, so outside contacts are told apart by identifier alone. The whole name goes into
// first_name, while local() splits it; matching has to compare the composed names.
ContactSummary outside(std::string identifier, std::string name, std::string number) {
  ContactSummary c;
  c.first_name = std::move(name);
  c.number = number;
  c.identifier = std::move(identifier);
  return c;
}

std::vector<int64_t> ids(const std::vector<ContactSummary>& contacts) {
  std::vector<int64_t> out;
  for (const auto& c : contacts) out.push_back(c.id);
  return out;
}

TEST(FavoriteKeys, SourceAndNumberKeys) {
  EXPECT_EQ(favoriteSourceKey(local(7, "A", "B")), "local:7");
  EXPECT_EQ(favoriteSourceKey(outside("directory:webService:s:1", "A", "")), "device:directory:webService:s:1");
  // The first case loses its blanks, prefix and punctuation but keeps the plus. "Bob.Smith" and
  // "Ext 12" contain letters, so they are lower-cased whole and keep their dot and space.
  const struct {
    const char* number;
    const char* key;
  } kCases[] = {{" tel:+49 (30) 12-3.4 ", "+49301234"}, {"SIP:201", "201"}, {"sips:Bob.Smith", "bob.smith"},
                {"Ext 12", "ext 12"},                    {"", ""},           {"tel:", ""}};
  for (const auto& c : kCases) EXPECT_EQ(favoriteNumberKey(c.number), c.key) << c.number;
}

TEST(ContactFavoriteLinks, LinksRecordedSourcesAndMatchesByNameAndNumber) {
  // The outer blanks, the capitals and the sip: prefix differ between these two on purpose: both
  // must still match a local "Ann Lee" with number 201.
  const ContactSummary ann_book = outside("directory:webService:s:1", " Ann Lee ", "sip:201");
  const ContactSummary ann_twin = outside("directory:webService:s:2", "ann lee", "201");
  const ContactSummary bo_book = outside("directory:webService:s:3", "Bo", "300");
  const ContactSummary dee = local(9, "Dee", "", {phone("400")}, false);
  // linked holds the ids of favorites tied to a source, pending only those ties found by name and
  // number and not yet recorded. A recorded source therefore gives linked {1} with nothing
  // pending. Ambiguity gives no link at all: two outside contacts that fit, two details on the
  // favorite, or one key shared by two contacts.
  struct Case {
    const char* what;
    std::vector<ContactSummary> local;
    std::vector<ContactSummary> outside;
    std::vector<int64_t> linked;
    std::vector<ContactFavoriteLinks::PendingLink> pending;
  } const kCases[] = {
      {"its own key", {local(1, "Ann", "Lee", {phone("201")}, true, "local:1")}, {}, {}, {}},
      {"a recorded source", {local(1, "X", "", {phone("1")}, true, "local:9"), dee}, {}, {1}, {}},
      {"a recorded outside source", {local(1, "X", "", {phone("1")}, true, "device:directory:webService:s:3")},
       {bo_book}, {1}, {}},
      {"a key with two contacts",
       {local(1, "X", "", {phone("1")}, true, "device:dup"), local(2, "", "", {}, false)},
       {outside("dup", "A", "1"), outside("dup", "B", "2")},
       {},
       {}},
      {"by name and number", {local(1, "Ann", "Lee", {phone("201")})}, {ann_book}, {1},
       {{1, "device:directory:webService:s:1"}}},
      {"two matches", {local(1, "Ann", "Lee", {phone("201")})}, {ann_book, ann_twin}, {}, {}},
      {"two details", {local(1, "Ann", "Lee", {phone("201"), phone("202")})}, {ann_book}, {}, {}},
      {"an e-mail only",
       {local(1, "Ann", "Lee", {ContactDetail{0, 4, "201", 1, false, false}})},
       {ann_book},
       {},
       {}},
      {"not a favorite", {local(1, "Ann", "Lee", {phone("201")}, false)}, {ann_book}, {}, {}},
  };
  for (const auto& c : kCases) {
    const ContactFavoriteLinks links(c.local, c.outside);
    EXPECT_EQ(links.linkedIds(), c.linked) << c.what;
    EXPECT_EQ(links.pendingLinks(), c.pending) << c.what;
    // A linked favorite gives way to its source in the list, and outside contacts all stay: "by
    // name and number" gives 1 - 1 + 1 = 1.
    EXPECT_EQ(links.contacts().size(), c.local.size() - c.linked.size() + c.outside.size()) << c.what;
  }

  const ContactFavoriteLinks links({local(1, "Ann", "Lee", {phone("201")}), dee}, {ann_book});
  // Ann (1) is linked and so left out; Dee (9) comes first, then the outside entry with id 0.
  EXPECT_EQ(ids(links.contacts()), (std::vector<int64_t>{9, 0}));
  EXPECT_EQ(ids(links.linkedContactsFor(ann_book)), std::vector<int64_t>{1});
  // Numbers are compared by key, so tel:201 finds the favorite saved as 201. For 202 there is
  // none, although the contact itself is linked.
  EXPECT_TRUE(links.favoriteFor(ann_book, "tel:201"));
  EXPECT_FALSE(links.favoriteFor(ann_book, "202"));
  EXPECT_EQ(existingFavorite(links, ann_book, phone("sip:201"))->id, 1);
  EXPECT_EQ(existingFavorite(links, dee, phone("400"))->id, 9);  // a saved local contact is its own
  EXPECT_FALSE(existingFavorite(links, bo_book, phone("300")));
}

TEST(FavoriteNumbers, DistinctTrimmedPhoneNumbersOwnNumberFirst) {
  // The own number, the equal detail and the one with blanks around it collapse into one entry;
  // the e-mail detail (type 4) is left out.
  ContactSummary twice = local(1, "A", "", {phone("201"), phone(" 201 "), ContactDetail{0, 4, "a@x", 1, false, false}});
  twice.number = "201";
  std::vector<std::string> values;
  for (const auto& d : favoriteContactNumbers(twice)) values.push_back(d.value);
  EXPECT_EQ(values, std::vector<std::string>{"201"});

  // Number 100 has no detail of its own, so an entry is made for it, labelled home and primary,
  // ahead of the stored detail.
  ContactSummary two = local(1, "A", "", {phone("201", 2)});
  two.number = "100";
  const auto numbers = favoriteContactNumbers(two);
  ASSERT_EQ(numbers.size(), 2u);
  EXPECT_EQ(numbers[0].value, "100");
  EXPECT_EQ(numbers[0].label, static_cast<int64_t>(ContactDetailLabel::home));
  EXPECT_TRUE(numbers[0].primary);
  EXPECT_EQ(numbers[1].value, "201");
  EXPECT_TRUE(favoriteContactNumbers(local(1, "A", "")).empty());
}

TEST(FavoriteNumbers, ARemoteEntryBecomesAnOutsideContact) {
  HostedContact entry;
  // For a custom number the label text decides: "Work" becomes the work label, while "Pager" has
  // no counterpart and becomes other.
  entry.contact_id = "s:7";
  entry.first_name = "Ann";
  entry.numbers = {{"mobile", "Mobile", "555", true}, {"pellidor", "Pellidor", "201", false},
                   {"custom", "Work", "300", false}, {"custom", "Pager", "400", false}};
  const ContactSummary c = remotePhoneBookContact(entry, "webService");
  EXPECT_EQ(c.id, 0);
  EXPECT_EQ(c.name(), "Ann");
  EXPECT_EQ(c.number, "555");
  EXPECT_EQ(favoriteSourceKey(c), "device:directory:webService:s:7");
  ASSERT_EQ(c.details.size(), 4u);
  EXPECT_EQ(c.details[0].label, static_cast<int64_t>(ContactDetailLabel::mobile));
  EXPECT_TRUE(c.details[0].primary);
  EXPECT_EQ(c.details[1].label, static_cast<int64_t>(ContactDetailLabel::pellidor));
  EXPECT_EQ(c.details[2].label, static_cast<int64_t>(ContactDetailLabel::work));
  EXPECT_EQ(c.details[3].label, static_cast<int64_t>(ContactDetailLabel::other));
}

TEST(FavoriteLinksStore, SendsEachPendingLinkOnceAndSkipsFailures) {
  ScriptedChannel channel;
  std::mutex mutex;
  std::vector<std::string> commands;
  channel.table().set_handler("sipSimple", [&](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
    std::lock_guard lock(mutex);
    commands.push_back(call.arguments.as_string());
    // The refusal arrives as a successful reply with an error field. The second link must be sent
    // all the same.
    if (commands.size() == 1) {
      r->success(Value(R"({"error":"Contact changed"})"));
    } else {
      r->success(Value("{}"));
    }
  });
  DeviceContactNames names;
  NativeUiSnapshotRepository snapshots(channel.startup(), names);
  // The third contact already has a recorded source, so it is linked but not pending: three
  // locals, two commands.
  const std::vector<ContactSummary> locals = {local(1, "Ann", "Lee", {phone("201")}),
                                              local(2, "Bo", "Ek", {phone("300")}),
                                              local(3, "Cy", "", {phone("1")}, true, "local:2")};
  const ContactFavoriteLinks links(
      locals, {outside("directory:webService:s:1", "ann lee", "201"), outside("directory:webService:s:3", "Bo Ek", "300")});
  ASSERT_EQ(links.pendingLinks().size(), 2u);
  bool done = false;
  retainFavoriteSourceLinks(snapshots, locals, links, [&] { done = true; });
  ASSERT_TRUE(wait_for([&] { return done; }));
  channel.close();
  ASSERT_EQ(commands.size(), 2u);
  // The expected name and number are those of the local contact: "Ann Lee", not the outside
  // spelling "ann lee".
  EXPECT_EQ(commands[0],
            R"({"op":"contact","feature":"favorite","contactId":1,"linkSourceOnly":true,)"
            R"("favoriteSource":"device:directory:webService:s:1","expectedName":"Ann Lee","expectedNumber":"201"})");
  EXPECT_NE(commands[1].find(R"("contactId":2)"), std::string::npos);
}

// Answers before setFavorite returns, so the tests need no waiting and can use a temporary
// CloudContactFavorites.
class RecordingServerContacts : public HostedServerContactsRepository {
 public:
  void load(bool, ResultCallback<HostedContacts> done) override { done(HostedContacts{}); }
  void setFavorite(const std::string& id, bool favorite, ResultCallback<Ok> done) override {
    // Recorded before the failure check, so the refused call shows up in the list too.
    calls.push_back(id + (favorite ? "+" : "-"));
    if (id == fail) return done(AppError::of(AppError::Kind::kOther, "Unable to save the list change."));
    done(Ok{});
  }
  std::vector<std::string> calls;
  std::string fail;
};

TEST(CloudContactFavorites, MarksEveryMemberInIdOrderUntilAFailure) {
  RecordingServerContacts repo;
  CloudContact merged;
  merged.ids = {"a", "b", "c"};
  std::optional<Result<Ok>> result;
  // The id passed in is not among the members, yet all three are marked: the ids come from the
  // merged contact.
  CloudContactFavorites(repo, merged).setFavorite("ignored", true, [&](Result<Ok> r) { result.emplace(r); });
  ASSERT_TRUE(result && result->ok());
  EXPECT_EQ(repo.calls, (std::vector<std::string>{"a+", "b+", "c+"}));

  repo.calls.clear();
  repo.fail = "b";
  result.reset();
  // The failure at b ends the run: c is never asked, a is not set back, and the caller gets b's
  // error.
  CloudContactFavorites(repo, merged).setFavorite("a", false, [&](Result<Ok> r) { result.emplace(r); });
  ASSERT_TRUE(result);
  EXPECT_EQ(result->error().message, "Unable to save the list change.");
  EXPECT_EQ(repo.calls, (std::vector<std::string>{"a-", "b-"}));
}

}  // namespace
}  // namespace quillon::ui
