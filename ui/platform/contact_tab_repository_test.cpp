/*
 * Checks the layout's parsing and the repository's passes, including how they end when the
 * operator changes, the portal misbehaves or stop() intervenes. The fixture combines a real
 * preference file, a scripted channel that supplies the operator code and a queue of unanswered
 * policy requests. Tests call refresh(), wait until a request is queued, change something if
 * needed, and then answer it. That makes each interleaving deliberate instead of a matter of
 * timing.
 */
#include "ui/platform/contact_tab_repository.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <optional>

#include "ui/platform/device_contact_names.h"
#include "ui/platform/snapshot_repository.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;
using testing::ScriptedChannel;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// Renders a layout as its ids in order, a minus after each hidden one: "phone- buddies" is a
// hidden phone followed by shown buddies.
std::string arrangement(const ContactTabLayout& layout) {
  std::string out;
  for (const auto& s : layout.sources()) out += (out.empty() ? "" : " ") + s.id + (s.visible ? "" : "-");
  return out;
}

TEST(ContactTabLayout, ReadsOrRefusesLayouts) {
  auto entry = [](const char* id, Json visible = true) { return Json{{"id", id}, {"visible", visible}}; };
  Json nine = Json::array();
  // Nine entries break the size limit and also repeat an id; the expected message shows that the
  // size is checked first.
  for (int i = 0; i < 9; ++i) nine.push_back(entry("phone"));
  struct Case {
    Json value;
    const char* read;  // "" with an error
    const char* error;
  } const kCases[] = {
      {Json::array({{{"id", "portal"}, {"visible", true}, {"label", "  Team  "}}}),
       "portal phone localGroups favorites buddies microsoft google- webService", ""},
      {Json::array({entry("phone", false), entry("buddies", false)}),
       "phone- localGroups- buddies favorites portal microsoft google- webService", ""},
      {Json::array({entry("google"), entry("localGroups", false), entry("webService", false), entry("phone")}),
       "google webService- phone localGroups favorites buddies portal microsoft", ""},
      {nine, "", "Invalid contact tab layout"},
      {Json::object(), "", "Invalid contact tab layout"},
      {Json::array({entry("phone"), entry("phone")}), "", "Invalid contact tab source"},
      {Json::array({entry("fax")}), "", "Invalid contact tab source"},
      {Json::array({entry("phone", "yes")}), "", "Invalid contact tab source"},
      {Json::array({Json{{"id", "phone"}}}), "", "Invalid contact tab source"},
      {Json::array({"phone"}), "", "Invalid contact tab source"},
      {Json::array({{{"id", "portal"}, {"visible", true}, {"label", std::string(41, 'x')}}}), "",
       "Invalid company tab name"},
      {Json::array({{{"id", "portal"}, {"visible", true}, {"label", "a\nb"}}}), "", "Invalid company tab name"},
      {Json::array({{{"id", "portal"}, {"visible", true}, {"label", 3}}}), "", "Invalid company tab name"},
  };
  for (const auto& c : kCases) {
    const auto layout = ContactTabLayout::parse(c.value);
    // An empty error text marks a case that must parse.
    if (*c.error) {
      ASSERT_FALSE(layout.ok()) << c.value.dump();
      EXPECT_EQ(layout.error().message, c.error) << c.value.dump();
      continue;
    }
    ASSERT_TRUE(layout.ok() && layout.value()) << c.value.dump();
    EXPECT_EQ(arrangement(*layout.value()), c.read) << c.value.dump();
  }
  const auto portal_only = ContactTabLayout::parse(kCases[0].value).value();
  EXPECT_EQ(portal_only->label(), "Team");
  // A label of spaces passes the checks and is trimmed to nothing, which equals having no label.
  EXPECT_EQ(ContactTabLayout::parse(Json::array({{{"id", "portal"}, {"visible", true}, {"label", "  "}}}))
                .value()
                ->label(),
            "");
  // Null is a success without a layout, unlike the error cases above.
  const auto none = ContactTabLayout::parse(nullptr);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value());
}

TEST(ContactTabLayout, WritesShowsAndArranges) {
  // Only two sources are given; parsing adds the rest, with localGroups hidden like phone and
  // google hidden by default.
  const auto layout =
      ContactTabLayout::parse(Json::array({{{"id", "portal"}, {"visible", true}, {"label", "Team"}},
                                           {{"id", "phone"}, {"visible", false}}}))
          .value();
  const Json written = layout->toJson();
  EXPECT_EQ(written[0], (Json{{"id", "portal"}, {"visible", true}, {"label", "Team"}}));
  EXPECT_EQ(written[1], (Json{{"id", "phone"}, {"visible", false}}));
  // Reading the written form back must give an equal layout, since that is what the preferences
  // hold between starts.
  EXPECT_EQ(ContactTabLayout::parse(written).value(), layout);
  EXPECT_TRUE(layout->visible("portal"));
  EXPECT_FALSE(layout->visible("localGroups"));
  EXPECT_FALSE(layout->visible("google"));
  EXPECT_FALSE(layout->visible("fax"));

  struct Item {
    std::string source;
    int n;
  };
  const std::vector<Item> items = {{"google", 1}, {"favorites", 2}, {"portal", 3}, {"phone", 4},
                                   {"favorites", 5}, {"fax", 6}};
  std::vector<int> order;
  for (const Item& i : layout->arrange(items, [](const Item& i) { return i.source; })) order.push_back(i.n);
  // Portal comes first in the layout and gives 3; phone is hidden, which drops 4; favorites gives
  // 2 and 5 in their input order. Google is hidden and "fax" is no source, so 1 and 6 are left
  // out.
  EXPECT_EQ(order, (std::vector<int>{3, 2, 5}));
}

// Policy requests collect in asks_ instead of being answered, so a test can act between a request
// and its reply. The operator code takes the real route through provisioning_operator_code and the
// channel.
class ContactTabsTest : public ::testing::Test {
 protected:
  struct Ask {
    std::string code;
    ResultCallback<Json> answer;
  };

  // The store and the snapshots must exist before the repository, which keeps a reference to one
  // and a pointer to the other.
  ContactTabsTest() {
    store_ = std::make_unique<AppPreferenceStore>(dir_.filePath("prefs.json"));
    set_code("op1");
    snapshots_ = std::make_unique<NativeUiSnapshotRepository>(channel_.startup(), names_);
    repo_ = std::make_unique<AppContactTabRepository>(
        [this](const std::string& code, ResultCallback<Json> done) { asks_.push_back({code, std::move(done)}); },
        snapshots_.get(), provisioning_operator_code(channel_.startup()), *store_);
    QObject::connect(repo_.get(), &AppContactTabRepository::changed, [this] { ++notices_; });
  }
  ~ContactTabsTest() override {
    // The repository goes first, while the channel its operator code call refers to is still open.
    repo_.reset();
    channel_.close();
  }

  // An empty code leaves the field out, which the repository reads as no operator. Calling this in
  // mid-pass changes what the next read of the code returns.
  void set_code(const std::string& code) {
    Json context = Json::object();
    if (!code.empty()) context["operatorCode"] = code;
    channel_.table().set_reply("provisioningRefreshContext", MethodReply::success(Value(context.dump())));
  }
  // Saves the text as a JSON string, as the repository does, and waits until the store has
  // confirmed it.
  void store(const std::string& key, const std::string& text) {
    bool done = false;
    store_->set(key, Json(text), [&](bool) { done = true; });
    ASSERT_TRUE(wait_for([&] { return done; }));
  }
  bool asked() { return wait_for([&] { return !asks_.empty(); }); }
  // Hands over the oldest request. Call it after asked() has succeeded, because front() needs a
  // non-empty list.
  Ask take() {
    Ask a = std::move(asks_.front());
    asks_.erase(asks_.begin());
    return a;
  }
  static Json policy(const std::string& provider, Json tabs) { return Json{{"providerId", provider}, {"tabs", tabs}}; }
  // Naming only the portal puts it first and leaves google hidden, which tells this layout from a
  // stored one that shows google.
  static Json portal_first() { return Json::array({{{"id", "portal"}, {"visible", true}}}); }

  QTemporaryDir dir_;
  ScriptedChannel channel_;
  DeviceContactNames names_;
  std::unique_ptr<NativeUiSnapshotRepository> snapshots_;
  std::unique_ptr<AppPreferenceStore> store_;
  std::unique_ptr<AppContactTabRepository> repo_;
  std::vector<Ask> asks_;
  int notices_ = 0;
};

TEST_F(ContactTabsTest, ShowsTheStoredLayoutThenThePortals) {
  store("contacts.portal-tabs.v1.Brevant:op1", R"([{"id":"google","visible":true}])");
  bool finished = false;
  repo_->refresh([&] { finished = true; });
  // The request is queued after the stored layout was applied, so at this point the stored one can
  // be checked on its own.
  ASSERT_TRUE(asked());
  ASSERT_TRUE(repo_->tabs());
  EXPECT_TRUE(repo_->tabs()->visible("google"));  // before the portal answers
  EXPECT_EQ(repo_->operatorKey(), "Brevant:op1");
  Ask ask = take();
  EXPECT_EQ(ask.code, "op1");
  ask.answer(policy("op1", portal_first()));
  ASSERT_TRUE(wait_for([&] { return finished; }));
  ASSERT_TRUE(repo_->tabs());
  EXPECT_EQ(repo_->tabs()->sources().front().id, "portal");
  EXPECT_FALSE(repo_->tabs()->visible("google"));
  const auto stored = store_->get("contacts.portal-tabs.v1.Brevant:op1");
  ASSERT_TRUE(stored && stored->is_string());
  EXPECT_EQ(ContactTabLayout::parse(Json::parse(stored->get<std::string>())).value(), repo_->tabs());
  // One refresh must lead to one request.
  EXPECT_TRUE(asks_.empty());
}

TEST_F(ContactTabsTest, AnOperatorChangeDuringTheRequestRunsAgain) {
  bool finished = false;
  repo_->refresh([&] { finished = true; });
  ASSERT_TRUE(asked());
  // The code changes while op1's request is open, so the second reading of the code differs and
  // the pass starts over for op2.
  set_code("op2");
  take().answer(policy("op1", portal_first()));
  ASSERT_TRUE(asked());
  EXPECT_FALSE(repo_->tabs());  // op1's layout was neither shown nor stored
  EXPECT_FALSE(store_->get("contacts.portal-tabs.v1.Brevant:op1"));
  Ask again = take();
  EXPECT_EQ(again.code, "op2");
  again.answer(policy("op2", nullptr));
  ASSERT_TRUE(wait_for([&] { return finished; }));
  EXPECT_FALSE(repo_->tabs());
  // Having no layout is stored too, as the text "null", and so differs from an operator with no
  // entry.
  EXPECT_EQ(store_->get("contacts.portal-tabs.v1.Brevant:op2"), Json("null"));
}

TEST_F(ContactTabsTest, AMismatchOrInvalidPolicyKeepsTheLayout) {
  store("contacts.portal-tabs.v1.Brevant:op1", portal_first().dump());
  // The three answers name another provider, lack "tabs" and list an unknown source. Each must end
  // the pass without replacing the layout read from the store.
  for (Json answer : {policy("op9", Json::array()), Json{{"providerId", "op1"}},
                      policy("op1", Json::array({{{"id", "fax"}, {"visible", true}}}))}) {
    bool finished = false;
    repo_->refresh([&] { finished = true; });
    ASSERT_TRUE(asked());
    take().answer(answer);
    ASSERT_TRUE(wait_for([&] { return finished; }));
    ASSERT_TRUE(repo_->tabs()) << answer.dump();
    EXPECT_EQ(repo_->tabs()->sources().front().id, "portal") << answer.dump();
  }
  bool finished = false;
  repo_->refresh([&] { finished = true; });
  ASSERT_TRUE(asked());
  // A failed request is treated like the unusable answers: the waiter runs and the layout stays.
  take().answer(AppError::of(AppError::Kind::kTimeout, "late"));
  ASSERT_TRUE(wait_for([&] { return finished; }));
  EXPECT_TRUE(repo_->tabs());
}

TEST_F(ContactTabsTest, NoOperatorMeansNoLayoutAndNoRequest) {
  // Something is stored under the key without a code, so the test shows that it is discarded
  // rather than shown.
  store("contacts.portal-tabs.v1.Brevant:", portal_first().dump());
  set_code("");
  bool finished = false;
  repo_->refresh([&] { finished = true; });
  ASSERT_TRUE(wait_for([&] { return finished; }));
  EXPECT_FALSE(repo_->tabs());
  EXPECT_TRUE(asks_.empty());
}

TEST_F(ContactTabsTest, StoppingAbandonsThePassAndClearRemovesEveryLayout) {
  // Text that is not JSON also serves as a marker: finding it unchanged later proves that the
  // abandoned pass wrote nothing.
  store("contacts.portal-tabs.v1.Brevant:op1", "not json");
  store("contacts.portal-tabs.v1.Brevant:old", "null");
  store("contacts.favorites.v1", "[]");
  bool finished = false;
  repo_->refresh([&] { finished = true; });
  ASSERT_TRUE(asked());
  EXPECT_FALSE(repo_->tabs());  // a stored value that does not decode is ignored
  repo_->stop();
  // Counted after stop(), so a notice sent by the late answer would show as a difference.
  const int before = notices_;
  take().answer(policy("op1", portal_first()));
  // stop() does not drop waiters: the late answer still ends the pass and runs them.
  ASSERT_TRUE(wait_for([&] { return finished; }));
  EXPECT_FALSE(repo_->tabs());
  EXPECT_EQ(notices_, before);
  EXPECT_EQ(store_->get("contacts.portal-tabs.v1.Brevant:op1"), Json("not json"));

  std::optional<Result<Ok>> cleared;
  repo_->clear([&](Result<Ok> r) { cleared.emplace(r); });
  ASSERT_TRUE(wait_for([&] { return cleared.has_value(); }));
  ASSERT_TRUE(cleared->ok());
  // rfind with position 0 returns 0 just when the key begins with the prefix.
  for (const auto& key : store_->keys()) EXPECT_NE(key.rfind("contacts.portal-tabs.v1.", 0), 0u) << key;
  EXPECT_TRUE(store_->get("contacts.favorites.v1"));
  EXPECT_EQ(repo_->operatorKey(), "");
}

TEST_F(ContactTabsTest, StartedItRefreshesOnEverySnapshotUpdateUntilStopped) {
  repo_->start();
  // This request comes from start() itself; no snapshot update has been triggered yet.
  ASSERT_TRUE(asked());
  take().answer(policy("op1", portal_first()));
  ASSERT_TRUE(wait_for([&] { return repo_->tabs().has_value(); }));

  // An update asks again.
  QSignalSpy updates(snapshots_.get(), &NativeUiSnapshotRepository::snapshotUpdated);
  // The spy is connected before the update is triggered, so the signal cannot slip past it.
  snapshots_->invalidate();
  ASSERT_TRUE(updates.wait());
  ASSERT_TRUE(asked());
  // Answering with null removes the layout, a visible change that shows the second pass has run to
  // its end.
  take().answer(policy("op1", nullptr));
  ASSERT_TRUE(wait_for([&] { return !repo_->tabs().has_value(); }));
  EXPECT_TRUE(asks_.empty());

  // Stopped, an update asks nothing: the next pass is the one asked for.
  repo_->stop();
  snapshots_->invalidate();
  ASSERT_TRUE(updates.wait());
  bool finished = false;
  repo_->refresh([&] { finished = true; });
  ASSERT_TRUE(asked());
  take().answer(policy("op1", portal_first()));
  // Waiting for either outcome means that a surplus request left by the update after stop() ends
  // the wait, and the checks below then report it.
  ASSERT_TRUE(wait_for([&] { return finished || !asks_.empty(); }));
  EXPECT_TRUE(finished);
  EXPECT_TRUE(asks_.empty());
  EXPECT_TRUE(repo_->tabs());
}

}  // namespace
}  // namespace quillon::ui
