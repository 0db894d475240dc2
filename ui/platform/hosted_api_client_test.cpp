/*
 * Runs the client against a fake TLS portal and a scripted channel, checking what goes out, how
 * answers are classified, and which failures stop a request before it leaves. The fixture's start
 * must run first in each test that uses it, since it creates the client. Tests then change the
 * profile list or the scripted token reply and look at the portal's request log and the channel's
 * call log. Address joining and list unwrapping are plain functions and are tested without the
 * fixture.
 */
#include "ui/platform/hosted_api_client.h"

#include <gtest/gtest.h>

#include <optional>

#include "ui/platform/attachment_errors.h"
#include "ui/testing/fake_hosted_portal.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::FakeHostedPortal;
using testing::ScriptedChannel;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// Holds one portal, one channel and one client per test. A profile change needs no new client,
// because the profile source reads the fixture's list anew at each lookup.
class HostedApiClientTest : public ::testing::Test {
 protected:
  // The defaults give a certificate made out to the address in use and a generous limit; tests
  // override them to provoke a TLS refusal or a timeout. A failed ASSERT here leaves only this
  // helper, not the calling test.
  void start(const json& routes, const std::string& certificate_name = "127.0.0.1",
             std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    ASSERT_TRUE(portal_.start(routes, certificate_name));
    profiles_ = {{true, "ext-7", portal_.base_url()}};
    channel_.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
    HostedApiClient::Options options;
    options.time_limit = limit;
    options.tls = portal_.tls();
    // The source answers at once, inside the call. It captures the fixture and not a copy of the
    // list, so assigning profiles_ after start takes effect with the next request.
    client_ = std::make_unique<HostedApiClient>(
        [this](ProfilesCallback done) { done(profiles_); }, channel_.startup(), options);
  }

  // Turns the callback style into a return value by waiting until the result is set. If none
  // comes, the EXPECT records the failure and a default error is returned, so the caller can go on
  // without reading an empty optional.
  JsonResult run(const std::function<void(JsonCallback)>& request) {
    std::optional<JsonResult> result;
    request([&](JsonResult r) { result.emplace(std::move(r)); });
    EXPECT_TRUE(wait_for([&] { return result.has_value(); }));
    return result ? *result : JsonResult(AppError{});
  }

  // Gives text in both cases, so an unexpected success shows up as "(success)" in a failed
  // comparison instead of an error() call on a good result.
  static std::string failure(const JsonResult& result) { return result.ok() ? "(success)" : result.error().message; }

  ScriptedChannel channel_;
  FakeHostedPortal portal_;
  std::vector<HostedProfile> profiles_;
  // Declared last so that it is destroyed first, while the channel it refers to still exists.
  std::unique_ptr<HostedApiClient> client_;
};

TEST(HostedApiUrl, JoinsBaseAndPathWithOneTrailingSlashRemoved) {
  EXPECT_EQ(join_api_url("https://p.example/api", "/contacts"), "https://p.example/api/contacts");
  EXPECT_EQ(join_api_url("https://p.example/api/", "/contacts"), "https://p.example/api/contacts");
  // Only one slash is removed, so a base ending in two keeps one and the joined address has a
  // double slash.
  EXPECT_EQ(join_api_url("https://p.example/api//", "/contacts"), "https://p.example/api//contacts");
  EXPECT_TRUE(is_token_safe_api_url("https://p.example:8443/api"));
  // The refusals cover a wrong scheme, an empty host, a missing scheme and an empty string.
  EXPECT_FALSE(is_token_safe_api_url("http://p.example/api"));
  EXPECT_FALSE(is_token_safe_api_url("https:///nohost"));
  EXPECT_FALSE(is_token_safe_api_url("p.example/api"));
  EXPECT_FALSE(is_token_safe_api_url(""));
}

TEST_F(HostedApiClientTest, SendsTheTokenHeadersAndBodyToTheJoinedAddress) {
  start({{"POST /v1/messages", {{"status", 201}, {"json", {{"id", 9}}}}}});
  // The base ends in "/", so "/v1/" and "/messages" must join to "/v1/messages" to reach the route
  // above.
  profiles_[0].api_url = portal_.base_url() + "/v1/";
  const auto posted = run([&](JsonCallback done) { client_->post("/messages", {{"text", "hé"}}, done); });
  ASSERT_TRUE(posted.ok()) << failure(posted);
  EXPECT_EQ(posted.value(), json({{"id", 9}}));
  // Losing one of its two slashes leaves "/v1/", and adding "/contacts" gives "/v1//contacts".
  // That path is not among the routes, so the check relies on the fake answering unlisted routes
  // with success.
  profiles_[0].api_url = portal_.base_url() + "/v1//";
  ASSERT_TRUE(run([&](JsonCallback done) { client_->get("/contacts?limit=3", done); }).ok());

  const auto requests = portal_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["path"], "/v1/messages");
  EXPECT_EQ(requests[0]["headers"]["x-bv-member-token"], "tok-1");
  EXPECT_EQ(requests[0]["headers"]["accept"], "application/json");
  EXPECT_EQ(requests[0]["headers"]["content-type"], "application/json; charset=utf-8");
  // Compared as parsed JSON, so spacing and escaping do not matter; the accented letter checks
  // that non-ASCII text survives the trip.
  EXPECT_EQ(json::parse(requests[0]["body"].get<std::string>()), json({{"text", "hé"}}));
  EXPECT_EQ(requests[1]["method"], "GET");
  EXPECT_EQ(requests[1]["path"], "/v1//contacts?limit=3");
  // A request without a body must not announce a content type.
  EXPECT_FALSE(requests[1]["headers"].contains("content-type"));

  const auto token_calls = channel_.table().calls();
  ASSERT_EQ(token_calls.size(), 2u);  // asked again for every request
  EXPECT_EQ(token_calls[0].call.arguments, Value("ext-7"));
}

TEST_F(HostedApiClientTest, TreatsEachReplyAsThePortalMeantIt) {
  // One route for each branch of the reply handling. The body_hex entries supply raw bytes that
  // need not be valid UTF-8 text. Three of the rejections use wording about file types on requests
  // with and without attachments, to show that both the request and the answer decide the error
  // kind.
  start({
      {"DELETE /items/1", {{"status", 204}}},
      {"GET /null", {{"body", "null"}}},
      {"GET /empty", {{"body", ""}}},
      {"GET /list", {{"json", json::array({1, "two"})}}},
      {"GET /contacts", {{"status", 404}, {"body", "no such thing"}, {"content_type", "text/plain"}}},
      {"GET /html", {{"body", "<html>oops</html>"}}},
      {"GET /latin1", {{"body_hex", "7b2261223a22c328227d"}}},
      {"GET /bad-error", {{"status", 500}, {"body_hex", "ff"}}},
      {"POST /attachments", {{"status", 415}, {"body", "whatever"}}},
      {"POST /other", {{"status", 415}, {"body", "Unsupported Media Type"}}},
      {"POST /messages", {{"status", 422}, {"json", {{"error", "unsupported_file_type"}}}}},
      {"PUT /messages", {{"status", 403}, {"json", {{"message", "mime type not allowed"}}}}},
      {"POST /plain", {{"status", 400}, {"json", {{"error", "content type rejected"}}}}},
  });
  // Only the array being non-empty matters to the client; the entry's content is not inspected.
  // The empty array in no_files must count as a request without attachments.
  const json with_files = {{"attachments", json::array({{{"name", "a.exe"}}})}};
  const json no_files = {{"attachments", json::array()}};
  // kOther serves as the mark for an expected success, and value is compared only then. An empty
  // message means that the text is not checked, only the kind.
  struct Case {
    std::function<void(JsonCallback)> request;
    AppError::Kind kind;  // kOther: success
    json value;
    std::string message;
  } const kCases[] = {
      {[&](JsonCallback d) { client_->del("/items/1", d); }, AppError::Kind::kOther, nullptr, ""},
      {[&](JsonCallback d) { client_->get("/null", d); }, AppError::Kind::kOther, nullptr, ""},
      {[&](JsonCallback d) { client_->get("/empty", d); }, AppError::Kind::kOther, nullptr, ""},
      {[&](JsonCallback d) { client_->get("/list", d); }, AppError::Kind::kOther, json::array({1, "two"}), ""},
      {[&](JsonCallback d) { client_->get("/contacts", d); }, AppError::Kind::kHttp, nullptr,
       "Hosted API GET /contacts returned 404: no such thing"},
      {[&](JsonCallback d) { client_->get("/html", d); }, AppError::Kind::kFormat, nullptr, ""},
      {[&](JsonCallback d) { client_->get("/latin1", d); }, AppError::Kind::kFormat, nullptr, ""},
      {[&](JsonCallback d) { client_->get("/bad-error", d); }, AppError::Kind::kFormat, nullptr, ""},
      {[&](JsonCallback d) { client_->post("/attachments", json::object(), d); }, AppError::Kind::kAttachmentType,
       nullptr, kAttachmentTypeMessage},
      {[&](JsonCallback d) { client_->post("/other", json::object(), d); }, AppError::Kind::kHttp, nullptr,
       "Hosted API POST /other returned 415: Unsupported Media Type"},
      {[&](JsonCallback d) { client_->post("/messages", with_files, d); }, AppError::Kind::kAttachmentType, nullptr,
       kAttachmentTypeMessage},
      {[&](JsonCallback d) { client_->put("/messages", with_files, d); }, AppError::Kind::kAttachmentType, nullptr,
       kAttachmentTypeMessage},
      {[&](JsonCallback d) { client_->post("/messages", no_files, d); }, AppError::Kind::kHttp, nullptr,
       R"(Hosted API POST /messages returned 422: {"error": "unsupported_file_type"})"},
      {[&](JsonCallback d) { client_->post("/plain", json::object(), d); }, AppError::Kind::kHttp, nullptr,
       R"(Hosted API POST /plain returned 400: {"error": "content type rejected"})"},
  };
  // The trace adds the position of the case, counted from 0, to any failure inside the loop.
  int index = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(index++);
    const auto result = run(c.request);
    if (c.kind == AppError::Kind::kOther) {
      ASSERT_TRUE(result.ok()) << failure(result);
      EXPECT_EQ(result.value(), c.value);
      continue;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, c.kind) << result.error().message;
    if (!c.message.empty()) {
      EXPECT_EQ(result.error().message, c.message);
    }
    if (c.kind == AppError::Kind::kHttp) {
      // rfind with position 0 can match only at the start, so this checks that the error's url
      // begins with the portal's address.
      EXPECT_EQ(result.error().url.rfind(portal_.base_url(), 0), 0u);
    }
  }
}

TEST_F(HostedApiClientTest, GivesUpAtTheTimeLimitAndDropsTheLateAnswer) {
  // The portal waits 1500 ms against a limit of 200 ms, which leaves a wide margin for the timeout
  // to come first even on a slow machine.
  start({{"GET /slow", {{"delay_ms", 1500}}}}, "127.0.0.1", std::chrono::milliseconds(200));
  // Counts callbacks, since the optional alone would hide a second one by overwriting the first.
  int answers = 0;
  std::optional<JsonResult> result;
  client_->get("/slow", [&](JsonResult r) {
    ++answers;
    result.emplace(std::move(r));
  });
  ASSERT_TRUE(wait_for([&] { return result.has_value(); }));
  ASSERT_FALSE(result->ok());
  EXPECT_EQ(result->error().kind, AppError::Kind::kTimeout);
  // The request was not cancelled: the portal answers it, and that answer goes nowhere.
  ASSERT_TRUE(wait_for([&] { return portal_.requests().size() == 1; }));
  // The condition is never true, so this is a plain pause that gives a second callback time to
  // show itself.
  wait_for([] { return false; }, 300);
  EXPECT_EQ(answers, 1);
}

TEST_F(HostedApiClientTest, AMissingTokenOrAnUnsafeProfileFailsBeforeAnyRequest) {
  start(json::object());
  // Three ways of having no token follow: an empty string, a value that is not a string, and an
  // error from the channel. The first two share one message, while the error keeps its own code
  // and text.
  channel_.table().set_reply("hostedMemberToken", MethodReply::success(Value("")));
  auto result = run([&](JsonCallback d) { client_->get("/contacts", d); });
  EXPECT_EQ(failure(result), kHostedTokenUnavailable);
  channel_.table().set_reply("hostedMemberToken", MethodReply::success(Value()));
  result = run([&](JsonCallback d) { client_->get("/contacts", d); });
  EXPECT_EQ(failure(result), kHostedTokenUnavailable);
  channel_.table().set_reply("hostedMemberToken", MethodReply::error("token_store", "Token store is locked."));
  result = run([&](JsonCallback d) { client_->get("/contacts", d); });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, AppError::Kind::kPlatform);
  EXPECT_EQ(result.error().code, "token_store");
  EXPECT_EQ(result.error().message, "Token store is locked.");
  // The count is the baseline for the http cases below, where it has to stay at 3.
  EXPECT_EQ(channel_.table().count("hostedMemberToken"), 3u);

  // Plain http would carry the token in the clear: the token is not even asked for.
  profiles_[0].api_url = "http://127.0.0.1:" + std::to_string(portal_.port());
  result = run([&](JsonCallback d) { client_->get("/contacts", d); });
  EXPECT_EQ(failure(result), kHostedProfileUnavailable);
  // A given profile skips the lookup but not the address check, which sits in the step both routes
  // share.
  result = run([&](JsonCallback d) { client_->getForProfile(profiles_[0], "/contacts", d); });
  EXPECT_EQ(failure(result), kHostedProfileUnavailable);
  EXPECT_EQ(channel_.table().count("hostedMemberToken"), 3u);
  EXPECT_TRUE(portal_.requests().empty());
}

TEST_F(HostedApiClientTest, ChoosesTheActiveProfileOrTheFirstAndNoOther) {
  start(json::object());
  const std::string url = portal_.base_url();
  auto chosen = [&]() -> std::string {
    std::optional<Result<std::optional<HostedProfile>>> result;
    client_->activeProfile([&](Result<std::optional<HostedProfile>> r) { result.emplace(std::move(r)); });
    EXPECT_TRUE(wait_for([&] { return result.has_value(); }));
    // An error and an empty choice both read as "none", so the checks below do not distinguish
    // them.
    return result->ok() && result->value() ? result->value()->extension_id : "none";
  };
  profiles_ = {{false, "a", url}, {false, "b", url}};
  EXPECT_EQ(chosen(), "a");
  // Two profiles are active and the earlier one wins, though an inactive one stands before it.
  profiles_ = {{false, "a", url}, {true, "b", url}, {true, "c", url}};
  EXPECT_EQ(chosen(), "b");
  // The active profile has no extension_id. The result must be none and not a fallback to "a",
  // which is complete.
  profiles_ = {{false, "a", url}, {true, "", url}};
  EXPECT_EQ(chosen(), "none");
  profiles_ = {{true, "a", ""}};
  EXPECT_EQ(chosen(), "none");
  profiles_ = {};
  EXPECT_EQ(chosen(), "none");

  // With the same list, get fails because its lookup picks the incomplete active profile, while
  // getForProfile sends with the inactive "a". The final count of 1 shows that only the second
  // call reached the portal.
  profiles_ = {{false, "a", url}, {true, "", url}};
  EXPECT_EQ(failure(run([&](JsonCallback d) { client_->get("/x", d); })), kHostedProfileUnavailable);
  // A given profile is used as it is.
  EXPECT_TRUE(run([&](JsonCallback d) { client_->getForProfile(profiles_[0], "/x", d); }).ok());
  EXPECT_EQ(portal_.requests().size(), 1u);
}

TEST_F(HostedApiClientTest, RefusesACertificateMadeOutToAnotherHost) {
  start(json::object(), "portal.other.example");
  const auto result = run([&](JsonCallback d) { client_->get("/contacts", d); });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, AppError::Kind::kNetwork) << result.error().message;
  EXPECT_TRUE(portal_.requests().empty());
}

TEST(HostedApiUnwrapList, TakesTheObjectsOfTheFirstKeyHoldingAList) {
  // Empty keys stand for the default list, not for a search without keys.
  struct Case {
    json payload;
    std::vector<std::string> keys;
    json expected;
  } const kCases[] = {
      {{{"items", json::array({{{"a", 1}}, 5, {{"b", 2}}})}}, {}, json::array({{{"a", 1}}, {{"b", 2}}})},
      {{{"items", "x"}, {"calls", json::array({{{"c", 3}}})}}, {}, json::array({{{"c", 3}}})},
      {{{"members", json::array({{{"m", 1}}})}, {"items", json::array({{{"i", 1}}})}}, {}, json::array({{{"i", 1}}})},
      {json::array({{{"a", 1}}}), {}, json::array()},
      {{{"other", json::array({{{"a", 1}}})}}, {}, json::array()},
      {{{"rows", json::array({{{"r", 1}}})}}, {"rows"}, json::array({{{"r", 1}}})},
      {nullptr, {}, json::array()},
  };
  for (const auto& c : kCases) {
    const auto list = c.keys.empty() ? HostedApiClient::unwrapList(c.payload)
                                     : HostedApiClient::unwrapList(c.payload, c.keys);
    EXPECT_EQ(json(list), c.expected) << c.payload.dump();
  }
}

}  // namespace
}  // namespace quillon::ui
