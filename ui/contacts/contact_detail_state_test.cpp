/*
 * Drives the contact page against a scripted contact store and checks what it shows, calls, opens
 * and sends. The page's callbacks only record, so a test plays the opener itself by calling the
 * stored done function of an edit. Store answers may come later, which is why the tests wait for a
 * recorded effect before they check the rest.
 */
#include "ui/contacts/contact_detail_state.h"

#include <gtest/gtest.h>

#include "ui/calls/call_session.h"
#include "ui/contacts/contact_favorite_links.h"
#include "ui/contacts/contact_store_fixture.h"

namespace quillon::ui {
namespace {

using testing::Json;
using testing::wait_for;

// The page over the scripted contact store, what it opens and calls recorded.
struct Page : testing::ContactStoreFixture {
  std::vector<std::string> calls;
  std::vector<std::string> messages;
  // Each opened form is kept with its done function; the page hears nothing until the test calls
  // it.
  std::vector<std::pair<EditContactInputs, std::function<void(bool)>>> edits;
  int closed = 0;
  // The answer to the deletion question, given at once; no value stands for a dismissed question.
  std::optional<bool> confirm = true;
  ObservableCall destination;
  // Declared last so that it is destroyed first, while the destination and the repository it
  // points to still exist.
  std::unique_ptr<ContactDetailState> state;

  // The callbacks keep a pointer to this Page, so it must not be moved once the state is made.
  ContactDetailState& make(ContactSummary contact, std::vector<ContactSummary> linked = {}) {
    ContactDetailInputs in;
    in.contact = std::move(contact);
    in.repository = repository.get();
    in.call = [this](bool video) { calls.push_back(video ? "main video" : "main"); };
    in.call_number = [this](const std::string& n, bool video) { calls.push_back(n + (video ? " video" : "")); };
    in.call_destination = &destination;
    in.groups = {{1, "Family", "g-fam"}};
    in.linked_favorites = std::move(linked);
    in.push_edit = [this](EditContactInputs e, std::function<void(bool)> done) { edits.push_back({std::move(e), done}); };
    in.confirm_deletion = [this](std::function<void(std::optional<bool>)> done) { done(confirm); };
    in.show_message = [this](const QString& m) { messages.push_back(m.toStdString()); };
    in.close = [this] { ++closed; };
    state = std::make_unique<ContactDetailState>(std::move(in));
    return *state;
  }
  // "caption|star" per row.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const auto& r : state->rows()) {
      const auto m = r.toMap();
      out.push_back(m["caption"].toString().toStdString() + "|" + m["star"].toString().toStdString());
    }
    return out;
  }
};

// The identifier is what makes this a merged contact. Its details have id 0, so their row keys are
// built from type, label and value; the last one has type 1 and is no phone number.
ContactSummary merged() {
  ContactSummary c;
  c.first_name = "Paula";
  c.last_name = "Book";
  c.identifier = "remote:web:7";
  c.number = "301";
  c.details = {{0, 0, "301", 0, true, false}, {0, 2, "+1 (302)", 0, false, false}, {0, 4, "p@example.com", 1, false, false}};
  return c;
}

// The linked favorite has "+1302" and the contact "+1 (302)"; both give the key "+1302", so the
// Work row offers to edit while Mobile offers to add.
TEST(ContactDetail, StarsOnlyOnTheNumbersOfAMergedContact) {
  Page p;
  ContactSummary linked;
  linked.id = 20;
  linked.favorite = true;
  linked.details = {{0, 2, "+1302", 0, true, true}};
  auto& s = p.make(merged(), {linked});
  EXPECT_FALSE(s.can_edit());
  EXPECT_FALSE(s.can_delete());
  EXPECT_EQ(p.rows(), (std::vector<std::string>{"Mobile \u00b7 Main|add", "Work|edit", "Email|"}));
  // Both presses go through row keys: row 2 is the e-mail and must record nothing, row 1 records
  // its number as written.
  s.callDetail(s.row_model()->keyAt(2));  // no call for an e-mail
  s.callDetail(s.row_model()->keyAt(1));
  s.callDetail("detail:999");  // no such row
  EXPECT_EQ(p.calls, (std::vector<std::string>{"+1 (302)"}));

  // A transfer pick: no stars, the transfer form, no video.
  CallSession call;
  call.direction = CallDirection::kIncoming;
  call.phase = CallPhase::kRinging;
  p.destination.set(call);
  EXPECT_EQ(s.destination_action(), "Forward call");
  EXPECT_EQ(p.rows(), (std::vector<std::string>{"Mobile \u00b7 Main|", "Work|", "Email|"}));
  s.videoCall();
  // Still the one call recorded before the pick began; the video call was refused.
  EXPECT_EQ(p.calls.size(), 1u);
  call.direction = CallDirection::kOutgoing;
  p.destination.set(call);
  EXPECT_EQ(s.destination_action(), "Transfer call");

  // Favorites, buddies and local contacts get none.
  for (auto change : {+[](ContactSummary& c) { c.favorite = true; }, +[](ContactSummary& c) { c.xmpp_jid = "p@x"; },
                      +[](ContactSummary& c) { c.presence_enabled = true; }, +[](ContactSummary& c) { c.identifier.clear(); }}) {
    // Each change breaks one condition for stars on an otherwise fitting contact. The plus sign
    // turns the lambdas into plain function pointers, which gives the list a single type.
    Page q;
    ContactSummary c = merged();
    change(c);
    q.make(c);
    // A row is "caption|star", so a bar at the end means an empty star.
    for (const auto& r : q.rows()) EXPECT_EQ(r.back(), '|') << r;
  }
}

TEST(ContactDetail, AFavoriteOfOneNumberOfAMergedContact) {
  Page p;
  auto& s = p.make(merged());
  s.favoriteNumber(s.row_model()->keyAt(2));  // an e-mail: nothing
  s.favoriteNumber(s.row_model()->keyAt(1));
  ASSERT_EQ(p.edits.size(), 1u);
  EditContactInputs& e = p.edits[0].first;
  EXPECT_TRUE(e.quick_favorite);
  EXPECT_EQ(e.favorite_source, "device:remote:web:7");
  EXPECT_EQ(e.contact.id, 0);
  ASSERT_EQ(e.contact.details.size(), 1u);
  // The new favorite takes over label 2 and the number as written, and becomes the main number of
  // its own contact.
  EXPECT_EQ(e.contact.details[0], (ContactDetail{0, 2, "+1 (302)", 0, true, false}));

  // The form saves the new favorite with that source; both pages close with true.
  std::vector<bool> form_closed;
  e.close = [&](bool r) { form_closed.push_back(r); };
  EditContactState form(e);
  form.save();
  ASSERT_TRUE(wait_for([&] { return !form_closed.empty(); }));
  const auto calls = p.channel.table().calls();
  Json sent;
  // Keeps the arguments of the last save, should there be several.
  for (const auto& c : calls)
    if (c.call.method == "saveContactFull") sent = Json::parse(*c.call.arguments.get_if<std::string>());
  EXPECT_EQ(sent["favoriteSource"], "device:remote:web:7");
  EXPECT_EQ(sent["favorite"], true);
  EXPECT_EQ(sent["firstName"], "Paula Book");
  // The number it has is marked, not added again.
  ASSERT_EQ(sent["details"].size(), 1u);
  EXPECT_EQ(sent["details"][0]["favorite"], true);
  // Hands the form's result to the page, as the opener would; true closes the page as well.
  p.edits[0].second(form_closed[0]);
  EXPECT_EQ(p.closed, 1);
}

TEST(ContactDetail, EditReadsTheContactAgainAndDeletionAsksFirst) {
  Page p;
  // The store has another first name and a photo for id 7, so the form's contents show whether the
  // contact was read again.
  p.seed(Json::array({{{"id", 7}, {"firstName", "Ann Again"}, {"lastName", ""}, {"groups", ""},
                       {"details", Json::array()}, {"imageHex", "0102"}}}));
  ContactSummary ann;
  ann.id = 7;
  ann.first_name = "Ann";
  ann.number = "201";
  auto& s = p.make(ann);
  EXPECT_TRUE(s.can_edit());
  EXPECT_TRUE(s.can_delete());
  // A number without any details still gives one row, labelled Home.
  EXPECT_EQ(p.rows(), (std::vector<std::string>{"Home \u00b7 Main|"}));
  s.voiceCall();
  s.videoCall();
  EXPECT_EQ(p.calls, (std::vector<std::string>{"main", "main video"}));
  s.edit();
  ASSERT_TRUE(wait_for([&] { return !p.edits.empty(); }));
  EXPECT_FALSE(p.edits[0].first.quick_favorite);
  EXPECT_EQ(p.edits[0].first.contact.first_name, "Ann Again");
  EXPECT_EQ(p.edits[0].first.contact.image_bytes, (Bytes{1, 2}));
  // A form closed without saving leaves the page open.
  p.edits[0].second(false);
  EXPECT_EQ(p.closed, 0);

  p.confirm = false;
  s.deleteContact();
  // The question is answered inside deleteContact, so the refusal has cleared the flag by the time
  // it returns.
  EXPECT_FALSE(s.deleting());
  EXPECT_EQ(p.count("deleteContact"), 0u);
  p.confirm = true;
  s.deleteContact();
  // Closing merely counts here; the state lives on and is used again for the failures below.
  ASSERT_TRUE(wait_for([&] { return p.closed == 1; }));
  EXPECT_EQ(p.count("deleteContact"), 1u);

  // Failures say so and keep the page.
  p.channel.table().set_handler("deleteContact", [](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    r->error("contact_failed", "no");
  });
  p.channel.table().set_handler("uiSnapshot", [](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    r->error("snapshot_failed", "no");
  });
  s.deleteContact();
  // Waiting for the first message before the edit starts fixes the order of the two.
  ASSERT_TRUE(wait_for([&] { return !p.messages.empty(); }));
  s.edit();
  ASSERT_TRUE(wait_for([&] { return p.messages.size() == 2; }));
  EXPECT_EQ(p.messages, (std::vector<std::string>{"Unable to delete contact", "Unable to load contact"}));
  // The one close is from the successful deletion above, and the one edit from the form opened
  // before it.
  EXPECT_EQ(p.closed, 1);
  EXPECT_EQ(p.edits.size(), 1u);
}

// With neither a number nor details there are no rows, and both main call buttons do nothing.
TEST(ContactDetail, WithoutAMainNumberNothingCalls) {
  Page p;
  ContactSummary none;
  none.id = 3;
  none.first_name = "Zed";
  auto& s = p.make(none);
  EXPECT_TRUE(p.rows().empty());
  s.voiceCall();
  s.videoCall();
  EXPECT_TRUE(p.calls.empty());
}

}  // namespace
}  // namespace quillon::ui
