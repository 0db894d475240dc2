/*
 * Runs the dialog state against a fake portal that answers from scripted routes and keeps the
 * requests it got. start() builds the portal, the client and a draft, the test may then adjust the
 * draft, and open() creates the state and loads it. Answers arrive later, so the tests wait for a
 * flag or counter before they check the draft, the callbacks and the recorded requests.
 */
#include "ui/calls/screens/call_outcome_dialog_state.h"

#include <gtest/gtest.h>

#include "ui/testing/fake_hosted_portal.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// The default list mixes two active options with an inactive one and a bare string, so o1 and o3
// are what the dialog should offer.
json options_answer(const json& options = json::array({{{"id", "o1"}, {"label", "Sale"}, {"active", true}},
                                                       {{"id", "o2"}, {"label", "Old"}, {"active", false}},
                                                       "not an object",
                                                       {{"id", "o3"}, {"label", "Callback"}, {"active", true}}})) {
  return {{"promptEnabled", true}, {"enabled", true}, {"options", options}};
}

// Members are destroyed in reverse order, so dialog_ goes before the client it points to, and the
// client before the portal.
class CallOutcomeDialogTest : public ::testing::Test {
 protected:
  void start(const json& routes, const std::string& cdr = "a/b c", int version = 2) {
    // The old dialog holds a plain pointer to client_, which is replaced below, so it has to go
    // first.
    dialog_.reset();
    portal_ = std::make_unique<testing::FakeHostedPortal>();
    ASSERT_TRUE(portal_->start(routes));
    channel_.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
    HostedApiClient::Options options;
    options.tls = portal_->tls();
    client_ = std::make_unique<HostedApiClient>([](ProfilesCallback done) { done(std::vector<HostedProfile>()); },
                                                channel_.startup(), options);
    draft_ = std::make_shared<CallOutcomeDraft>();
    draft_->profile = {1, true, "ext-7", "100", "Ann", portal_->base_url(), false, 4};
    // The default id holds a slash and a space, so the path shows whether it was encoded.
    draft_->call = {{"cdrId", cdr}, {"callee", "201"}};
    // A version of 0 leaves the call without a "review" entry.
    if (version) draft_->call["review"] = {{"version", version}};
  }
  void open() {
    CallOutcomeDialogInputs inputs;
    inputs.draft = draft_;
    inputs.client = client_.get();
    // The counters tell a dialog that merely ended from one that ended after a save.
    inputs.on_done = [this] { ++done_; };
    inputs.on_saved = [this] { ++saved_; };
    dialog_ = std::make_unique<CallOutcomeDialogState>(std::move(inputs));
    dialog_->load();
  }
  std::vector<json> requests(const std::string& method) const {
    std::vector<json> out;
    for (const auto& r : portal_->requests()) {
      if (r["method"] == method) out.push_back(r);
    }
    return out;
  }

  testing::ScriptedChannel channel_;
  std::unique_ptr<testing::FakeHostedPortal> portal_;
  std::unique_ptr<HostedApiClient> client_;
  CallOutcomeDraftPtr draft_;
  std::unique_ptr<CallOutcomeDialogState> dialog_;
  int done_ = 0, saved_ = 0;
};

TEST_F(CallOutcomeDialogTest, OffersActiveOptionsAndSavesTheDraftUnderTheEncodedRecord) {
  start({{"GET /call-outcomes/options", {{"json", options_answer()}}}});
  draft_->outcomeId = "o2";  // chosen earlier, no longer offered
  open();
  EXPECT_TRUE(dialog_->loading());
  EXPECT_EQ(dialog_->heading(), QString::fromUtf8("Ann (100) \u2192 201"));
  ASSERT_TRUE(wait_for([&] { return dialog_->loaded(); }));
  ASSERT_EQ(dialog_->loadedOptions()->size(), 2u);
  // Callback moves up to index 1 because the inactive option and the string between are dropped.
  EXPECT_EQ((*dialog_->loadedOptions())[1].label, "Callback");
  EXPECT_FALSE(draft_->outcomeId);
  // Spaces only, with no disposition, is nothing to save.
  dialog_->setNote("   ");
  EXPECT_FALSE(dialog_->canSave());
  // save() tests the content itself, so calling it past a disabled button sends nothing either.
  dialog_->save();
  EXPECT_TRUE(requests("PUT").empty());
  // The outer spaces are there to show that the note is sent as typed, not trimmed.
  dialog_->setNote("  call back ");
  EXPECT_TRUE(dialog_->canSave());
  dialog_->save();
  // The flag is set before the request goes out, so it can be checked without waiting.
  EXPECT_TRUE(dialog_->saving());
  EXPECT_FALSE(dialog_->canSave());
  ASSERT_TRUE(wait_for([&] { return done_ == 1; }));
  EXPECT_EQ(saved_, 1);
  const auto puts = requests("PUT");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0]["path"], "/call-outcomes/a%2Fb%20c");
  EXPECT_EQ(puts[0]["headers"]["x-bv-member-token"], "tok-1");
  // A note without a disposition is sent with a null outcomeId. The version is the 2 that start()
  // put into the review.
  EXPECT_EQ(json::parse(puts[0]["body"].get<std::string>()),
            (json{{"outcomeId", nullptr}, {"evidence", "agent_observation"}, {"note", "  call back "}, {"version", 2}}));
}

TEST_F(CallOutcomeDialogTest, AnswersThatAreNoListShowTheLoadErrorAndRetryLoadsAgain) {
  // Three ways to miss the list: options is an object, the feature is not enabled, and the body
  // itself is an array.
  for (const json& answer : {json{{"promptEnabled", true}, {"enabled", true}, {"options", {{"id", "o1"}}}},
                             json{{"promptEnabled", true}, {"enabled", false}, {"options", json::array()}},
                             json::array()}) {
    SCOPED_TRACE(answer.dump());
    done_ = 0;
    // The first request gets the bad answer and the second a good one, so the retry can succeed.
    start({{"GET /call-outcomes/options", {{"sequence", {{{"json", answer}}, {{"json", options_answer()}}}}}}});
    open();
    ASSERT_TRUE(wait_for([&] { return !dialog_->error().isEmpty(); }));
    EXPECT_EQ(dialog_->error(), kOutcomeLoadError);
    EXPECT_FALSE(dialog_->loaded());
    EXPECT_TRUE(dialog_->canRetry());
    // With "x" there is content to save, so the missing options are what keeps canSave() false.
    dialog_->setNote("x");
    EXPECT_FALSE(dialog_->canSave());  // nothing loaded
    dialog_->load();
    ASSERT_TRUE(wait_for([&] { return dialog_->loaded(); }));
    EXPECT_TRUE(dialog_->error().isEmpty());
    // Neither the load error nor the retry ends the dialog.
    EXPECT_EQ(done_, 0);
    dialog_.reset();
  }
}

TEST_F(CallOutcomeDialogTest, PromptSwitchedOffEndsTheDialog) {
  // "enabled" is true here to show that promptEnabled alone decides whether the dialog ends.
  start({{"GET /call-outcomes/options", {{"json", {{"promptEnabled", false}, {"enabled", true}}}}}});
  open();
  ASSERT_TRUE(wait_for([&] { return done_ == 1; }));
  EXPECT_EQ(saved_, 0);
}

TEST_F(CallOutcomeDialogTest, AFailedSaveChecksTheRecordForANewerReview) {
  struct Case {
    json record;
    bool stale;
  };
  // The draft is at version 2: a record at 3 makes it stale, one at 2 does not, and an array holds
  // no review to compare.
  for (const auto& c : {Case{{{"review", {{"version", 3}}}}, true}, Case{{{"review", {{"version", 2}}}}, false},
                        Case{json::array(), false}}) {
    SCOPED_TRACE(c.record.dump());
    start({{"GET /call-outcomes/options", {{"json", options_answer()}}},
           {"PUT /call-outcomes/r1", {{"status", 409}, {"body", "conflict"}}},
           {"GET /call-outcomes/r1", {{"json", c.record}}}},
          "r1");
    draft_->outcomeId = "o1";
    open();
    ASSERT_TRUE(wait_for([&] { return dialog_->loaded(); }));
    dialog_->save();
    // saving() falls when the record has been read back, not when the PUT fails, so stale() is
    // settled by now.
    ASSERT_TRUE(wait_for([&] { return !dialog_->saving(); }));
    EXPECT_EQ(dialog_->stale(), c.stale);
    EXPECT_EQ(dialog_->error(), c.stale ? kOutcomeStaleError : kOutcomeUnconfirmedError);
    EXPECT_EQ(done_, 0);
    EXPECT_EQ(saved_, 0);
    // Counts the option loads alone, since reading the record back is a GET as well.
    const auto loads = [&] {
      size_t n = 0;
      for (const auto& r : requests("GET")) n += r["path"] == "/call-outcomes/options";
      return n;
    };
    if (c.stale) {
      // A stale draft is not offered for another try, so the options are not loaded again and
      // further edits and saves are refused.
      EXPECT_EQ(loads(), 1u);
      EXPECT_FALSE(dialog_->editable());
      dialog_->selectOutcome("o3");
      EXPECT_EQ(draft_->outcomeId, std::optional<std::string>("o1"));
      dialog_->save();
      EXPECT_EQ(requests("PUT").size(), 1u);
    } else {
      ASSERT_TRUE(wait_for([&] { return dialog_->loaded(); }));  // loaded again
      EXPECT_EQ(loads(), 2u);
      EXPECT_EQ(draft_->outcomeId, std::optional<std::string>("o1"));  // still offered: kept
      // The reload succeeded, yet the message about the save must outlast it.
      EXPECT_EQ(dialog_->error(), kOutcomeUnconfirmedError);
      EXPECT_TRUE(dialog_->canSave());
    }
    // Skipping works for a stale draft too, which leaves the user a way out.
    dialog_->skip();
    EXPECT_EQ(done_, 1);
    dialog_.reset();
    // start() does not touch the counters, so the next case needs them cleared here.
    done_ = 0;
  }
}

}  // namespace
}  // namespace quillon::ui
