/*
 * Checks the address parsing on its own, and the conference actions end to end through a
 * HostedApiClient, a fake portal and a directory that answers from plain fields. start creates the
 * client and the repository, so it has to run before act, roster or other use of repo_. act and
 * roster turn callbacks into return values, so one action is complete, reply included, before the
 * next begins; bodies then shows what was posted. The fixture's tests stay with call "c1", because
 * the repository keeps its memory per call id.
 */
#include "ui/calls/hosted_conference_repository.h"

#include <gtest/gtest.h>

#include "ui/testing/fake_hosted_portal.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

TeamMember member(std::string id, std::string extension, std::string name) {
  TeamMember m;
  m.extension_id = std::move(id);
  m.extension = std::move(extension);
  m.display_name = std::move(name);
  return m;
}

// The team directory as the roster reads it.
struct FakeDirectory : NativeHostedDirectoryRepository {
  std::optional<TeamMember> own;
  std::vector<TeamMember> members;
  // One switch fails both directory and self, so a roster built with it has neither names nor the
  // user's own entry to draw on.
  bool fails = false;
  // Calls done before returning, as self does, so with this fake the whole roster is built inside
  // the conferenceRoster call.
  void directory(bool, ResultCallback<std::vector<TeamMember>> done) override {
    if (fails) return done(AppError::of(AppError::Kind::kNetwork, "down"));
    done(members);
  }
  void self(ResultCallback<std::optional<TeamMember>> done) override {
    if (fails) return done(AppError::of(AppError::Kind::kNetwork, "down"));
    done(own);
  }
  void heartbeat(ResultCallback<Ok> done) override { done(Ok{}); }
  void setAvailability(const std::string&, ResultCallback<Ok> done) override { done(Ok{}); }
  void branding(bool, ResultCallback<std::optional<AppBranding>> done) override { done(std::optional<AppBranding>()); }
};

// identity and number start as the same raw text. The roster rewrites only the number, so
// "sip:201@pbx" comes back with number 201 and its identity unchanged.
CallParty party(const std::string& number, const std::string& name = "", bool muted = false) {
  CallParty p;
  p.identity = number;
  p.number = number;
  p.displayName = name;
  p.muted = muted;
  return p;
}

// The entry has no number, which extension would refuse. Its actions work because isSelf is tested
// before the number is looked at.
CallParty self_entry() {
  CallParty p;
  p.identity = "conference-self";
  p.isSelf = true;
  return p;
}

class HostedConferenceTest : public ::testing::Test {
 protected:
  void start(const json& routes) {
    ASSERT_TRUE(portal_.start(routes));
    channel_.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
    HostedApiClient::Options options;
    options.tls = portal_.tls();
    const std::string url = portal_.base_url();
    client_ = std::make_unique<HostedApiClient>(
        [url](ProfilesCallback done) { done(std::vector<HostedProfile>{{true, "ext-7", url, "100"}}); },
        channel_.startup(), options);
    repo_ = std::make_unique<HostedConferenceRepository>(*client_, directory_);
  }
  // Hands start a callback that stores the result and waits for it. If the callback does not come,
  // the expectation fails and an error is returned, so the empty optional is not read.
  template <class T>
  Result<T> await(std::function<void(ConferenceRosterGateway::Done<T>)> start) {
    std::optional<Result<T>> out;
    start([&](Result<T> r) { out = std::move(r); });
    EXPECT_TRUE(wait_for([&] { return out.has_value(); }));
    return out ? *out : Result<T>(AppError{});
  }
  Status act(std::function<void(ConferenceRosterGateway::Done<Ok>)> start) { return await<Ok>(std::move(start)); }
  // Reads the roster of call "c1", the id under which the tests also record their actions.
  std::vector<CallParty> roster(const std::vector<CallParty>& parties) {
    auto r = await<std::vector<CallParty>>([&](auto d) { repo_->conferenceRoster("c1", parties, d); });
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value() : std::vector<CallParty>{};
  }
  // Keeps only the conference posts, in the order the portal lists them, so requests to other
  // paths do not disturb the comparison.
  std::vector<json> bodies() const {
    std::vector<json> out;
    for (const auto& r : portal_.requests()) {
      if (r["path"] == "/call-conference") out.push_back(json::parse(r["body"].get<std::string>()));
    }
    return out;
  }

  testing::ScriptedChannel channel_;
  testing::FakeHostedPortal portal_;
  // repo_ keeps references to directory_ and client_. Both are declared before it and are
  // therefore destroyed after it.
  FakeDirectory directory_;
  std::unique_ptr<HostedApiClient> client_;
  std::unique_ptr<HostedConferenceRepository> repo_;
};

TEST(HostedConferenceExtension, TakesTheUserPartOrTheDialableText) {
  struct Case {
    const char* address;
    const char* extension;  // empty: refused
  } const cases[] = {
      {"sip:201@pbx.example", "201"}, {"<SIPS:202;user=phone>", "202"}, {" 203 ", "203"},
      {"sip:%2B44%2A1@pbx", "+44*1"},  {"Reception", ""},              {"sip:ann@pbx", ""},
      {"", ""},                        {"20 4", ""},               {"sip:;x sip:205@pbx", "205"},
      {"Desk <sip:206>", "206"},
  };
  // The table covers both paths. " 203 " has no scheme and is trimmed to 203, while "20 4" keeps
  // its inner space and is refused. "sip:ann@pbx" yields the user part "ann", which is not
  // dialable, and there is no second try with the whole text.
  for (const auto& c : cases) {
    const auto r = HostedConferenceRepository::extension(c.address);
    // Looks at the first character: an expected text of "" holds just its terminator, which is
    // zero and selects the refusal branch.
    if (*c.extension) {
      ASSERT_TRUE(r.ok()) << c.address;
      EXPECT_EQ(r.value(), c.extension) << c.address;
    } else {
      ASSERT_FALSE(r.ok()) << c.address;
      EXPECT_EQ(r.error().message, "Participant extension is unavailable.") << c.address;
    }
  }
  // A remote text near the dial limit is read without recursing per character.
  const std::string digits(32000, '5');
  // The two forms take different ways through extension: bare digits find no scheme and are
  // trimmed, the other goes through the scan for the user part.
  for (const std::string& address : {digits, "sip:" + digits + "@pbx"}) {
    const auto r = HostedConferenceRepository::extension(address);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().size(), digits.size());
  }
  // The one bad character follows 32000 good ones, so the refusal shows that the text is checked
  // to its end.
  const auto refused = HostedConferenceRepository::extension("sip:" + digits + "x@pbx");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Participant extension is unavailable.");
}

// Each action is one POST with its target; leave and end send none.
TEST_F(HostedConferenceTest, SendsEachActionWithItsTarget) {
  // No route is set up, and the portal's default answer is accepted as a success, as the checks
  // below show.
  start(json::object());
  EXPECT_TRUE(act([&](auto d) { repo_->muteConferenceParticipant("c1", party("sip:201@pbx"), true, d); }).ok());
  EXPECT_TRUE(act([&](auto d) { repo_->muteConferenceParticipant("c1", self_entry(), false, d); }).ok());
  EXPECT_TRUE(act([&](auto d) { repo_->endConferenceParticipant("c1", party("202"), d); }).ok());
  EXPECT_TRUE(act([&](auto d) { repo_->restoreConferenceParticipant("c1", party("202"), d); }).ok());
  EXPECT_TRUE(act([&](auto d) { repo_->endConferenceParticipant("c1", self_entry(), d); }).ok());
  EXPECT_TRUE(act([&](auto d) { repo_->endConference("c1", d); }).ok());
  // The order matters in this comparison. The first target is 201 although the party was given as
  // "sip:201@pbx", so the extension is sent and not the address.
  const std::vector<json> expected = {
      {{"action", "mute"}, {"target", "201"}, {"anchor", nullptr}},
      {{"action", "unmute"}, {"target", "self"}, {"anchor", nullptr}},
      {{"action", "drop"}, {"target", "202"}, {"anchor", nullptr}},
      {{"action", "add"}, {"target", "202"}, {"anchor", nullptr}},
      {{"action", "leave"}, {"target", nullptr}, {"anchor", nullptr}},
      {{"action", "end"}, {"target", nullptr}, {"anchor", nullptr}},
  };
  EXPECT_EQ(bodies(), expected);
  EXPECT_EQ(portal_.requests().at(0)["headers"]["x-bv-member-token"], "tok-1");

  // Refused before any request: no extension, or the user's own entry.
  const auto reception = act([&](auto d) { repo_->muteConferenceParticipant("c1", party("Reception"), true, d); });
  EXPECT_EQ(reception.error().message, "Participant extension is unavailable.");
  const auto own = act([&](auto d) { repo_->restoreConferenceParticipant("c1", self_entry(), d); });
  EXPECT_EQ(own.error().message, "The local participant cannot be added remotely.");
  // Still six posts: neither of the two refused actions reached the portal.
  EXPECT_EQ(bodies().size(), expected.size());
}

TEST_F(HostedConferenceTest, AnythingButOkTrueIsARejection) {
  start({{"POST /call-conference",
          {{"sequence", json::array({{{"json", {{"ok", false}}}}, {{"json", json::object()}}, {{"json", json::array()}},
                                     {{"json", {{"ok", "true"}}}}, {{"status", 500}}})}}}});
  // The first four answers fail on their body: ok false, ok missing, an array in place of an
  // object, and ok as a string. The fifth, status 500, is left for the call after the loop.
  for (int i = 0; i < 4; ++i) {
    const auto r = act([&](auto d) { repo_->muteConferenceParticipant("c1", party("201"), true, d); });
    ASSERT_FALSE(r.ok()) << i;
    EXPECT_EQ(r.error().message, "The conference server rejected the action.") << i;
  }
  // The request's own failure comes through as it is.
  const auto http = act([&](auto d) { repo_->muteConferenceParticipant("c1", party("201"), true, d); });
  EXPECT_EQ(http.error().kind, AppError::Kind::kHttp);
  // Nothing was recorded: the roster keeps the party's own state.
  EXPECT_FALSE(roster({party("201")}).at(1).muted);
}

TEST_F(HostedConferenceTest, TheRosterFollowsTheDirectoryAndTheUsersActions) {
  start(json::object());
  directory_.own = member("e-100", "100", "Ann Admin");
  directory_.members = {member("e-201", "201", "Bob Builder"), member("e-203", "203", "  ")};
  auto r = roster({party("sip:201@pbx", "bob"), party("Reception", "Front desk"), party("sip:100@pbx"),
                   party("203", "", true)});
  // Four participants go in and four entries come out: the user's own entry is put in front, and
  // "sip:100@pbx" drops out because 100 is the user's own extension.
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].identity, "conference-self");
  EXPECT_EQ(r[0].displayName, "Ann Admin");
  EXPECT_EQ(r[0].number, "100");
  EXPECT_TRUE(r[0].isSelf);
  EXPECT_EQ(r[1].number, "201");
  EXPECT_EQ(r[1].displayName, "Bob Builder");
  EXPECT_EQ(r[2].number, "Reception");
  EXPECT_EQ(r[2].displayName, "Front desk");
  EXPECT_EQ(r[3].displayName, "203");  // a blank directory name is no name
  EXPECT_TRUE(r[3].muted);

  ASSERT_TRUE(act([&](auto d) { repo_->muteConferenceParticipant("c1", party("201"), true, d); }).ok());
  ASSERT_TRUE(act([&](auto d) { repo_->endConferenceParticipant("c1", party("201"), d); }).ok());
  r = roster({party("201")});
  // The party passed in reports neither flag, so both come from the actions remembered under 201.
  // Dropping does not clear the earlier mute.
  EXPECT_TRUE(r.at(1).removed && r.at(1).muted);
  ASSERT_TRUE(act([&](auto d) { repo_->restoreConferenceParticipant("c1", party("201"), d); }).ok());
  r = roster({party("201")});
  // Adding back clears the drop and the mute together, although no unmute was sent.
  EXPECT_FALSE(r.at(1).removed || r.at(1).muted);

  // After leaving, the roster no longer starts with the user.
  ASSERT_TRUE(act([&](auto d) { repo_->endConferenceParticipant("c1", self_entry(), d); }).ok());
  r = roster({party("201")});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].number, "201");
  ASSERT_TRUE(act([&](auto d) { repo_->endConference("c1", d); }).ok());
  EXPECT_EQ(roster({}).size(), 1u);  // ending forgets the call

  // A directory that fails: "You", an empty number, the parties' own names.
  directory_.fails = true;
  r = roster({party("201", "bob")});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].displayName, "You");
  EXPECT_EQ(r[0].number, "");
  EXPECT_EQ(r[1].displayName, "bob");
}

}  // namespace
}  // namespace quillon::ui
