// The SIP messaging service over a scripted native side.

#include "ui/messaging/sip_simple_service.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;
using uikit::Value;

// Answers each command by its op (and profileId): a JSON text, or a native
// error when the text starts with "!". With hold_snapshots the per-account
// snapshots are answered only once `hold_snapshots` of them have arrived.
struct Native {
  std::mutex mutex;
  std::map<std::string, std::string> replies;
  std::vector<std::string> sent;
  size_t hold_snapshots = 0;
  std::vector<std::pair<std::string, std::unique_ptr<uikit::MethodResult>>> held;
  testing::ScriptedChannel channel;
  SipSimpleService service{channel.startup()};

  Native() {
    channel.table().set_handler("sipSimple", [this](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(mutex);
      const std::string text = call.arguments.as_string();
      sent.push_back(text);
      const json c = json::parse(text);
      std::string key = c.value("op", "");
      if (c.contains("profileId")) key += ":" + c["profileId"].dump();
      const std::string reply = replies.count(key) ? replies[key] : "{}";
      if (hold_snapshots && c.contains("profileId")) {
        held.emplace_back(reply, std::move(r));
        if (held.size() < hold_snapshots) return;
        for (auto& [text, result] : held) answer(text, *result);
        held.clear();
        return;
      }
      answer(reply, *r);
    });
  }
  ~Native() { channel.close(); }
  static void answer(const std::string& reply, uikit::MethodResult& r) {
    if (reply.rfind("!", 0) == 0) return r.success(Value(json{{"error", reply.substr(1)}}.dump()));
    if (reply == "null") return r.success(Value());
    r.success(Value(reply));
  }
  void reply(const std::string& key, std::string text) {
    std::lock_guard lock(mutex);
    replies[key] = std::move(text);
  }
  std::vector<std::string> commands() {
    std::lock_guard lock(mutex);
    return sent;
  }
  Result<json> run(const std::function<void(SipSimpleService::Reply)>& op) {
    std::optional<Result<json>> out;
    op([&](Result<json> r) { out = std::move(r); });
    EXPECT_TRUE(wait_for([&] { return out.has_value(); }));
    return out ? *out : Result<json>(AppError::of(AppError::Kind::kOther, "no reply"));
  }
  Result<json> merged() {
    return run([this](auto done) { service.messagingSnapshot(std::move(done)); });
  }
};

TEST(SipSimpleService, MergedSnapshotWithoutAccountsSendsNoSnapshot) {
  Native native;
  native.reply("messagingAccounts", R"({"accounts":[]})");
  const auto r = native.merged();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), json::parse(R"({"enabled":false,"accounts":[],"errors":[],"presenceEnabled":false,
    "smsEnabled":false,"profileId":null,"presenceState":null,"contacts":[],"conversations":[]})"));
  EXPECT_EQ(native.commands(), std::vector<std::string>{R"({"op":"messagingAccounts"})"});
}

TEST(SipSimpleService, MergedSnapshotWithoutAccountsKeyIsThePlainSnapshot) {
  Native native;
  native.reply("messagingAccounts", "{}");
  native.reply("snapshot", R"({"enabled":true,"presenceState":"Away","contacts":[{"id":4}]})");
  const auto r = native.merged();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), json::parse(R"({"enabled":true,"presenceState":"Away","contacts":[{"id":4}]})"));
  EXPECT_EQ(native.commands(), (std::vector<std::string>{R"({"op":"messagingAccounts"})", R"({"op":"snapshot"})"}));
}

TEST(SipSimpleService, MergesAccountsAndReportsOneFailingAccountByLabel) {
  Native native;
  native.hold_snapshots = 2;  // both asked before either answers
  native.reply("messagingAccounts", R"({"accounts":[
    {"profileId":3,"name":"","username":" 1001 ","presenceEnabled":true},
    {"profileId":7,"name":" Office ","smsEnabled":true}]})");
  native.reply("snapshot:3", R"({"presenceEnabled":true,"presenceState":"Busy",
    "contacts":[{"id":1,"presence":1,"messagePeer":"sip:bob@x","lineLabel":"old"},5,{"id":2,"presence":0,"messagePeer":"sip:eve@x"}],
    "conversations":[{"peer":"sip:bob@x"},{"peer":null,"uri":"sip:bob@x"},{"peer":"sip:bob@x","provider":1},
                     {"peer":"sip:eve@x"}]})");
  native.reply("snapshot:7", "!X");
  const auto r = native.merged();
  ASSERT_TRUE(r.ok());
  const json& m = r.value();
  EXPECT_EQ(m["enabled"], true);
  EXPECT_EQ(m["presenceEnabled"], true);
  EXPECT_EQ(m["smsEnabled"], true);
  EXPECT_EQ(m["profileId"], 3);
  EXPECT_EQ(m["presenceState"], "Busy");
  EXPECT_EQ(m["errors"], json::parse(R"(["Office: X"])"));
  ASSERT_EQ(m["contacts"].size(), 2u);
  EXPECT_EQ(m["contacts"][0], json::parse(R"({"id":1,"presence":1,"messagePeer":"sip:bob@x","profileId":3,
    "accountName":"","lineLabel":"1001","presenceAvailable":true})"));
  ASSERT_EQ(m["conversations"].size(), 4u);
  // A present buddy's peer (or the uri without a peer) is IM; the provider's
  // conversation never is; without a buddy, presence without SMS decides.
  const bool im[] = {true, true, false, true};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(m["conversations"][i]["im"], im[i]) << i;
    EXPECT_EQ(m["conversations"][i]["lineCount"], 2);
    EXPECT_EQ(m["conversations"][i]["lineLabel"], "1001");
  }
  const auto sent = native.commands();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1], R"({"op":"snapshot","profileId":3})");
  EXPECT_EQ(sent[2], R"({"op":"snapshot","profileId":7})");
}

TEST(SipSimpleService, ImFollowsSmsWhenNoBuddyMatches) {
  Native native;
  native.reply("messagingAccounts", R"({"accounts":[{"profileId":1,"name":"a"}]})");
  native.reply("snapshot:1", R"({"presenceEnabled":true,"smsEnabled":true,"conversations":[{"peer":"sip:z@x"}]})");
  const auto r = native.merged();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value()["conversations"][0]["im"], false);
  EXPECT_EQ(r.value()["conversations"][0]["lineCount"], 1);
}

TEST(SipSimpleService, FailingAccountListFailsTheMergedSnapshot) {
  Native native;
  native.reply("messagingAccounts", "!Messaging is off");
  const auto r = native.merged();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "sip_simple");
  EXPECT_EQ(r.error().message, "Messaging is off");
}

TEST(SipSimpleService, RepliesAndTheirErrors) {
  struct Case {
    const char* reply;
    bool ok;
    const char* result_or_message;
  } cases[] = {
      {R"({"error":5,"a":1})", true, R"({"error":5,"a":1})"},  // a numeric error is data
      {"null", true, "{}"},
      {R"({"error":"No such message"})", false, "No such message"},
      {"[1]", false, "The reply is not a JSON object."},
      {"\"text\"", false, "The reply is not a JSON object."},
  };
  for (const auto& c : cases) {
    Native native;
    native.reply("deleteMessage", c.reply);
    const auto r = native.run([&](auto done) { native.service.command({{"op", "deleteMessage"}}, std::move(done)); });
    ASSERT_EQ(r.ok(), c.ok) << c.reply;
    if (c.ok) {
      EXPECT_EQ(r.value(), json::parse(c.result_or_message));
    } else {
      EXPECT_EQ(r.error().message, c.result_or_message);
      EXPECT_EQ(r.error().kind == AppError::Kind::kPlatform, r.error().code == "sip_simple");
    }
  }
}

TEST(SipSimpleService, RowsKeepOnlyMaps) {
  EXPECT_TRUE(SipSimpleService::rows(json(4)).empty());
  EXPECT_TRUE(SipSimpleService::rows(json::parse("[1,2]")).empty());
  EXPECT_EQ(SipSimpleService::rows(json::parse(R"([{"a":1},3,{"b":2}])")),
            (std::vector<json>{json{{"a", 1}}, json{{"b", 2}}}));
}

TEST(SipSimpleService, AccountLabel) {
  struct Case {
    const char* row;
    const char* label;
  } cases[] = {
      {R"({"name":" Office ","username":"1001"})", "Office"},
      {R"({"name":"  ","username":" 1001 "})", "1001"},
      {R"({"username":"1002"})", "1002"},
      {R"({"name":""})", ""},
      {"{}", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SipSimpleService::accountLabel(json::parse(c.row)), c.label) << c.row;
}

TEST(SipSimpleService, SelectedSmsAccount) {
  struct Case {
    const char* accounts;
    const char* snapshot;
    std::optional<int> profile;
  } cases[] = {
      {R"({"selectedProfileId":7,"accounts":[{"profileId":3,"smsEnabled":true},{"profileId":7,"smsEnabled":true}]})", "{}", 7},
      {R"({"selectedProfileId":null,"accounts":[{"profileId":3,"smsEnabled":true}]})", R"({"profileId":3})", std::nullopt},
      {R"({"accounts":[{"profileId":3,"smsEnabled":true}]})", R"({"profileId":3})", 3},
      {R"({"selectedProfileId":3,"accounts":[{"profileId":3,"smsEnabled":false}]})", "{}", std::nullopt},
  };
  for (const auto& c : cases) {
    Native native;
    native.reply("messagingAccounts", c.accounts);
    native.reply("snapshot", c.snapshot);
    std::optional<Result<std::optional<json>>> out;
    native.service.selectedSmsAccount([&](Result<std::optional<json>> r) { out = std::move(r); });
    ASSERT_TRUE(wait_for([&] { return out.has_value(); }));
    ASSERT_TRUE(out->ok());
    ASSERT_EQ(out->value().has_value(), c.profile.has_value()) << c.accounts;
    if (c.profile) EXPECT_EQ((*out->value())["profileId"], *c.profile);
  }
}

TEST(SipSimpleService, InterceptorAnswersInPlaceOfTheNativeSide) {
  Native native;
  native.reply("send", R"({"id":1})");
  SipSimpleService::setInterceptor([](uikit::UiChannel&, const json& c, auto done) {
    if (c["op"] == "send") return done(std::optional<json>(json{{"id", 9}}));
    if (c["op"] == "messages") return done(AppError::platform("byo_messaging", "carrier down"));
    done(std::optional<json>());
  });
  const auto sent = native.run([&](auto done) { native.service.command({{"op", "send"}}, std::move(done)); });
  const auto refused = native.run([&](auto done) { native.service.command({{"op", "messages"}}, std::move(done)); });
  const auto passed = native.run([&](auto done) { native.service.command({{"op", "attention"}}, std::move(done)); });
  SipSimpleService::setInterceptor(nullptr);
  ASSERT_TRUE(sent.ok());
  EXPECT_EQ(sent.value()["id"], 9);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "byo_messaging");
  EXPECT_TRUE(passed.ok());
  EXPECT_EQ(native.commands(), std::vector<std::string>{R"({"op":"attention"})"});
}

TEST(SipSimpleService, StreamRefreshesForItsListenersOnly) {
  SipSimpleService::setRefreshInterval(std::chrono::milliseconds(50));
  Native native;
  native.reply("snapshot", R"({"enabled":true})");
  std::vector<json> a, b;
  auto first = native.service.listen([&](const json& s) { a.push_back(s); });
  // The first listener refreshes at once; the snapshot arrives later.
  EXPECT_TRUE(a.empty());
  ASSERT_TRUE(wait_for([&] { return !native.commands().empty(); }));
  auto second = native.service.listen([&](const json& s) { b.push_back(s); });
  ASSERT_TRUE(wait_for([&] { return a.size() >= 3 && b.size() >= 2; }));
  EXPECT_EQ(a[0], json::parse(R"({"enabled":true})"));
  first.reset();
  second.reset();
  const size_t sent = native.commands().size();
  // With no listener left no tick follows: a later refresh is the next command.
  native.reply("snapshot", "!gone");
  native.service.refresh();
  ASSERT_TRUE(wait_for([&] { return native.commands().size() == sent + 1; }));
  std::vector<json> c;
  auto third = native.service.listen([&](const json& s) { c.push_back(s); });
  ASSERT_TRUE(wait_for([&] { return !c.empty(); }));
  EXPECT_EQ(c[0], json::object());  // a failure publishes an empty snapshot
  third.reset();
  SipSimpleService::setRefreshInterval(std::chrono::milliseconds(2000));
}

TEST(SipSimpleService, RefreshIsSingleFlightAndMissingHandlerPublishesEmpty) {
  Native native;
  native.channel.table().remove("sipSimple");
  std::vector<json> got;
  auto listener = native.service.listen([&](const json& s) { got.push_back(s); });
  native.service.refresh();  // dropped: the listener's refresh is running
  ASSERT_TRUE(wait_for([&] { return !got.empty(); }));
  bool done = false;
  native.service.refresh([&] { done = true; });
  ASSERT_TRUE(wait_for([&] { return done && got.size() == 2; }));
  EXPECT_EQ(native.channel.table().count("sipSimple"), 2u);
  EXPECT_EQ(got[0], json::object());
  listener.reset();
}

}  // namespace
}  // namespace quillon::ui
