/*
 * Runs the directory repository against a fake TLS portal and a scripted platform channel, and
 * checks both the answers callers get and the requests the portal saw. The fixture's start()
 * serves the routes, fills in one hosted profile and a token reply, then builds the repository;
 * its small wrappers turn the callback methods into calls that return a result. Tests then change
 * the profile, the token reply or the refresh context in place, and later calls pick the change
 * up. Team lists and brands are cached, so a test that wants a new answer from the portal passes
 * refresh as true. The second fixture removes the hosted profile, which sends the brand request to
 * the provisioning endpoint on the same fake portal.
 */
#include "ui/platform/hosted_directory_repository.h"

#include <gtest/gtest.h>

#include <optional>

#include "ui/platform/hosted_api_client.h"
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

// Starts a callback call and waits for its answer. The optional takes an answer that comes before
// start returns as well as a later one. If none comes, the expectation fails and the caller gets a
// default error instead of reading an empty optional.
template <class T>
Result<T> await(const std::function<void(ResultCallback<T>)>& start) {
  std::optional<Result<T>> result;
  start([&](Result<T> r) { result.emplace(std::move(r)); });
  EXPECT_TRUE(wait_for([&] { return result.has_value(); }));
  return result ? *result : Result<T>(AppError{});
}

// Gives a text for successes too, so a comparison with an expected message prints "(success)" on a
// mismatch and error() is not read on a good result.
template <class T>
std::string failure(const Result<T>& r) {
  return r.ok() ? "(success)" : r.error().message;
}

// Six entries that are not in sorted order. e-1 is the fixture's own user, e-4 has no display
// name, and the entry with an empty id and the plain string are expected to be dropped.
const json kMembers = json::array({
    {{"extensionId", "e-2"}, {"extension", "102"}, {"displayName", "bob"}, {"connected", true}},
    {{"extensionId", "e-1"}, {"extension", "101"}, {"displayName", "Me"}},
    {{"extensionId", ""}, {"displayName", "Nobody"}},
    {{"extensionId", "e-3"}, {"extension", "103"}, {"displayName", "Alice"}, {"availability", "busy"},
     {"email", "a@p.example"}, {"avatarUrl", "https://p.example/a.png"}},
    {{"extensionId", "e-4"}, {"extension", "Zed"}},
    "not a member",
});

class HostedDirectoryTest : public ::testing::Test {
 protected:
  // The portal has to run before the rest, since the profile and the options use its address and
  // port. The tls and portal options passed in are overwritten here; the time limits are kept.
  void start(const json& routes, AppHostedDirectoryRepository::Options options = {}) {
    ASSERT_TRUE(portal_.start(routes));
    // The address ends in a slash on purpose of the path checks: requests must still arrive as
    // "/directory", not "//directory".
    profiles_ = {{1, true, "e-1", "101", "Me Myself", portal_.base_url() + "/", false, 0}};
    channel_.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
    options.tls = portal_.tls();
    // The provisioning endpoint is the same fake server, given as host and port without a scheme,
    // so portal_.requests() records both kinds of request.
    options.portal = {"127.0.0.1:" + std::to_string(portal_.port()), "app-id-1", portal_.tls()};
    // The source reads profiles_ at each call, so a test can edit or clear the list after start()
    // without building a new repository.
    repo_ = std::make_unique<AppHostedDirectoryRepository>(
        [this](ResultCallback<std::vector<HostedProfileSummary>> done) { done(profiles_); }, channel_.startup(),
        options);
  }

  Result<std::vector<TeamMember>> directory(bool refresh = false) {
    return await<std::vector<TeamMember>>([&](auto done) { repo_->directory(refresh, done); });
  }
  Result<std::optional<TeamMember>> self() {
    return await<std::optional<TeamMember>>([&](auto done) { repo_->self(done); });
  }
  Result<Ok> heartbeat() {
    return await<Ok>([&](auto done) { repo_->heartbeat(done); });
  }
  Result<Ok> set_availability(const std::string& status) {
    return await<Ok>([&](auto done) { repo_->setAvailability(status, done); });
  }
  Result<std::optional<AppBranding>> branding(bool refresh = false) {
    return await<std::optional<AppBranding>>([&](auto done) { repo_->branding(refresh, done); });
  }
  // Counts by path alone, whatever the method; each JSON comparison adds 1 or 0.
  size_t requests(const std::string& path) const {
    size_t n = 0;
    for (const auto& r : portal_.requests()) n += r["path"] == path;
    return n;
  }

  // Members are destroyed in reverse order, so repo_ goes first, while the channel it refers to
  // and the profiles its source reads still exist. Keep repo_ last.
  ScriptedChannel channel_;
  FakeHostedPortal portal_;
  std::vector<HostedProfileSummary> profiles_;
  std::unique_ptr<AppHostedDirectoryRepository> repo_;
};

// Of the six entries three remain: e-1 is the user, and the entry without an id and the string are
// skipped. Sorting ignores case, and e-4 sorts and lists under its extension "Zed" for want of a
// name.
TEST_F(HostedDirectoryTest, ListsTheTeamSortedWithDefaultsAndWithoutTheUser) {
  start({{"GET /directory", {{"json", {{"members", kMembers}}}}}});
  const auto members = directory();
  ASSERT_TRUE(members.ok()) << failure(members);
  std::vector<std::string> ids;
  for (const auto& m : members.value()) ids.push_back(m.extension_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"e-3", "e-2", "e-4"}));  // Alice, bob, "zed" by extension
  // bob's entry has neither availability nor email, so these lines check the defaults: "available"
  // and an empty string.
  const TeamMember& bob = members.value()[1];
  EXPECT_EQ(bob.availability, "available");
  EXPECT_TRUE(bob.connected);
  EXPECT_EQ(bob.email, "");
  EXPECT_EQ(members.value()[0].avatar_url, "https://p.example/a.png");
  EXPECT_FALSE(members.value()[2].connected);

  const auto sent = portal_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "GET");
  EXPECT_EQ(sent[0]["headers"]["x-bv-member-token"], "tok-1");
  EXPECT_EQ(sent[0]["headers"]["accept"], "application/json");
  // The token is asked for by the profile's extension id, e-1, not by the extension number 101.
  EXPECT_EQ(channel_.table().calls()[0].call.arguments, Value("e-1"));
}

// A reply may hold its list under "items" or "members". "items" wins when both are lists, so
// items-first yields e-9 and not kMembers, while a null "items" falls through to "members". An
// "items" of another type gives an empty list, but a field of the wrong type inside a member fails
// the whole reply.
TEST_F(HostedDirectoryTest, ReadsEachReplyShapeAndFailsOnBadOnes) {
  const json one = json::array({{{"extensionId", "e-9"}, {"displayName", "Nine"}}});
  struct Case {
    const char* name;
    json route;
    std::vector<std::string> ids;  // empty with an error: failure
    // An empty text means that the case must succeed; the loop tests its first character.
    const char* error;
  } const kCases[] = {
      {"members", {{"json", {{"members", one}}}}, {"e-9"}, ""},
      {"null-items", {{"json", {{"items", nullptr}, {"members", one}}}}, {"e-9"}, ""},
      {"items-first", {{"json", {{"items", one}, {"members", kMembers}}}}, {"e-9"}, ""},
      {"items-object", {{"json", {{"items", json::object()}}}}, {}, ""},
      {"not-object", {{"json", one}}, {}, "Hosted directory response is invalid."},
      {"bad-json", {{"body", "{\"items\": ["}}, {}, "Hosted directory response is invalid."},
      {"bad-utf8", {{"body_hex", "7b226974656d73223a5b7b22646973706c61794e616d65223a22ff227d5d7d"}}, {},
       "Hosted directory response is invalid."},
      {"wrong-type",
       {{"json", {{"items", json::array({{{"extensionId", "e-9"}, {"connected", "yes"}}})}}}},
       {},
       "Hosted directory response is invalid."},
      {"number-name",
       {{"json", {{"items", json::array({{{"extensionId", "e-9"}, {"displayName", 7}}})}}}},
       {},
       "Hosted directory response is invalid."},
      {"status", {{"status", 503}, {"body", "down"}}, {}, "Hosted directory returned 503."},
  };
  json routes = json::object();
  // Each case gets its own path prefix, such as "/members/directory", so one running portal serves
  // the whole table.
  for (const auto& c : kCases) routes[std::string("GET /") + c.name + "/directory"] = c.route;
  start(routes);
  for (const auto& c : kCases) {
    profiles_[0].api_url = portal_.base_url() + "/" + c.name;
    // Refresh is needed here: without it the result of the case before would come back from the
    // cache.
    const auto members = directory(true);
    if (*c.error) {
      ASSERT_FALSE(members.ok()) << c.name;
      EXPECT_EQ(members.error().message, c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(members.ok()) << c.name << ": " << failure(members);
    std::vector<std::string> ids;
    for (const auto& m : members.value()) ids.push_back(m.extension_id);
    EXPECT_EQ(ids, c.ids) << c.name;
  }
  profiles_[0].api_url = portal_.base_url() + "/status";
  // The error also carries the full address that was requested.
  EXPECT_EQ(directory(true).error().url, portal_.base_url() + "/status/directory");
}

// A failed list stays cached, so plain calls repeat the failure without a new request. Three
// things reach the portal here for the list: the first load, the call after a changed availability
// and the explicit refresh.
TEST_F(HostedDirectoryTest, SharesOneLoadAndKeepsAFailureUntilRefreshOrAvailability) {
  start({{"GET /directory", {{"status", 500}, {"delay_ms", 300}}}, {"PUT /presence/availability", {{"status", 204}}}});
  std::optional<Result<std::vector<TeamMember>>> first, second;
  // The 300 ms delay keeps the first request open while the second call arrives, so both callers
  // wait on one load and the count stays at 1.
  repo_->directory(false, [&](auto r) { first.emplace(r); });
  repo_->directory(false, [&](auto r) { second.emplace(r); });
  ASSERT_TRUE(wait_for([&] { return first && second; }));
  EXPECT_FALSE(first->ok());
  EXPECT_FALSE(second->ok());
  EXPECT_EQ(requests("/directory"), 1u);

  EXPECT_EQ(failure(directory()), "Hosted directory returned 500.");  // the cached failure
  EXPECT_EQ(requests("/directory"), 1u);

  // Without a readable list there is no own member either.
  const auto me = self();
  // An unreadable list is a success without a member for self(), not an error. It also sends no
  // request, as the count of 2 further down shows.
  ASSERT_TRUE(me.ok());
  EXPECT_FALSE(me.value());

  // A successful availability change drops the cached list, so the next call asks again although
  // refresh is false.
  ASSERT_TRUE(set_availability("away").ok());
  EXPECT_FALSE(directory().ok());
  EXPECT_EQ(requests("/directory"), 2u);
  EXPECT_FALSE(directory(true).ok());
  EXPECT_EQ(requests("/directory"), 3u);
}

// self() finds e-1 by the profile's extension id, the same member that directory() leaves out.
TEST_F(HostedDirectoryTest, SelfIsTheListedMemberOrNoneWithoutAProfile) {
  start({{"GET /directory", {{"json", {{"items", kMembers}}}}}});
  const auto me = self();
  ASSERT_TRUE(me.ok() && me.value());
  EXPECT_EQ(me.value()->display_name, "Me");
  EXPECT_EQ(me.value()->availability, "available");

  // The list is loaded again for the new id, which no entry has, so self() succeeds with no
  // member.
  profiles_[0].extension_id = "e-unlisted";
  ASSERT_TRUE(directory(true).ok());
  const auto unlisted = self();
  ASSERT_TRUE(unlisted.ok());
  EXPECT_FALSE(unlisted.value());

  // Without a profile the answers are empty at once, even though a list was loaded just before and
  // no refresh is asked for.
  profiles_.clear();
  const auto none = self();
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value());
  EXPECT_TRUE(directory().value().empty());
}

// Bodies are compared as text, so the key order of the availability body matters, and
// "statusMessage" is sent even though it is empty.
TEST_F(HostedDirectoryTest, SendsHeartbeatAndAvailabilityWithTheToken) {
  start({{"PUT /presence/availability", {{"status", 200}, {"body", ""}}},
         {"PUT /denied/presence/availability", {{"status", 409}, {"body", "not now"}}},
         {"POST /denied/presence/heartbeat", {{"status", 401}}}});
  ASSERT_TRUE(heartbeat().ok());
  ASSERT_TRUE(set_availability("away").ok());
  auto sent = portal_.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["method"], "POST");
  EXPECT_EQ(sent[0]["path"], "/presence/heartbeat");
  EXPECT_EQ(sent[0]["body"], "{}");
  EXPECT_EQ(sent[0]["headers"]["content-type"], "application/json; charset=utf-8");
  EXPECT_EQ(sent[0]["headers"]["x-bv-member-token"], "tok-1");
  EXPECT_EQ(sent[1]["method"], "PUT");
  EXPECT_EQ(sent[1]["body"], R"({"status":"away","statusMessage":""})");
  EXPECT_EQ(sent[1]["headers"]["x-bv-member-token"], "tok-1");

  profiles_[0].api_url = portal_.base_url() + "/denied";
  // The reply's body is added to the message when there is one: 409 with "not now" ends in ": not
  // now", while 401 without a body ends in a full stop.
  EXPECT_EQ(failure(set_availability("dnd")), "Hosted availability returned 409: not now");
  EXPECT_EQ(failure(heartbeat()), "Hosted heartbeat returned 401.");

  // An empty token sends nothing; a refused token request is the caller's failure.
  channel_.table().set_reply("hostedMemberToken", MethodReply::success(Value("")));
  // The count is taken before the four calls that follow and compared at the end, which shows that
  // none of them reached the portal.
  const size_t before = portal_.requests().size();
  // With an empty token a heartbeat is skipped and counts as done, whereas a status change or a
  // team list must tell the caller that it failed.
  EXPECT_TRUE(heartbeat().ok());
  EXPECT_EQ(failure(set_availability("busy")), "Hosted member token is unavailable.");
  EXPECT_EQ(failure(directory(true)), "Hosted member token is unavailable.");
  channel_.table().set_reply("hostedMemberToken",
                             MethodReply::error("hosted_token_unavailable",
                                                std::string("The migrated hosted member token is unavailable.")));
  // Here even the heartbeat fails, and the channel's own error code reaches the caller unchanged.
  const auto refused = heartbeat();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "hosted_token_unavailable");
  EXPECT_EQ(portal_.requests().size(), before);
}

// Both a plain http address and an empty one count as no address. The http one carries the port of
// the running portal, so the empty request list at the end means something. Lists, heartbeats and
// brands then succeed with nothing, and only the status change fails.
TEST_F(HostedDirectoryTest, AProfileWithoutAnHttpsAddressIsNeverSentTheToken) {
  start({});
  for (const std::string& url : {"http://127.0.0.1:" + std::to_string(portal_.port()), std::string()}) {
    profiles_[0].api_url = url;
    EXPECT_TRUE(directory(true).value().empty()) << url;
    EXPECT_TRUE(heartbeat().ok());
    EXPECT_EQ(failure(set_availability("away")), kHostedProfileUnavailable);
    const auto brand = branding(true);
    ASSERT_TRUE(brand.ok()) << failure(brand);
    EXPECT_FALSE(brand.value());
  }
  EXPECT_EQ(channel_.table().count("hostedMemberToken"), 0u);
  // The hosted profile still exists, so the brand does not fall back to the operator's
  // provisioning portal either.
  EXPECT_EQ(channel_.table().count("provisioningRefreshContext"), 0u);
  EXPECT_TRUE(portal_.requests().empty());
}

// The logos are read from "branding", then "mobile", then the logo's "url"; the name and colours
// come from the top level of the reply.
TEST_F(HostedDirectoryTest, ReadsTheHostedBrandWithoutTheToken) {
  const json mobile = {{"logo900_576", {{"url", "https://p.example/logo.png"}}},
                       {"logoDark", {{"url", "https://p.example/dark.png"}}}};
  start({{"GET /branding", {{"json", {{"name", "Acme"}, {"themeColor", "#112233"}, {"branding", {{"mobile", mobile}}}}}}},
         {"GET /bad/branding", {{"json", {{"branding", {{"mobile", {{"logoDark", {{"url", 7}}}}}}}}}}},
         {"GET /nolevel/branding", {{"json", {{"branding", {{"mobile", "none"}}}, {"buttonColor", "#fff"}}}}},
         {"GET /down/branding", {{"status", 404}}}});
  const auto brand = branding();
  ASSERT_TRUE(brand.ok() && brand.value()) << failure(brand);
  EXPECT_EQ(brand.value()->name, "Acme");
  EXPECT_EQ(brand.value()->theme_color, "#112233");
  EXPECT_EQ(brand.value()->logo_url, "https://p.example/logo.png");
  EXPECT_EQ(brand.value()->dark_logo_url, "https://p.example/dark.png");
  EXPECT_TRUE(brand.value()->help_links.empty());
  EXPECT_FALSE(brand.value()->appearance);
  EXPECT_FALSE(portal_.requests()[0]["headers"].contains("x-bv-member-token"));
  EXPECT_EQ(channel_.table().count("hostedMemberToken"), 0u);

  profiles_[0].api_url = portal_.base_url() + "/bad";
  // The profile already points to "/bad", yet the brand read before is returned; the refresh on
  // the next line meets the bad reply, whose logo address is a number.
  EXPECT_TRUE(branding().ok());  // cached
  EXPECT_EQ(failure(branding(true)), "Hosted branding response is invalid.");
  profiles_[0].api_url = portal_.base_url() + "/nolevel";
  // A "mobile" that is a string rather than an object means no logos, not an invalid reply, and
  // the button colour is still read.
  const auto plain = branding(true);
  ASSERT_TRUE(plain.ok() && plain.value()) << failure(plain);
  EXPECT_EQ(plain.value()->logo_url, "");
  EXPECT_EQ(plain.value()->button_color, "#fff");
  profiles_[0].api_url = portal_.base_url() + "/down";
  EXPECT_EQ(failure(branding(true)), "Hosted branding returned 404.");
}

// Fixture for the brand without a hosted profile, where the request is built from the refresh
// context that the platform channel returns.
class PortalBrandTest : public HostedDirectoryTest {
 protected:
  // One limit serves for both opening the connection and waiting for the answer; the default
  // equals the 12000 ms of the options.
  void start_portal(const json& route, std::chrono::milliseconds limit = std::chrono::seconds(12)) {
    AppHostedDirectoryRepository::Options options;
    options.portal_open_limit = limit;
    options.portal_answer_limit = limit;
    start({{"POST /parse/functions/autoProvisioning", route}}, options);
    // Must follow start(), which fills in a hosted profile; with that profile left, the hosted
    // brand would be asked for instead.
    profiles_.clear();
    set_context(R"({"operatorCode":"AcmeOp","version":7,"accounts":[]})");
  }
  // The context travels as JSON text inside a string value, so tests can also pass text that does
  // not parse.
  void set_context(const std::string& text) {
    channel_.table().set_reply("provisioningRefreshContext", MethodReply::success(Value(text)));
  }
};

// The reply's operator code is matched without regard to case: "ACMEOP" answers for "AcmeOp".
// Spaces around the addresses and the contact email are removed, and "title1" with "link1" becomes
// one help link.
TEST_F(PortalBrandTest, AsksTheProvisioningPortalWithoutAHostedProfile) {
  const json result = {{"operatorcode", "ACMEOP"},
                       {"logo", {{"url", " https://op.example/logo.png "}}},
                       {"operatorwingraphics", {{"logoDark", {{"url", "https://op.example/dark.png "}}}}},
                       {"settings",
                        {{"miscellaneous",
                          {{"themecolor", "#123456"},
                           {"callBtnColor", "#00ff00"},
                           {"contactEmail", " help@op.example "},
                           {"title1", "Guide"},
                           {"link1", "https://op.example/guide"}}}}}};
  start_portal({{"json", {{"result", result}}}});
  const auto brand = branding();
  ASSERT_TRUE(brand.ok() && brand.value()) << failure(brand);
  EXPECT_EQ(brand.value()->logo_url, "https://op.example/logo.png");
  EXPECT_EQ(brand.value()->dark_logo_url, "https://op.example/dark.png");
  EXPECT_EQ(brand.value()->theme_color, "#123456");
  EXPECT_EQ(brand.value()->button_color, "#00ff00");
  EXPECT_EQ(brand.value()->contact_email, "help@op.example");
  EXPECT_EQ(brand.value()->help_links, (std::vector<PortalHelpLink>{{"Guide", "https://op.example/guide"}}));
  EXPECT_EQ(brand.value()->name, "");

  const auto sent = portal_.requests();
  ASSERT_EQ(sent.size(), 1u);
  // The operator code from the context is sent as both user and account name with an empty
  // password, and version 7 is passed on. The comparison is by text, so the order of the keys
  // counts.
  EXPECT_EQ(sent[0]["body"],
            R"({"username":"AcmeOp","password":"","accountName":"AcmeOp","classtype":"Brevant","device":"windows",)"
            R"("settingsOnly":true,"reprovision":true,"version":7})");
  EXPECT_EQ(sent[0]["headers"]["x-parse-application-id"], "app-id-1");
  EXPECT_EQ(sent[0]["headers"]["content-type"], "application/json; charset=utf-8");
}

// The five contexts either hold no usable operator code, are marked as hosted, or are not a JSON
// object. Each gives a success without a brand and sends nothing.
TEST_F(PortalBrandTest, NothingWithoutAnOperatorAndFailuresOtherwise) {
  start_portal({{"json", {{"result", {{"operatorcode", "other"}}}}}});
  for (const char* context : {"{}", R"({"operatorCode":""})", R"({"operatorCode":"AcmeOp","hosted":true})", "[1]",
                              "not json"}) {
    set_context(context);
    const auto brand = branding(true);
    ASSERT_TRUE(brand.ok()) << context << ": " << failure(brand);
    EXPECT_FALSE(brand.value()) << context;
  }
  EXPECT_TRUE(portal_.requests().empty());

  set_context(R"({"operatorCode":"AcmeOp"})");
  // The route answers with the operator code "other", which is not the one asked for, so its brand
  // is refused.
  EXPECT_EQ(failure(branding(true)), "Portal branding provider mismatch.");
  // A context without a version sends 0. Index 0 is this request, since the list was still empty
  // above.
  EXPECT_EQ(json::parse(portal_.requests()[0]["body"].get<std::string>())["version"], 0);
}

// The body names the right operator, so the status 201 alone causes the failure.
TEST_F(PortalBrandTest, AStatusOtherThan200IsUnavailable) {
  start_portal({{"status", 201}, {"json", {{"result", {{"operatorcode", "acmeop"}}}}}});
  EXPECT_EQ(failure(branding()), "Portal branding unavailable.");
}

// The portal answers after 3000 ms but the limits are 200 ms, so the call ends with the timeout
// kind, which callers can tell from a refused or invalid reply.
TEST_F(PortalBrandTest, ASilentPortalTimesOut) {
  start_portal({{"delay_ms", 3000}, {"json", {{"result", {{"operatorcode", "acmeop"}}}}}},
               std::chrono::milliseconds(200));
  const auto brand = branding();
  ASSERT_FALSE(brand.ok());
  EXPECT_EQ(brand.error().kind, AppError::Kind::kTimeout);
}

}  // namespace
}  // namespace quillon::ui
