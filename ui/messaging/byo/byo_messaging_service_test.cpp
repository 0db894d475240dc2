/*
 * Runs ByoMessagingService against a scripted native runtime and a local fake HTTPS service, and
 * checks what it asks of each and in what order. The script answers `sipSimple` commands by their
 * op while the fake serves routes keyed by method and path; both keep a record that the tests
 * compare with exact lists. Time for caches and retries comes from the fixture's clock_, which
 * moves only when a test adds to it. A test that needs HTTP starts the fake before it makes the
 * service, because the service takes its API base and trust from the running fake. The first three
 * tests need none of this and call the static and free functions directly.
 */
#include "ui/messaging/byo/byo_messaging_service.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <mutex>
#include <regex>

#include "ui/messaging/model/sip_attachment_message.h"
#include "ui/messaging/sip_simple_service.h"
#include "ui/testing/fake_web_messaging.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::FakeWebMessaging;
using testing::ScriptedChannel;
using testing::wait_for;
using uikit::Value;

const std::string kMailbox = "0f8fad5b-d9cb-469f-a165-70867728950e";
// The length matters: a provider configuration with this 43-character token is accepted for
// routing, while the intercept test cuts it to 42 characters and expects the incomplete-setup
// sentence.
const std::string kToken = std::string(43, 'a');

// The native runtime's `sipSimple` commands: answered by op from a script
// (host thread), every command kept in order.
struct Native {
  ScriptedChannel channel;
  // Guards sent and script, which the handler uses on the host thread while the test reads or
  // replaces them from its own.
  std::mutex mutex;
  std::vector<json> sent;
  std::function<json(const json&)> script = [](const json&) { return json::object(); };

  Native() {
    channel.table().set_handler("sipSimple", [this](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
      json reply;
      {
        // The script runs with this lock held, so state a script captures by reference can be
        // changed by a test that takes the same mutex. For the same reason a script must not call
        // set, ops or commands: std::mutex is not recursive and the handler would block on itself.
        std::lock_guard lock(mutex);
        const json command = json::parse(call.arguments.as_string());
        sent.push_back(command);
        reply = script(command);
      }
      // Answered after the lock is released, so whatever the reply sets off can take the mutex
      // again.
      r->success(Value(reply.dump()));
    });
  }
  // The handler holds a pointer to this object. Members are destroyed in reverse order, so script,
  // sent and mutex would go before channel; closing here happens while they all still exist.
  ~Native() { channel.close(); }
  // May be called between two passes of one test to change the answers; sent is kept, so later
  // checks still see the commands of the earlier script.
  void set(std::function<json(const json&)> s) {
    std::lock_guard lock(mutex);
    script = std::move(s);
  }
  // Returns a copy made under the lock, so a test can compare it while further commands arrive. A
  // command without an op shows up as an empty string instead of throwing.
  std::vector<std::string> ops() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& c : sent) out.push_back(c.value("op", ""));
    return out;
  }
  std::vector<json> commands() {
    std::lock_guard lock(mutex);
    return sent;
  }
};

// Common ground of the service tests: the native script, the fake service, the clock and two ready
// configurations. Tests hold the service in a local variable, so it is destroyed before these
// members, which its channel, trust and clock come from.
class ByoServiceTest : public ::testing::Test {
 protected:
  // The assertion returns from this helper only; a test whose fake did not start is marked failed
  // but runs on.
  void start_fake(const json& routes) { ASSERT_TRUE(fake_.start(routes)); }

  // Takes the options by value and overwrites tls and now whatever the caller set; limits, refresh
  // interval and lifecycle pass through. Without a started fake the port is zero and the default
  // API base stays, which suits tests that expect no HTTP.
  std::unique_ptr<ByoMessagingService> make(ByoMessagingService::Options options = {}) {
    options.tls = fake_.tls();
    // Read through the fixture at each call, so adding 59 seconds to clock_ ages caches of a
    // service that already exists. The stall test leaves clock_ untouched and still expects its
    // limits to expire, so those must not be measured with this clock.
    options.now = [this] { return clock_; };
    if (fake_.port()) options.api_base = base() + "/api/v1/byo-messaging";
    return std::make_unique<ByoMessagingService>(native_.channel.startup(), options);
  }
  std::string base() const { return fake_.base_url(); }
  // An account of the messaging API: it has no mode, so paths are appended to apiurl and keep
  // their /messages part.
  json provider() const {
    return {{"provider", "telnyx"}, {"apiurl", base() + "/api/v1/byo-messaging"}, {"token", kToken},
            {"mailboxid", kMailbox}};
  }
  // A web service account. The slash at the end of fetchurl is deliberate: the inbox must still be
  // asked for as /svc?after=0, without a doubled or leftover slash.
  json web() const {
    return {{"provider", "custom"}, {"mode", "webservice"}, {"fetchurl", base() + "/svc/"}, {"reporturl", base() + "/rep"},
            {"token", "tok"}, {"mailboxid", kMailbox}, {"apiurl", ""}};
  }

  // Turns the callback form of request into a plain return value. When no answer comes in time the
  // expectation fails and an empty AppError is returned, so the caller does not read an empty
  // optional.
  Result<json> run(ByoMessagingService& s, const json& configuration, const std::string& method,
                   const std::string& path, std::optional<nlohmann::ordered_json> body = std::nullopt) {
    std::optional<Result<json>> result;
    s.request(configuration, method, path, std::move(body), [&](Result<json> r) { result.emplace(std::move(r)); });
    EXPECT_TRUE(wait_for([&] { return result.has_value(); }));
    return result ? *result : Result<json>(AppError{});
  }
  // Gives success a text of its own, so a comparison with an expected error sentence fails
  // readably when the request unexpectedly worked.
  static std::string message(const Result<json>& r) { return r.ok() ? "(success)" : r.error().message; }
  // Three outcomes in one number: 0 for success, the HTTP status when the error's details carry
  // one, and -1 for a failure without a status. A 404 gives 404, while a connection that broke
  // gives -1.
  static int64_t status(const Result<json>& r) {
    if (r.ok()) return 0;
    const auto* map = r.error().details.get_if<uikit::ValueMap>();
    const Value* value = map ? map->find("status") : nullptr;
    if (!value || !value->get_if<int64_t>()) return -1;
    return *value->get_if<int64_t>();
  }

  Native native_;
  FakeWebMessaging fake_;
  std::chrono::steady_clock::time_point clock_ = std::chrono::steady_clock::time_point(std::chrono::hours(1));
};

TEST(ByoEndpoint, MapsEachPathOfBothModes) {
  const json web = {{"mode", "webservice"}, {"fetchurl", "https://w.example/base/"}, {"reporturl", "https://r.example/rep"}};
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  struct Case {
    json configuration;
    std::string path;
    std::string expected;  // or the error text
  } const kCases[] = {
      {web, "/messages?after=12", "https://w.example/base?after=12"},
      {web, "/messages", "https://w.example/base"},
      {web, "/messages/" + id, "https://w.example/base/" + id},
      {web, "/attachments/" + id, "https://w.example/base/attachments/" + id},
      {web, "/capabilities", "https://w.example/base/capabilities"},
      {web, "/devices", "https://r.example/rep"},
      {web, "/status", kByoUnsupportedOperation},
      {web, "/enroll", kByoUnsupportedOperation},
      {web, "/messages?after=", kByoUnsupportedOperation},
      {web, "/attachments/../x", kByoUnsupportedOperation},
      {{{"mode", "webservice"}, {"fetchurl", "http://w.example/"}}, "/messages", kByoBadWebAddress},
      {{{"mode", "webservice"}, {"fetchurl", "https://u:p@w.example/"}}, "/messages", kByoBadWebAddress},
      {{{"mode", "webservice"}, {"fetchurl", "https://w.example/?q=1"}}, "/messages", kByoBadWebAddress},
      {{{"apiurl", "https://a.example/api/v1/byo-messaging/"}}, "/status", "https://a.example/api/v1/byo-messaging/status"},
      {{{"apiurl", "https://a.example/api/v1/byo-messaging"}}, "/enroll", "https://a.example/api/v1/byo-messaging/enroll"},
      {{{"apiurl", "https://a.example/api/v1/byo-messaging?x=1"}}, "/status", kByoBadApiAddress},
      {{{"apiurl", "https://u@a.example/api/v1/byo-messaging"}}, "/status", kByoBadApiAddress},
      {{{"apiurl", "http://a.example/api/v1/byo-messaging"}}, "/status", kByoBadApiAddress},
      {{{"apiurl", "https://a.example/api/v2/messaging"}}, "/status", kByoBadApiAddress},
      {json::object(), "/status", kByoBadApiAddress},
  };
  for (const auto& c : kCases) {
    const auto url = ByoMessagingService::endpoint(c.configuration, c.path);
    EXPECT_EQ(url.ok() ? url.value() : url.error().message, c.expected) << c.configuration.dump() << " " << c.path;
  }
}

TEST(ByoAuthorization, BuildsBearerAndBasicAndRefusesTheRest) {
  struct Case {
    json configuration;
    std::string expected;
  } const kCases[] = {
      {{{"token", "abc"}}, "Bearer abc"},
      {{{"authmode", "bearer"}, {"token", std::string(4096, 'x')}}, "Bearer " + std::string(4096, 'x')},
      {{{"token", std::string(4097, 'x')}}, kByoBadToken},
      {{{"token", "a b"}}, kByoBadToken},
      {{{"token", ""}}, kByoBadToken},
      {json::object(), kByoBadToken},
      {{{"authmode", "digest"}, {"token", "abc"}}, kByoBadToken},
      {{{"authmode", "basic"}, {"authusername", "al"}, {"authpassword", "pw"}}, "Basic YWw6cHc="},
      {{{"authmode", "basic"}, {"authusername", "a:l"}, {"authpassword", "pw"}}, kByoBadBasic},
      {{{"authmode", "basic"}, {"authusername", "al"}, {"authpassword", std::string(4097, 'p')}}, kByoBadBasic},
      {{{"authmode", "basic"}, {"authusername", "al"}, {"authpassword", "p\nw"}}, kByoBadBasic},
      {{{"authmode", "basic"}, {"authusername", ""}, {"authpassword", "pw"}}, kByoBadBasic},
  };
  // The bounds are inclusive: 4096 characters pass and 4097 do not. "al" and "pw" are joined as
  // al:pw and encoded to YWw6cHc=; a user name with a colon is refused because the first colon is
  // what separates it from the password.
  for (const auto& c : kCases) {
    const auto value = webMessagingAuthorization(c.configuration);
    // The configuration is cut to 80 characters so that a failure on a 4096-character token does
    // not flood the output.
    EXPECT_EQ(value.ok() ? value.value() : value.error().message, c.expected) << c.configuration.dump().substr(0, 80);
  }
}

TEST(ByoRecipient, AcceptsInternationalNumbersOnly) {
  // The scheme, the host, the spaces, the brackets and the hyphens go, and what remains must be a
  // plus sign and digits.
  EXPECT_EQ(ByoMessagingService::recipient(" sip:+1 (555) 010-0199@host ").value(), "+15550100199");
  EXPECT_EQ(ByoMessagingService::recipient("+44.20.7946.0958").value(), "+442079460958");
  // One reason each: no plus sign, a zero after the plus, 5 digits, 16 digits where international
  // numbers end at 15, a name instead of a number, and nothing at all.
  for (const char* bad : {"0015550100199", "+0123456789", "+12345", "+1234567890123456", "sip:alice@host", ""}) {
    const auto r = ByoMessagingService::recipient(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().message, kByoBadRecipient);
  }
  // The fixed 4 and the class [89ab] are the version and variant digits of a random UUID, so the
  // pattern checks more than the shape.
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::string a = ByoMessagingService::newId(), b = ByoMessagingService::newId();
  EXPECT_TRUE(std::regex_match(a, v4)) << a;
  EXPECT_NE(a, b);
}

TEST_F(ByoServiceTest, RequestSendsTheHeadersAndReadsEachReplyAsTheServiceMeantIt) {
  // The frame around the x characters, {"a":""}, takes 8 bytes. The limit route is therefore
  // exactly 4194304 bytes, 4 MiB, and must be read, while the over route is one byte longer and
  // must fail.
  start_fake({
      {"POST /api/v1/byo-messaging/status", {{"json", {{"messages", json::array()}}}}},
      {"GET /api/v1/byo-messaging/redirect", {{"status", 302}, {"headers", {{"location", "https://example.invalid/"}}}}},
      {"GET /api/v1/byo-messaging/gone", {{"status", 404}, {"json", {{"error", "gone"}}}}},
      {"GET /api/v1/byo-messaging/html", {{"status", 500}, {"body", "<html>down</html>"}, {"content_type", "text/html"}}},
      {"GET /api/v1/byo-messaging/limit", {{"body", "{\"a\":\"" + std::string(4194304 - 8, 'x') + "\"}"}}},
      {"GET /api/v1/byo-messaging/over", {{"body", "{\"a\":\"" + std::string(4194304 - 7, 'x') + "\"}"}}},
      {"GET /api/v1/byo-messaging/list", {{"json", json::array({1})}}},
      {"GET /api/v1/byo-messaging/latin1", {{"body_hex", "7b2261223a22c328227d"}}},
      {"GET /api/v1/byo-messaging/cut", {{"body", "{\"a\":\"bcdefgh\"}"}, {"drop_after", 5}}},
      {"GET /svc/capabilities", {{"json", {{"mms", true}}}}},
      {"POST /svc/attachments", {{"status", 415}, {"body", "no"}}},
  });
  auto s = make();
  // An ordered body on purpose: "ids" stands before "a" and must arrive so, where plain json would
  // sort the keys. The comparison with the raw body text below depends on it.
  const auto posted = run(*s, provider(), "POST", "/status", nlohmann::ordered_json{{"ids", {"b"}}, {"a", 1}});
  ASSERT_TRUE(posted.ok()) << message(posted);
  EXPECT_EQ(posted.value(), json({{"messages", json::array()}}));
  ASSERT_TRUE(run(*s, web(), "GET", "/capabilities").ok());
  // Without the token key a web service request goes out with no authorization header at all. That
  // differs from a token that is present but malformed, which stops the request.
  json no_auth = web();
  no_auth.erase("token");
  ASSERT_TRUE(run(*s, no_auth, "GET", "/capabilities").ok());

  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer " + kToken);
  EXPECT_EQ(requests[0]["headers"]["content-type"], "application/json; charset=utf-8");
  EXPECT_EQ(requests[0]["body"], R"({"ids":["b"],"a":1})");
  EXPECT_EQ(requests[1]["path"], "/svc/capabilities");
  EXPECT_EQ(requests[1]["headers"]["authorization"], "Bearer tok");
  EXPECT_FALSE(requests[2]["headers"].contains("authorization"));

  // The redirect is not followed: it comes back as a failure with its own status, and as the reply
  // has no error text the general sentence is used.
  const auto redirect = run(*s, provider(), "GET", "/redirect");
  EXPECT_EQ(status(redirect), 302);
  EXPECT_EQ(message(redirect), kByoRequestFailed);
  // An "error" text in a JSON reply reaches the user as it stands; the HTML page served with
  // status 500 does not and gives the general sentence.
  EXPECT_EQ(message(run(*s, provider(), "GET", "/gone")), "gone");
  EXPECT_EQ(status(run(*s, provider(), "GET", "/gone")), 404);
  EXPECT_EQ(message(run(*s, provider(), "GET", "/html")), kByoRequestFailed);
  const auto limit = run(*s, provider(), "GET", "/limit");
  ASSERT_TRUE(limit.ok()) << message(limit);
  EXPECT_EQ(limit.value()["a"].get<std::string>().size(), 4194304u - 8);
  // These replies break while the body is read or parsed: too long, valid JSON but an array, not
  // readable as JSON text, and cut after 5 bytes. They count as connection failures and so carry
  // no status.
  for (const char* path : {"/over", "/list", "/latin1", "/cut"}) {
    const auto failed = run(*s, provider(), "GET", path);
    EXPECT_EQ(message(failed), kByoConnectFailed) << path;
    EXPECT_EQ(status(failed), -1) << path;
  }
  // Status 415 gets an error kind of its own, so a refused file type can be told from other
  // failures even though the reply body is not JSON.
  const auto refused = run(*s, web(), "POST", "/attachments", nlohmann::ordered_json{{"name", "a.exe"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, AppError::Kind::kAttachmentType);
  // A bad address or bad credentials never reach the wire.
  json bad = web();
  // A space makes the token unusable. The caller sees the connect sentence and not the one about
  // the token, since request reports such early failures in the same way as a lost connection.
  bad["token"] = "a b";
  EXPECT_EQ(message(run(*s, bad, "GET", "/capabilities")), kByoConnectFailed);
  EXPECT_EQ(message(run(*s, web(), "GET", "/status")), kByoConnectFailed);
  // 3 requests checked above, 1 redirect, 2 for gone, 1 html, 1 limit, 4 unreadable bodies and 1
  // attachment make 13; the last two calls add none.
  EXPECT_EQ(fake_.requests().size(), 13u);
}

TEST_F(ByoServiceTest, AStallAtOpenHeadOrChunkGivesTheConnectSentence) {
  start_fake({
      {"GET /api/v1/byo-messaging/head", {{"delay_ms", 5000}}},
      {"GET /api/v1/byo-messaging/chunk", {{"body", "{\"a\":\"bcdefgh\"}"}, {"chunk_stall_ms", 5000}}},
  });
  ByoMessagingService::Options options;
  // 300 ms against stalls of 5000 ms: each limit expires long before the fake would go on, so an
  // answer can only come from the limit.
  options.open_limit = options.head_limit = options.chunk_limit = std::chrono::milliseconds(300);
  auto s = make(options);
  EXPECT_EQ(message(run(*s, provider(), "GET", "/head")), kByoConnectFailed);
  EXPECT_EQ(message(run(*s, provider(), "GET", "/chunk")), kByoConnectFailed);
  auto fresh = make(options);  // a new connection, which must wait for the handshake
  // Switched on only now; earlier it would have held up the first two requests at the handshake,
  // before they reached the head and the body they are meant to test.
  fake_.stall_open(true);
  EXPECT_EQ(message(run(*fresh, provider(), "GET", "/head")), kByoConnectFailed);
}

TEST_F(ByoServiceTest, EnrolsOncePerMinuteWithoutAuthorizationAndSyncsWhenAccepted) {
  start_fake({{"POST /api/v1/byo-messaging/enroll", {{"json", {{"configuration", {{"mailboxid", kMailbox}}}}}}}});
  // Only the first entry can be enrolled: the second has a text for its profileId and the third is
  // no object, and both are skipped without stopping the rest. The byoFetchConfig answer names
  // another mailbox than the enrolled one, and the sync that follows asks for nothing more, so the
  // fake counts enrolments alone.
  native_.set([](const json& c) -> json {
    const std::string op = c["op"];
    if (op == "byoEnrollmentAccounts") {
      return {{"accounts",
               {{{"profileId", 3}, {"password", "s3cret"}, {"username", "u"}, {"domain", "d"}, {"authUser", "au"},
                 {"providerId", 9}},
                {{"profileId", "x"}},
                "junk"}}};
    }
    if (op == "byoEnroll") return {{"enrolled", true}};
    if (op == "byoFetchConfig") return {{"mailboxid", "other"}};
    return json::object();
  });
  auto s = make();
  bool done = false;
  s->enrollAccounts([&] { done = true; });
  ASSERT_TRUE(wait_for([&] { return done; }));
  auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The fields go out in this fixed order whatever order the account had, and profileId stays on
  // this side.
  EXPECT_EQ(requests[0]["body"], R"({"providerId":9,"username":"u","domain":"d","authUser":"au","password":"s3cret"})");
  EXPECT_FALSE(requests[0]["headers"].contains("authorization"));
  EXPECT_EQ(native_.ops(), (std::vector<std::string>{"byoEnrollmentAccounts", "byoEnroll", "byoFetchConfig"}));
  EXPECT_EQ(native_.commands()[1]["configuration"], json({{"mailboxid", kMailbox}}));

  // The steps add up: the first call comes 59 s after the enrolment and the second 60 s after it.
  // The call that was held back does not restart the minute, or the second would be held back too.
  for (auto step : {std::chrono::seconds(59), std::chrono::seconds(1)}) {
    clock_ += step;
    done = false;
    s->enrollAccounts([&] { done = true; });
    ASSERT_TRUE(wait_for([&] { return done; }));
  }
  EXPECT_EQ(fake_.requests().size(), 2u);  // not at 59 s, again at 60 s
}

TEST_F(ByoServiceTest, CapabilityChecksAreSharedAndCachedForAMinute) {
  // The delay of 200 ms keeps the first check open while the second caller asks, so both must be
  // answered by one request.
  start_fake({{"GET /svc/capabilities", {{"delay_ms", 200}, {"json", {{"mms", true}, {"mmsVersion", 1}}}}}});
  auto s = make();
  int answers = 0;
  bool all = true;
  auto ask = [&] { s->webMmsEnabled(web(), [&](bool enabled) { ++answers, all = all && enabled; }); };
  ask();
  ask();
  ASSERT_TRUE(wait_for([&] { return answers == 2; }));
  clock_ += std::chrono::seconds(59);
  ask();
  ASSERT_TRUE(wait_for([&] { return answers == 3; }));
  EXPECT_EQ(fake_.requests().size(), 1u);
  // Now 60 s after the check, which is no longer fresh: the cached answer serves up to but not
  // including a full minute.
  clock_ += std::chrono::seconds(1);
  ask();
  ASSERT_TRUE(wait_for([&] { return answers == 4; }));
  EXPECT_EQ(fake_.requests().size(), 2u);
  EXPECT_TRUE(all);
}

TEST_F(ByoServiceTest, StartTwiceMakesOneTimerAndAccountsKeepTheUsableOnes) {
  // Profile 1 is the one to keep. Profile 2 is dropped for its provider, profile 3 for its missing
  // apiurl, and the bare 7 because it is no object; none of them makes the whole list fail.
  native_.set([](const json& c) -> json {
    if (c["op"] == "byoMessagingAccounts") {
      return {{"accounts",
               {{{"profileId", 1}, {"configuration", {{"provider", "aa"}, {"token", "t"}, {"mailboxid", "m"}, {"apiurl", "u"}}}},
                {{"profileId", 2}, {"configuration", {{"provider", "other"}, {"token", "t"}, {"mailboxid", "m"}, {"apiurl", "u"}}}},
                {{"profileId", 3}, {"configuration", {{"provider", "aa"}, {"token", "t"}, {"mailboxid", "m"}}}},
                7}}};
    }
    return json::object();
  });
  ByoMessagingService::Options options;
  // An hour, so that no repeated tick falls into the test.
  options.refresh_interval = std::chrono::hours(1);
  auto s = make(options);
  s->start();
  s->start();
  EXPECT_TRUE(s->running());
  // Counts the timers owned by the service, so a second start that made another one would show
  // here even though running() looks the same.
  EXPECT_EQ(s->findChildren<QTimer*>().size(), 1);
  s->stop();
  EXPECT_FALSE(s->running());
  s->start();
  EXPECT_TRUE(s->running());
  std::optional<Result<std::vector<json>>> listed;
  s->accounts([&](Result<std::vector<json>> r) { listed.emplace(std::move(r)); });
  ASSERT_TRUE(wait_for([&] { return listed.has_value(); }));
  ASSERT_TRUE(listed->ok());
  ASSERT_EQ(listed->value().size(), 1u);
  EXPECT_EQ(listed->value()[0]["profileId"], 1);
}

TEST_F(ByoServiceTest, TheBackgroundOnlyChecksTheAccountAndTheForegroundSyncs) {
  start_fake({{"GET /api/v1/byo-messaging/messages?after=0", {{"json", {{"next", 0}}}}}});
  const json account = {{"profileId", 5}, {"configuration", provider()}};
  native_.set([account](const json& c) -> json {
    const std::string op = c["op"];
    if (op == "byoMessagingAccounts") return {{"accounts", {account}}};
    if (op == "byoFetchConfig") return {{"mailboxid", kMailbox}};
    return json::object();
  });
  // Declared before the service and so destroyed after it; the options hold only a plain pointer
  // to it.
  AppLifecycleSource lifecycle(false);
  lifecycle.set_state(AppLifecycle::kPaused);
  ByoMessagingService::Options options;
  options.lifecycle = &lifecycle;
  auto s = make(options);
  bool done = false;
  // The callback runs before refresh returns, which is why done is checked without waiting.
  s->refresh(true, [&] { done = true; });
  EXPECT_TRUE(done);  // in the background a timer tick does nothing
  EXPECT_TRUE(native_.ops().empty());
  done = false;
  // Without message synchronisation the background is no obstacle: the account is listed and its
  // configuration fetched, but no HTTP request follows.
  s->refresh(false, [&] { done = true; });
  ASSERT_TRUE(wait_for([&] { return done; }));
  EXPECT_EQ(native_.ops(), (std::vector<std::string>{"byoMessagingAccounts", "byoFetchConfig"}));
  lifecycle.set_state(AppLifecycle::kResumed);
  done = false;
  // The script gives no cursor, which reads as 0, and the page answers next 0. That is not ahead
  // of the cursor, so the inbox ends after one request.
  s->refresh(true, [&] { done = true; });
  ASSERT_TRUE(wait_for([&] { return done; }));
  EXPECT_EQ(fake_.requests().size(), 1u);  // the inbox page
}

// One pass: the inbox (two pages), the outbox (a rejection and a submit),
// then the pending states, as ops and requests in order.
TEST_F(ByoServiceTest, OnePassRunsInboxOutboxAndStatusInOrder) {
  start_fake({
      {"GET /api/v1/byo-messaging/messages?after=4", {{"json", {{"messages", {{{"id", "m1"}}}}, {"next", "6"}, {"more", true}}}}},
      {"GET /api/v1/byo-messaging/messages?after=6", {{"json", {{"messages", json::array()}, {"next", 6}}}}},
      {"POST /api/v1/byo-messaging/messages",
       {{"sequence", {{{"status", 413}, {"json", {{"error", "too big"}}}}, {{"json", {{"message", {{"id", "s2"}}}}}}}}}},
      {"POST /api/v1/byo-messaging/status", {{"json", {{"messages", {{{"id", "p1"}}}}}}}},
  });
  // byoCursor has two uses, told apart by "through": without it the stored cursor is asked for,
  // with it the new one is saved. Page one moves from 4 to 6 and saves it; page two answers 6
  // again and is not saved.
  native_.set([](const json& c) -> json {
    const std::string op = c["op"];
    if (op == "byoFetchConfig") return {{"mailboxid", kMailbox}};
    if (op == "byoCursor") return c.contains("through") ? json::object() : json{{"cursor", "4"}};
    if (op == "byoOutbox") return {{"messages", {{{"clientId", "c1"}, {"to", "+1"}}, {{"clientId", "c2"}, {"to", "+2"}}}}};
    if (op == "byoPending") return {{"ids", {"p1"}}};
    return json::object();
  });
  auto s = make();
  std::optional<Status> result;
  s->sync({{"profileId", 5}, {"configuration", provider()}}, [&](Status r) { result.emplace(r); });
  // Passes are exclusive for each profile: the second call is answered at once, before sync
  // returns, and leaves no commands of its own in the list below.
  bool second = false;
  s->sync({{"profileId", 5}, {"configuration", provider()}}, [&](Status) { second = true; });
  EXPECT_TRUE(second);  // the pass already running: nothing more
  ASSERT_TRUE(wait_for([&] { return result.has_value(); }));
  ASSERT_TRUE(result->ok()) << result->error().message;
  // A message is stored before the cursor moves past it; the other way round, an interruption
  // between the two would lose it. The configuration is fetched again before each outbox entry,
  // and the 413 turns the first entry into a byoReject while the second still goes out.
  EXPECT_EQ(native_.ops(), (std::vector<std::string>{"byoFetchConfig", "byoCursor", "byoSyncMessage", "byoCursor",
                                                     "byoOutbox", "byoFetchConfig", "byoReject", "byoFetchConfig", "byoSyncMessage",
                                                     "byoPending", "byoSyncMessage"}));
  // The indices follow the list above: 3 saves the cursor, 6 is the rejection and 8 stores the
  // submitted message.
  const auto commands = native_.commands();
  EXPECT_EQ(commands[3]["through"], "6");
  EXPECT_EQ(commands[6]["reason"], "too big");
  EXPECT_EQ(commands[6]["clientId"], "c1");
  EXPECT_EQ(commands[8]["message"], json({{"id", "s2"}}));
  EXPECT_EQ(commands[0]["byoMailboxId"], kMailbox);
  std::vector<std::string> paths;
  for (const auto& r : fake_.requests()) paths.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
  EXPECT_EQ(paths, (std::vector<std::string>{"GET /api/v1/byo-messaging/messages?after=4",
                                             "GET /api/v1/byo-messaging/messages?after=6",
                                             "POST /api/v1/byo-messaging/messages", "POST /api/v1/byo-messaging/messages",
                                             "POST /api/v1/byo-messaging/status"}));
}

TEST_F(ByoServiceTest, ABackwardCursorIsReportedAfterTheOutboxAndA500KeepsTheEntry) {
  // The stored cursor is 7 and the page answers 5. The bad cursor is held back while the outbox
  // runs, and then the outbox's own failure takes its place.
  start_fake({
      {"GET /api/v1/byo-messaging/messages?after=7", {{"json", {{"next", 5}}}}},
      {"POST /api/v1/byo-messaging/messages", {{"status", 500}, {"json", {{"error", "later"}}}}},
  });
  native_.set([](const json& c) -> json {
    const std::string op = c["op"];
    if (op == "byoFetchConfig") return {{"mailboxid", kMailbox}};
    if (op == "byoCursor") return {{"cursor", 7}};
    if (op == "byoOutbox") return {{"messages", {{{"clientId", "c1"}, {"to", "+1"}}}}};
    return json::object();
  });
  auto s = make();
  std::optional<Status> result;
  s->sync({{"profileId", 5}, {"configuration", provider()}}, [&](Status r) { result.emplace(r); });
  ASSERT_TRUE(wait_for([&] { return result.has_value(); }));
  ASSERT_FALSE(result->ok());
  EXPECT_EQ(result->error().message, "later");  // the outbox failure ends the pass
  // No byoReject: the entry stays for the next pass.
  EXPECT_EQ(native_.ops(), (std::vector<std::string>{"byoFetchConfig", "byoCursor", "byoOutbox", "byoFetchConfig"}));

  // The same script without outbox entries, so nothing hides the cursor failure this time.
  native_.set([](const json& c) -> json {
    const std::string op = c["op"];
    if (op == "byoFetchConfig") return {{"mailboxid", kMailbox}};
    if (op == "byoCursor") return {{"cursor", 7}};
    return json::object();
  });
  // Needed before the second pass: with the old result in place the wait below would end at once
  // and check the first pass again.
  result.reset();
  s->sync({{"profileId", 5}, {"configuration", provider()}}, [&](Status r) { result.emplace(r); });
  ASSERT_TRUE(wait_for([&] { return result.has_value(); }));
  ASSERT_FALSE(result->ok());
  EXPECT_EQ(result->error().message, kByoBadCursor);
  EXPECT_EQ(native_.ops().back(), "byoPending");  // the outbox ran before the failure was reported
}

TEST_F(ByoServiceTest, TenPagesAtMostAndARefusedMessageIsSkippedButReported) {
  json routes = json::object();
  // Eleven pages that each promise more, so that only the service's own limit of ten can end the
  // pass.
  for (int page = 0; page < 11; ++page) {
    json messages = json::array();
    if (page == 0) messages = {{{"id", "bad"}}, {{"id", "good"}}};
    routes["GET /api/v1/byo-messaging/messages?after=" + std::to_string(page)] = {
        {"json", {{"messages", messages}, {"next", std::to_string(page + 1)}, {"more", true}}}};
  }
  routes["GET /api/v1/byo-messaging/messages?after=20"] = {{"json", {{"next", "abc"}}}};
  start_fake(routes);
  int64_t cursor = 0;
  native_.set([&cursor](const json& c) -> json {
    const std::string op = c["op"];
    if (op == "byoFetchConfig") return {{"mailboxid", kMailbox}};
    if (op == "byoCursor") return {{"cursor", std::to_string(cursor)}};
    if (op == "byoSyncMessage" && c["message"]["id"] == "bad") return {{"error", "Invalid provider message"}};
    return json::object();
  });
  auto s = make();
  std::optional<Status> result;
  s->sync({{"profileId", 5}, {"configuration", provider()}}, [&](Status r) { result.emplace(r); });
  ASSERT_TRUE(wait_for([&] { return result.has_value(); }));
  ASSERT_FALSE(result->ok());
  // The first page's refusal is remembered and reported at the end, yet the cursor still moves
  // past it. Page 0 saves "1" like any other, so the refused message is not fetched again in the
  // next pass.
  EXPECT_EQ(result->error().message, "Invalid provider message");
  std::vector<std::string> stored, throughs;
  for (const auto& c : native_.commands()) {
    if (c["op"] == "byoSyncMessage") stored.push_back(c["message"]["id"]);
    if (c["op"] == "byoCursor" && c.contains("through")) throughs.push_back(c["through"]);
  }
  EXPECT_EQ(stored, (std::vector<std::string>{"bad", "good"}));  // the page went on past the refused one
  ASSERT_EQ(throughs.size(), 10u);
  EXPECT_EQ(throughs.back(), "10");
  EXPECT_EQ(fake_.requests().size(), 10u);  // the eleventh page waits for the next pass

  {
    // The script reads cursor under this mutex on the host thread, so the change must be made
    // under it too.
    std::lock_guard lock(native_.mutex);
    cursor = 20;
  }
  result.reset();
  s->sync({{"profileId", 5}, {"configuration", provider()}}, [&](Status r) { result.emplace(r); });
  ASSERT_TRUE(wait_for([&] { return result.has_value(); }));
  ASSERT_FALSE(result->ok());
  EXPECT_EQ(result->error().message, kByoBadCursor);
}

// The inbox cursor is any whole number from the cursor on, given as a
// number or as its decimal text; anything else is held as a bad cursor.
TEST_F(ByoServiceTest, TheNextCursorIsAWholeNumberNotBehindTheStoredOne) {
  // The highest cursor allowed is 9223372036854775807, the largest signed 64-bit number; one more
  // is refused as text and as a number. 12.0 is refused although it is whole, since it is a
  // floating-point value, and so is "12 " for its trailing space.
  struct Case {
    json next;  // null: missing
    std::string through;  // stored; empty: nothing stored
    bool bad;
  } const kCases[] = {
      {"abc", "", true},
      {"", "", true},
      {nullptr, "", true},
      {"-1", "", true},
      {12.0, "", true},
      {"12 ", "", true},
      {"9223372036854775808", "", true},
      {json(uint64_t{9223372036854775808u}), "", true},
      {"007", "", false},  // the cursor itself: the inbox is done
      {8, "8", false},
      {"9223372036854775807", "9223372036854775807", false},
  };
  // Every case asks for the same address, so the replies are served one after another in table
  // order. This holds only while each case makes exactly one request; a second one would shift all
  // later rows.
  json replies = json::array();
  for (const auto& c : kCases) replies.push_back({{"json", c.next.is_null() ? json::object() : json{{"next", c.next}}}});
  start_fake({{"GET /api/v1/byo-messaging/messages?after=7", {{"sequence", replies}}}});
  native_.set([](const json& c) -> json {
    const std::string op = c["op"];
    if (op == "byoFetchConfig") return {{"mailboxid", kMailbox}};
    if (op == "byoCursor") return {{"cursor", 7}};
    return json::object();
  });
  auto s = make();
  for (const auto& c : kCases) {
    // The record of commands grows over all cases; only those after this mark belong to the
    // current pass. The script answers cursor 7 each time, so a saved 8 does not affect the next
    // row.
    const size_t before = native_.commands().size();
    std::optional<Status> result;
    s->sync({{"profileId", 5}, {"configuration", provider()}}, [&](Status r) { result.emplace(r); });
    ASSERT_TRUE(wait_for([&] { return result.has_value(); })) << c.next.dump();
    EXPECT_EQ(result->ok() ? std::string() : result->error().message, c.bad ? kByoBadCursor : "") << c.next.dump();
    std::string through;
    const auto commands = native_.commands();
    for (size_t i = before; i < commands.size(); ++i) {
      if (commands[i]["op"] == "byoCursor" && commands[i].contains("through")) through = commands[i]["through"];
    }
    EXPECT_EQ(through, c.through) << c.next.dump();
  }
}

// In web service mode the outbox carries only MMS, each checked against the
// account before it goes and against the submission after.
TEST_F(ByoServiceTest, WebServiceOutboxChecksTheAccountAndTheSubmittedMessage) {
  start_fake({
      {"GET /svc/capabilities", {{"json", {{"mms", true}, {"mmsVersion", 1}}}}},
      {"GET /svc?after=0", {{"json", {{"next", 0}}}}},
      {"POST /svc", {{"json", {{"message", {{"client_id", "c2"}, {"direction", "outbound"}, {"peer", "+3"}}}}}}},
  });
  // Counts the configuration checks: the first two answers give the expected mailbox and later
  // ones whatever mailbox_after_first holds.
  int fetches = 0;
  std::string mailbox_after_first = kMailbox;
  native_.set([&](const json& c) -> json {
    const std::string op = c["op"];
    if (op == "byoFetchConfig") return {{"mailboxid", fetches++ < 2 ? kMailbox : mailbox_after_first}};
    if (op == "byoOutbox") {
      return {{"messages",
               {{{"clientId", "c1"}, {"to", "+1"}, {"attachments", json::array()}},
                {{"clientId", "c2"}, {"to", "+2"}, {"attachments", {{{"id", "a"}}}}},
                {{"clientId", "c3"}, {"to", "+3"}, {"attachments", {{{"id", "b"}}}}}}}};
    }
    return json::object();
  });
  auto s = make();
  auto pass = [&] {
    std::optional<Status> result;
    s->sync({{"profileId", 5}, {"configuration", web()}}, [&](Status r) { result.emplace(r); });
    EXPECT_TRUE(wait_for([&] { return result.has_value(); }));
    return result->ok() ? std::string("(ok)") : result->error().message;
  };
  // c1 is text: never submitted; c2 comes back with another peer.
  EXPECT_EQ(pass(), kByoBadSubmission);
  for (const auto& c : native_.commands()) {
    EXPECT_NE(c["op"], "byoSyncMessage");
    if (c.contains("webConfiguration")) EXPECT_EQ(c["webConfiguration"], web());
  }
  std::vector<std::string> paths;
  for (const auto& r : fake_.requests()) paths.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
  EXPECT_EQ(paths, (std::vector<std::string>{"GET /svc?after=0", "GET /svc/capabilities", "POST /svc"}));
  EXPECT_EQ(json::parse(fake_.requests()[2]["body"].get<std::string>())["clientId"], "c2");

  // The mailbox changes after the pass's first check: nothing is submitted.
  {
    std::lock_guard lock(native_.mutex);
    // From 1, the check that opens the pass still gets the right mailbox and the next one gets
    // "changed". The pass then ends quietly, as an account that changed in between is no error.
    fetches = 1;
    mailbox_after_first = "changed";
  }
  EXPECT_EQ(pass(), "(ok)");
  EXPECT_EQ(fake_.requests().size(), 4u);  // only the inbox page
}

TEST_F(ByoServiceTest, InterceptRoutesOnlyBringYourOwnCommands) {
  start_fake({});
  json transport = json::object();
  native_.set([&transport](const json& c) -> json {
    const std::string op = c["op"];
    if (op == "messageTransport") return transport;
    if (op == "byoQueue") return {{"id", 77}};
    if (op == "byoFetchConfig") return {{"discarded", true}};
    return json::object();
  });
  auto s = make();
  auto route = [&](const json& command) {
    std::optional<Result<std::optional<json>>> result;
    s->intercept(command, [&](Result<std::optional<json>> r) { result.emplace(std::move(r)); });
    EXPECT_TRUE(wait_for([&] { return result.has_value(); }));
    return *result;
  };
  // Puts a text in place of success, so a command that was routed by mistake fails the comparison
  // with a clear message.
  auto failure = [&](const json& command) {
    auto r = route(command);
    return r.ok() ? std::string("(routed)") : r.error().message;
  };

  EXPECT_FALSE(route({{"op", "send"}, {"sms", false}}).value().has_value());
  EXPECT_FALSE(route({{"op", "markRead"}}).value().has_value());
  EXPECT_TRUE(native_.ops().empty());  // never asked for the transport
  // A send without the "sms" key does ask for the transport, unlike one with it set to false. The
  // empty transport then means that the account is none of this service's, and the native runtime
  // keeps the command.
  EXPECT_FALSE(route({{"op", "send"}, {"uri", "sip:+15550100199@h"}, {"text", "hi"}}).value().has_value());

  {
    std::lock_guard lock(native_.mutex);
    json configuration = provider();
    configuration["token"] = std::string(42, 'a');
    transport = {{"profileId", 5}, {"configuration", configuration}};
  }
  EXPECT_EQ(failure({{"op", "send"}, {"uri", "+15550100199"}, {"text", "hi"}}), kByoIncomplete);
  {
    std::lock_guard lock(native_.mutex);
    transport = {{"profileId", 5}, {"configuration", provider()}};
  }
  // 1601 characters are one too many; the accepted send below has exactly 1600. Spaces alone count
  // as no text when there is no attachment.
  EXPECT_EQ(failure({{"op", "send"}, {"uri", "+15550100199"}, {"text", std::string(1601, 'x')}}), kByoBadText);
  EXPECT_EQ(failure({{"op", "send"}, {"uri", "+15550100199"}, {"text", "   "}}), kByoBadText);
  EXPECT_EQ(failure({{"op", "send"}, {"uri", "0015550100199"}, {"text", "hi"}}), kByoBadRecipient);
  const auto queued = route({{"op", "send"}, {"uri", "sip:+1 555 010 0199@h"}, {"text", std::string(1600, 'x')}});
  ASSERT_TRUE(queued.ok());
  EXPECT_EQ(*queued.value(), json({{"queued", true}, {"id", 77}}));
  json queue;
  for (const auto& c : native_.commands()) {
    if (c["op"] == "byoQueue") queue = c;
  }
  EXPECT_EQ(queue["uri"], "+15550100199");
  EXPECT_EQ(queue["byoMailboxId"], kMailbox);
  // A UUID in text form: 32 digits and 4 hyphens.
  EXPECT_EQ(queue["clientId"].get<std::string>().size(), 36u);

  {
    std::lock_guard lock(native_.mutex);
    transport = {{"profileId", 5}, {"configuration", nullptr}, {"enrollmentRequired", true}};
  }
  EXPECT_EQ(failure({{"op", "attachmentConfig"}}), kByoEnrollmentPending);
  // The enrolment is started alongside the refusal and not before it, so its first command may
  // arrive after the reply and has to be waited for.
  EXPECT_TRUE(wait_for([&] {
    const auto ops = native_.ops();
    return std::find(ops.begin(), ops.end(), "byoEnrollmentAccounts") != ops.end();
  }));
  // Even with enrolment pending, a command that is none of this service's goes on to the native
  // runtime.
  EXPECT_FALSE(route({{"op", "snapshot"}}).value().has_value());
}

// An MMS send names files the service already holds for this mailbox; the
// queued text is the envelope's caption and each file a media item.
TEST_F(ByoServiceTest, AnMmsSendQueuesOnlyFilesOfThisMailbox) {
  start_fake({});
  native_.set([this](const json& c) -> json {
    const std::string op = c["op"];
    if (op == "messageTransport") return {{"profileId", 5}, {"configuration", provider()}};
    if (op == "byoQueue") return {{"id", 78}};
    if (op == "byoFetchConfig") return {{"discarded", true}};
    return json::object();
  });
  auto s = make();
  const std::string media = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  // The locator names the mailbox and then the file. Only the last part goes into the queue; the
  // middle one must match the account's mailbox.
  const std::string here = "byo-mms:" + kMailbox + ":" + media;
  const auto envelope = [](const std::string& caption, std::vector<SipAttachment> files) {
    return SipAttachmentMessage{caption, std::move(files), false}.encode();
  };
  struct Case {
    const char* what;
    json content_type;
    std::string text;
    std::string error;  // empty: queued
  } const kCases[] = {
      {"a path for a name, spaces for a caption", kFileTransferContentType,
       envelope("   ", {SipAttachment::make(here, "image/jpeg", 1234, "../../x.jpg")}), ""},
      {"another content type", "image/jpeg", "{}", kByoBadAttachment},
      {"not an envelope", kFileTransferContentType, "photo", kByoBadAttachment},
      {"a name of 300 characters", kFileTransferContentType,
       envelope("", {SipAttachment::make(here, "image/jpeg", 5, std::string(300, 'n') + ".jpg")}), kByoBadAttachment},
      {"an encrypted locator", kFileTransferContentType,
       envelope("", {SipAttachment::make(here, "image/jpeg", 5, "e.jpg", std::string(64, 'a'),
                                         "sha256:" + std::string(64, 'b'))}),
       kByoBadAttachment},
      {"another mailbox", kFileTransferContentType,
       envelope("", {SipAttachment::make("byo-mms:11111111-2222-4333-8444-555555555555:" + media, "image/jpeg", 5,
                                         "o.jpg")}),
       kByoForeignAttachment},
      {"a relay file", kFileTransferContentType,
       envelope("", {SipAttachment::make("https://relay.example/blob", "image/jpeg", 5, "r.jpg", std::string(64, 'a'),
                                         "sha256:" + std::string(64, 'b'))}),
       kByoForeignAttachment},
      {"an empty file", kFileTransferContentType, envelope("", {SipAttachment::make(here, "image/jpeg", 0, "z.jpg")}),
       kByoForeignAttachment},
  };
  // Of the eight cases only the first is queued. The encrypted locator names the right mailbox and
  // fails as a bad attachment, while the relay file, also encrypted, fails as foreign because of
  // where it lies.
  for (const auto& c : kCases) {
    std::optional<Result<std::optional<json>>> result;
    s->intercept({{"op", "send"}, {"sms", true}, {"uri", "+15550100199"}, {"text", c.text}, {"contentType", c.content_type}},
                 [&](Result<std::optional<json>> r) { result.emplace(std::move(r)); });
    ASSERT_TRUE(wait_for([&] { return result.has_value(); })) << c.what;
    EXPECT_EQ(result->ok() ? std::string() : result->error().message, c.error) << c.what;
  }
  std::vector<json> queued;
  for (const auto& c : native_.commands()) {
    if (c["op"] == "byoQueue") queued.push_back(c);
  }
  ASSERT_EQ(queued.size(), 1u);
  // The caption is passed on untrimmed. Three spaces are refused as a plain text message but are
  // allowed here, since the message has a file.
  EXPECT_EQ(queued[0]["text"], "   ");
  // The id is the locator's last part, and the name and size are copied as the envelope gives
  // them, the path in the name included.
  EXPECT_EQ(queued[0]["media"], json::parse(R"([{"id":")" + media +
                                            R"(","name":"../../x.jpg","contentType":"image/jpeg","byteSize":1234}])"));
}

}  // namespace
}  // namespace quillon::ui
