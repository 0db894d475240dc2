// A contact's SIP switches over a scripted native side.

#include "ui/messaging/sip/sip_contact_options_state.h"

#include <gtest/gtest.h>

#include <mutex>

#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;
using uikit::Value;

// The scripted native side and the switches on top of it. Commands of the contact operation are
// recorded and answered with contact_reply; other operations get the snapshot.
struct Options {
  std::mutex mutex;
  json snapshot;
  std::string contact_reply = "{}";
  std::vector<json> contact_commands;
  std::vector<QString> messages;
  testing::ScriptedChannel channel;
  std::unique_ptr<SipContactOptionsState> state;

  Options(json snap, bool offer, ContactSummary contact) : snapshot(std::move(snap)) {
    channel.table().set_handler("sipSimple", [this](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(mutex);
      const json c = json::parse(call.arguments.as_string());
      if (c["op"] == "contact") {
        contact_commands.push_back(c);
        return r->success(Value(contact_reply));
      }
      r->success(Value(snapshot.dump()));
    });
    ContactPageHost host;
    // Answers each pushed page at once with no result, as if the user had left it without
    // choosing.
    host.push = [](const QString&, const QVariantMap&, std::function<void(QVariant)> done) { done(QVariant()); };
    host.show_message = [this](const QString& t) { messages.push_back(t); };
    state = std::make_unique<SipContactOptionsState>(channel.startup(), host, offer, std::move(contact));
  }
  ~Options() {
    // The state goes before the channel it was built on is closed.
    state.reset();
    channel.close();
  }
  // Returns a copy taken under the lock, so a test can look through it while the handler may still
  // add to the original.
  std::vector<json> commands() {
    std::lock_guard lock(mutex);
    return contact_commands;
  }
};

ContactSummary contact(std::vector<std::string> numbers) {
  ContactSummary c;
  c.id = 12;
  c.first_name = "Ann";
  for (size_t i = 0; i < numbers.size(); ++i) {
    ContactDetail d;
    d.id = static_cast<int64_t>(i + 1);
    d.value = numbers[i];
    c.details.push_back(d);
  }
  return c;
}

// A snapshot with a single contact row; the flags default to SIP and BLF both enabled.
json snapshot(json entry, bool enabled = true, bool blf = true) {
  return {{"enabled", enabled}, {"blfEnabled", blf}, {"contacts", json::array({std::move(entry)})}};
}

// Favorite needs the offer and a row with neither presence nor an xmppJid. BLF needs blfEnabled
// and a favorite without presence, so the xmppJid row loses Favorite but keeps BLF. A disabled
// snapshot and a row with id 13 instead of 12 show nothing.
TEST(SipContactOptions, WhichSwitchesShow) {
  struct Case {
    json snapshot;
    bool offer;
    bool favorite, blf;
  } cases[] = {
      {snapshot({{"id", 12}, {"favorite", 1}, {"blf", 1}}), true, true, true},
      {snapshot({{"id", 12}, {"favorite", 0}}), true, true, false},
      {snapshot({{"id", 12}, {"favorite", 1}}, true, false), false, false, false},
      {snapshot({{"id", 12}, {"presence", 1}, {"favorite", 1}}), true, false, false},
      {snapshot({{"id", 12}, {"xmppJid", "ann@x"}, {"favorite", 1}}), true, false, true},
      {snapshot({{"id", 12}, {"favorite", 1}}, false), true, false, false},
      {snapshot({{"id", 13}, {"favorite", 1}}), true, false, false},
  };
  for (const auto& c : cases) {
    Options o(c.snapshot, c.offer, contact({"+1555"}));
    bool seen = false;
    QObject::connect(o.state.get(), &SipContactOptionsState::changed, [&] { seen = true; });
    // Both switches are hidden until a snapshot arrives, so the cases expecting false would pass
    // too early without this wait.
    ASSERT_TRUE(wait_for([&] { return seen; }));
    EXPECT_EQ(o.state->favoriteVisible(), c.favorite) << c.snapshot.dump();
    EXPECT_EQ(o.state->blfVisible(), c.blf) << c.snapshot.dump();
  }
}

TEST(SipContactOptions, CommandsAndRefusals) {
  Options o(snapshot({{"id", 12}, {"favorite", 0}}), true, contact({"+1 555 0100"}));
  // The contact's only number is taken without a page; push would have answered with nothing, and
  // no command would follow.
  o.state->set("favorite", true);
  ASSERT_TRUE(wait_for([&] { return !o.state->busy(); }));
  o.state->set("favorite", false);
  // Waits for the count as well as for busy.
  ASSERT_TRUE(wait_for([&] { return o.commands().size() == 2 && !o.state->busy(); }));
  {
    std::lock_guard lock(o.mutex);
    // An error field in the reply makes the command fail, and its text is what the user gets to
    // see.
    o.contact_reply = R"({"error":"BLF is only available for favorites"})";
  }
  o.state->set("dialog", true);
  ASSERT_TRUE(wait_for([&] { return o.commands().size() == 3 && !o.state->busy(); }));
  const auto sent = o.commands();
  EXPECT_EQ(sent[0], (json{{"op", "contact"}, {"contactId", 12}, {"feature", "favorite"}, {"enabled", true},
                           {"favoriteNumber", "+1 555 0100"}}));
  // Turning Favorite off carries no number.
  EXPECT_EQ(sent[1], (json{{"op", "contact"}, {"contactId", 12}, {"feature", "favorite"}, {"enabled", false}}));
  EXPECT_EQ(sent[2]["feature"], "dialog");
  ASSERT_EQ(o.messages.size(), 1u);
  EXPECT_EQ(o.messages[0], "BLF is only available for favorites");
}

// A contact without numbers ends the change with a message, sends no command and leaves the
// switches usable again.
TEST(SipContactOptions, NoNumberSendsNothing) {
  Options o(snapshot({{"id", 12}, {"favorite", 0}}), true, contact({}));
  o.state->set("favorite", true);
  ASSERT_TRUE(wait_for([&] { return !o.state->busy(); }));
  EXPECT_TRUE(o.commands().empty());
  ASSERT_EQ(o.messages.size(), 1u);
  EXPECT_EQ(o.messages[0], "Add a phone number before enabling Favorite");
}

}  // namespace
}  // namespace quillon::ui
