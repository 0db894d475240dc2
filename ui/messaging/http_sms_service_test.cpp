// HTTP SMS: the settings' rules, and sends through the loopback gateway fake.

#include "ui/messaging/http_sms_service.h"

#include <gtest/gtest.h>

#include <regex>

#include "ui/testing/fake_sms_gateway.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;

// Settings that fromMap accepts as they stand. The tests alter one key at a time, and the password
// holds a blank and an ampersand so that the form encoding shows.
json settings(const std::string& url = "https://sms.example/send") {
  return {{"url", url},
          {"username", "ann"},
          {"password", "s3cret pw&"},
          {"usernameField", "user"},
          {"passwordField", "pass"},
          {"destinationField", "to"},
          {"messageField", "msg"}};
}

// Flattens the result to its message, with "" for accepted settings, so one table column can hold
// both outcomes.
std::string check(json s) {
  const auto c = HttpSmsConfiguration::fromMap(s);
  return c.ok() ? "" : c.error().message;
}

constexpr char kUrl[] = "Enter an HTTPS gateway URL without credentials, query parameters or a fragment.";
constexpr char kCredentials[] = "Enter the SMS username and dedicated SMS password.";
constexpr char kFields[] = "Use four different form parameter names containing letters, numbers, underscores, dots or hyphens.";
constexpr char kLines[] = "SMS settings must be single lines of up to 1024 characters.";

// Each case changes one key of fresh settings, so a failure points at one rule. The edges come in
// pairs: a field name of 64 characters passes and one of 65 fails, a value of 1024 passes and one
// of 1025 fails. A blank username is refused, but a password of one blank is kept. Keys the rules
// don't know still have to be single lines when they hold text, while a number there is let
// through.
TEST(HttpSmsConfiguration, Validation) {
  struct Case {
    const char* key;
    json value;
    const char* error;
  } cases[] = {
      {"url", "https://sms.example/send?a=1", kUrl},
      {"url", "https://u:p@sms.example/send", kUrl},
      {"url", "https://sms.example/send#x", kUrl},
      {"url", "http://sms.example/send", kUrl},
      {"url", "https://sms.example/se nd", kUrl},
      {"url", "https://sms.example\\send", kUrl},
      {"url", "https://sms.example/send\n", kUrl},
      {"url", "https:///send", kUrl},
      {"username", "   ", kCredentials},
      {"password", "", kCredentials},
      {"password", " ", ""},
      {"passwordField", "user", kFields},
      {"passwordField", "1pass", kFields},
      {"passwordField", "p" + std::string(64, 'a'), kFields},
      {"passwordField", "_" + std::string(63, 'a'), ""},
      {"messageField", "m.s-g_1", ""},
      {"messageField", nullptr, kFields},
      {"successPrefix", std::string(1025, 'o'), kLines},
      {"successPrefix", std::string(1024, 'o'), ""},
      {"username", "ann\nbob", kLines},
      {"extra", std::string("a\0b", 3), kLines},
      {"extra", 5, ""},
  };
  // The unchanged settings have to pass first, or a refusal below might not come from the altered
  // key.
  EXPECT_EQ(check(settings()), "");
  for (const auto& c : cases) {
    json s = settings();
    // Null in the table means the key is missing: it is erased, not stored as null.
    if (c.value.is_null()) {
      s.erase(c.key);
    } else {
      s[c.key] = c.value;
    }
    EXPECT_EQ(check(s), c.error) << c.key << "=" << c.value.dump();
  }
}

TEST(HttpSmsConfiguration, Recipients) {
  struct Case {
    const char* address;
    const char* number;  // empty: refused
  } cases[] = {
      {"tel:12", ""},
      {"tel:123", "123"},
      {" sip:+1 (555) 123-4567@gw.example;user=phone ", "+15551234567"},
      {"sips:0044 20@x", "004420"},
      {"+44 (20) 7946-0000", "+442079460000"},
      {"5551234x", ""},
      {"555.123.4567", ""},
      {"11111111111111111111111", ""},
  };
  for (const auto& c : cases) {
    const auto r = HttpSmsConfiguration::recipient(c.address);
    if (*c.number) {
      ASSERT_TRUE(r.ok()) << c.address;
      EXPECT_EQ(r.value(), c.number);
    } else {
      // Every refusal gives the same sentence, whether the number is too short, too long or holds
      // a stray character.
      ASSERT_FALSE(r.ok()) << c.address;
      EXPECT_EQ(r.error().message, "Enter a phone number, preferably in international format.");
    }
  }
  // The accepted upper edge, 22 digits; the longer run of ones in the table is refused.
  EXPECT_TRUE(HttpSmsConfiguration::recipient(std::string(22, '1')).ok());
}

// The username keeps its outer blanks, so " ann " is sent as "+ann+". The destination goes in as a
// raw tel: address, which shows that form() reduces it to the number itself. A plus sign has to
// become %2B, since a bare one means a blank in this encoding, and "ü" is written as its two UTF-8
// bytes.
TEST(HttpSmsConfiguration, FormBodyByteForByte) {
  json s = settings();
  s["username"] = " ann ";
  const auto c = HttpSmsConfiguration::fromMap(s);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.value().form("tel:+1 555-0100", "Hi & bye=ü+~"),
            "user=+ann+&pass=s3cret+pw%26&to=%2B15550100&msg=Hi+%26+bye%3D%C3%BC%2B~");
}

// The native side of the two ops, and the gateway fake behind postForm.
struct Gateway {
  // The native commands in order of arrival. A send that gets through adds two, httpSmsBegin and
  // then httpSmsComplete.
  std::vector<json> commands;
  json begin_reply = {{"id", 41}};
  // When set, it takes precedence over begin_reply.
  std::optional<AppError> begin_error;
  bool complete_fails = false;
  testing::FakeSmsGateway fake;
  // Read by the post callback at each send, so the constructor can still fill it in after the
  // service is built.
  HttpSmsPostLimits limits;

  // Both callbacks capture this, so a Gateway has to stay where it was built. The native side
  // answers at once, while the post really goes over loopback TLS.
  HttpSmsService service{
      [this](const json& c, std::function<void(Result<json>)> done) {
        // Recorded before any answer is given, so a refused command shows up in the list too.
        commands.push_back(c);
        if (c["op"] == "httpSmsBegin") return begin_error ? done(*begin_error) : done(begin_reply);
        if (complete_fails) return done(AppError::platform("byo_messaging", "Database is locked"));
        done(json::object());
      },
      [this](const QUrl& url, const std::string& form, auto done) { HttpSmsService::postForm(url, form, std::move(done), limits); }};

  // One route for /send, or a routes table of its own.
  explicit Gateway(const json& route, bool table = false) {
    EXPECT_TRUE(fake.start(table ? route : json{{"POST /send", route}}));
    limits.tls_config = fake.tls();
    // Far below the default 20 seconds, so the stalled route, which waits 5000 ms, runs into the
    // limit quickly.
    limits.total = std::chrono::milliseconds(800);
  }
  json transport(const std::string& path = "/send") const {
    json s = settings(fake.url(path));
    // With an empty prefix the reply's text doesn't decide the outcome: a body of "ERR: no" still
    // counts as sent.
    s["successPrefix"] = "";
    return {{"profileId", 6}, {"httpSms", s}};
  }
  Result<json> send(json transport, const std::string& text = "hi there") {
    std::optional<Result<json>> out;
    service.send({{"op", "send"}, {"uri", "sip:+15550100@x"}, {"text", text}}, transport,
                 [&](Result<json> r) { out = std::move(r); });
    // Not ASSERT_TRUE, because gtest's fatal assertions need a function that returns void. If the
    // callback never comes, the next line returns an error, so callers don't read an empty
    // optional.
    EXPECT_TRUE(wait_for([&] { return out.has_value(); }));
    return out ? *out : Result<json>(AppError::of(AppError::Kind::kOther, "none"));
  }
  // Valid only after a send that reached httpSmsComplete: back() on an empty vector is undefined.
  const json& complete() const { return commands.back(); }
};

// Written out again instead of using the header's constants, so a change of wording there fails
// the tests.
constexpr char kUnconfirmed[] = "SMS submission is unconfirmed. Check with your provider before sending again.";
constexpr char kRejected[] = "The SMS gateway rejected the message. Check your SMS settings.";

// Sent is stored as 202 and an ERR reply as 400 once a prefix is set, while 302 and 404 keep their
// own number. Whatever leaves the outcome open is stored as unknown with 408: a 503, a timeout, an
// oversized or undecodable body, or text that matches neither the prefix nor ERR. The prefix is
// matched after leading blanks and by case, so "ok" does not satisfy "OK".
TEST(HttpSmsService, OutcomesOfTheGatewayReply) {
  struct Case {
    const char* name;
    json route;
    const char* prefix;
    const char* state;
    int status;
    const char* warning;  // empty: none
  } cases[] = {
      {"accepted", {{"status", 202}, {"body", "queued"}}, "", "sent", 202, ""},
      {"prefix matched after blanks", {{"body", "\n OK 1"}}, "OK", "sent", 202, ""},
      {"ERR without a prefix", {{"body", "ERR: no"}}, "", "sent", 202, ""},
      {"ERR with a prefix", {{"body", " ERR: no"}}, "OK", "failed", 400, kRejected},
      {"neither", {{"body", "ok"}}, "OK", "unknown", 408, kUnconfirmed},
      {"redirect", {{"status", 302}, {"headers", {{"location", "/elsewhere"}}}}, "", "failed", 302, kRejected},
      {"not found", {{"status", 404}}, "", "failed", 404, kRejected},
      {"unavailable", {{"status", 503}}, "", "unknown", 408, kUnconfirmed},
      {"stall", {{"delay_ms", 5000}}, "", "unknown", 408, kUnconfirmed},
      {"too large", {{"body_size", 65537}}, "", "unknown", 408, kUnconfirmed},
      {"just fits", {{"body_size", 65536}}, "", "sent", 202, ""},
      {"bad UTF-8", {{"body_hex", "c328"}}, "", "unknown", 408, kUnconfirmed},
  };
  json routes = json::object();
  // Each case has its own path on the one gateway, "/c0", "/c1" and so on, so a late answer to the
  // stalled request can't be taken for another case's.
  for (size_t i = 0; i < std::size(cases); ++i) routes["POST /c" + std::to_string(i)] = cases[i].route;
  Gateway g(routes, true);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // Emptied so that the count of two and complete() speak of this case alone.
    g.commands.clear();
    json transport = g.transport("/c" + std::to_string(i));
    transport["httpSms"]["successPrefix"] = c.prefix;
    const auto r = g.send(transport);
    // Even a rejected or unconfirmed message gives an ok result: the native row exists by then,
    // and the doubt is passed on in the warning.
    ASSERT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(r.value()["id"], 41) << c.name;
    EXPECT_EQ(r.value().value("warning", ""), c.warning) << c.name;
    ASSERT_EQ(g.commands.size(), 2u) << c.name;
    EXPECT_EQ(g.complete()["state"], c.state) << c.name;
    EXPECT_EQ(g.complete()["status"], c.status) << c.name;
  }
  // The fake logs a request once it has answered it: the stalled one may
  // still be waiting. Nobody asked for /elsewhere: the redirect was not followed.
  ASSERT_TRUE(wait_for([&] { return g.fake.forms().size() >= std::size(cases) - 1; }));
  // One body fits every request although the prefix differs between cases, because the prefix is
  // not part of the form.
  for (const auto& r : g.fake.requests()) {
    EXPECT_NE(r["path"], "/elsewhere");
    EXPECT_EQ(r["headers"]["content-type"], "application/x-www-form-urlencoded");
    EXPECT_EQ(r["body"], "user=ann&pass=s3cret+pw%26&to=%2B15550100&msg=hi+there");
  }
}

TEST(HttpSmsService, ExactCommandsAndAFreshClientIdPerSend) {
  Gateway g(json{{"body", "fine"}});
  const json transport = g.transport();
  ASSERT_TRUE(g.send(transport).ok());
  ASSERT_TRUE(g.send(transport, "again").ok());
  // Two commands per send, so indexes 0 and 2 are the begins and 1 and 3 the completions.
  ASSERT_EQ(g.commands.size(), 4u);
  const std::string id = g.commands[0]["clientId"];
  EXPECT_TRUE(std::regex_match(id, std::regex("^[0-9a-f]{32}$"))) << id;
  EXPECT_NE(g.commands[2]["clientId"], id);
  // Whole objects are compared, so an added key fails as well as a missing one. The begin carries
  // the complete settings and the bare number, and the completion repeats its client id.
  EXPECT_EQ(g.commands[0], (json{{"op", "httpSmsBegin"}, {"profileId", 6}, {"configuration", transport["httpSms"]},
                                 {"clientId", id}, {"uri", "+15550100"}, {"text", "hi there"}}));
  EXPECT_EQ(g.commands[1], (json{{"op", "httpSmsComplete"}, {"profileId", 6}, {"id", 41}, {"clientId", id},
                                 {"state", "sent"}, {"status", 202}}));
  EXPECT_EQ(g.fake.forms()[0], "user=ann&pass=s3cret+pw%26&to=%2B15550100&msg=hi+there");
}

// Even text/plain with a charset parameter is refused as a content type. Text is refused when it
// is blank, holds a NUL or has 1601 characters.
TEST(HttpSmsService, RefusalsBeforeAnythingIsSent) {
  struct Case {
    json command;
    const char* error;
  } cases[] = {
      {{{"uri", "tel:5550100"}, {"text", "x"}, {"contentType", "text/plain; charset=utf-8"}},
       "This HTTPS gateway supports text SMS only."},
      {{{"uri", "tel:5550100"}, {"text", "x"}, {"contentType", "application/x-quillon-filetransfer+json"}},
       "This HTTPS gateway supports text SMS only."},
      {{{"uri", "tel:5550100"}, {"text", " \n\t"}}, "Enter a message of up to 1600 characters."},
      {{{"uri", "tel:5550100"}, {"text", std::string(1601, 'a')}}, "Enter a message of up to 1600 characters."},
      {{{"uri", "tel:5550100"}, {"text", std::string("a\0b", 3)}}, "Enter a message of up to 1600 characters."},
      {{{"uri", "tel:55"}, {"text", "x"}}, "Enter a phone number, preferably in international format."},
  };
  Gateway g(json{{"body", "fine"}});
  for (const auto& c : cases) {
    std::optional<Result<json>> out;
    g.service.send(c.command, g.transport(), [&](Result<json> r) { out = std::move(r); });
    // Checked without waiting: these refusals have to call back before send() returns.
    ASSERT_TRUE(out && !out->ok());
    EXPECT_EQ(out->error().code, "http_sms");
    EXPECT_EQ(out->error().message, c.error);
  }
  std::optional<Result<json>> bad;
  // Settings that are not a map get the URL sentence, as if the address were missing.
  g.service.send({{"uri", "tel:5550100"}, {"text", "x"}}, {{"httpSms", "no"}}, [&](Result<json> r) { bad = std::move(r); });
  ASSERT_TRUE(bad && !bad->ok());
  EXPECT_EQ(bad->error().message, kUrl);
  // Covers all the refusals above: no native command was issued, so there is no row left to
  // complete.
  EXPECT_TRUE(g.commands.empty());
  // 1600 emoji are 1600 code points.
  std::string emoji;
  // Four UTF-8 bytes each, 6400 in all, so a limit that counted bytes would refuse this text.
  for (int i = 0; i < 1600; ++i) emoji += "\xF0\x9F\x98\x80";
  EXPECT_TRUE(g.send(g.transport(), emoji).ok());
}

// Before an id exists a failure ends the send: a discarded begin or a reply without an id fails
// here, and a native error passes through with its own code. Once there is an id, failing to store
// the outcome only adds a warning, because the message may already be out.
TEST(HttpSmsService, ChangedAccountAndSavingFailures) {
  Gateway g(json{{"body", "fine"}});
  g.begin_reply = {{"discarded", true}};
  auto r = g.send(g.transport());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "http_sms");
  EXPECT_EQ(r.error().message, "The messaging account changed. Reopen the conversation.");
  g.begin_reply = json::object();
  EXPECT_FALSE(g.send(g.transport()).ok());
  g.begin_error = AppError::platform("byo_messaging", "The SMS account is not available");
  r = g.send(g.transport());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "byo_messaging");
  // Three failed begins and not one post: the form leaves only after the native side has given an
  // id.
  EXPECT_TRUE(g.fake.forms().empty());

  // Has to be cleared first, or it would go on hiding begin_reply.
  g.begin_error.reset();
  g.begin_reply = {{"id", 8}};
  g.complete_fails = true;
  r = g.send(g.transport());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), (json{{"id", 8}, {"warning", "SMS status could not be saved. Check with your provider before sending again."}}));
}

// The program's own post (no PostForm given) trusts the CA that a test
// build's whole-program runs name in QUILLON_TEST_CA_FILE; without it the
// fake's certificate is refused and nothing reaches the gateway.
TEST(HttpSmsService, TheProgramsPostTrustsTheTestCaOfATestBuild) {
  testing::FakeSmsGateway fake;
  ASSERT_TRUE(fake.start({{"POST /send", {{"status", 202}}}}));
  std::vector<json> commands;
  // Built without a PostForm, so the service falls back on its own post.
  HttpSmsService service([&](const json& c, std::function<void(Result<json>)> done) {
    commands.push_back(c);
    done(c["op"] == "httpSmsBegin" ? json{{"id", 41}} : json::object());
  });
  json s = settings(fake.url("/send"));
  s["successPrefix"] = "";
  const json transport = {{"profileId", 6}, {"httpSms", s}};
  // The refused pass and the trusted one share a service built before the variable is set, so the
  // test relies on the variable being looked up at send time. Both sends come back ok; only the
  // stored state differs.
  for (const bool trusted : {false, true}) {
    SCOPED_TRACE(trusted ? "the test CA named" : "no test CA");
    if (trusted) {
      qputenv("QUILLON_TEST_CA_FILE", fake.ca_file().toLocal8Bit());
    } else {
      qunsetenv("QUILLON_TEST_CA_FILE");
    }
    commands.clear();
    std::optional<Result<json>> out;
    service.send({{"op", "send"}, {"uri", "sip:+15550100@x"}, {"text", "hi"}}, transport,
                 [&](Result<json> r) { out = std::move(r); });
    ASSERT_TRUE(wait_for([&] { return out.has_value(); }));
    ASSERT_TRUE(out->ok());
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1]["state"] == "sent", trusted) << commands[1].dump();
  }
  // Unset again so that later tests in this process don't inherit it.
  qunsetenv("QUILLON_TEST_CA_FILE");
  // Two sends but one form: the pass without the CA delivered nothing.
  ASSERT_TRUE(wait_for([&] { return fake.forms().size() == 1; }));
  EXPECT_EQ(fake.forms()[0], "user=ann&pass=s3cret+pw%26&to=%2B15550100&msg=hi");
}

TEST(HttpSmsService, FailuresNeverCarryTheForm) {
  // Nobody listens on this port: the connection is refused.
  std::optional<Result<HttpSmsPostReply>> out;
  HttpSmsService::postForm(QUrl("https://127.0.0.1:1/send"), "user=ann&pass=topsecret",
                           [&](Result<HttpSmsPostReply> r) { out = std::move(r); });
  ASSERT_TRUE(wait_for([&] { return out.has_value(); }));
  ASSERT_FALSE(out->ok());
  // The error has a message and a url field, and the password must appear in neither.
  EXPECT_EQ(out->error().message.find("topsecret"), std::string::npos);
  EXPECT_EQ(out->error().url.find("topsecret"), std::string::npos);
}

}  // namespace
}  // namespace quillon::ui
