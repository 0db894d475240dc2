#include "ui/platform/remote_phone_book_repository.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include "ui/testing/fake_hosted_portal.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;
using testing::FakeHostedPortal;
using testing::ScriptedChannel;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

constexpr char kBookPath[] = "/parse/functions/RemotePhoneBook";
// Joined to a host name this makes a directory address. The tests below count it as shared when
// the host is the portal's own and the scheme is https.
const std::string kDirectory = "/api/v1/cloud-contacts/directory/7?token=t";

// The spaces around the display name are deliberate: the source list must keep them, while the
// published state must show "Office book" without them. An empty managed argument stands for an
// account with no shared directory.
Json account(const std::string& source, const std::string& managed = "", bool enabled = true) {
  return Json{{"profileId", 4},         {"username", "100"},     {"password", "sip-secret"},
              {"domain", "pbx.example"}, {"displayName", " Office book "}, {"source", source},
              {"enabled", enabled},     {"managedSource", managed}};
}

// Both this password and the account's contain the word "secret", which lets the cache test search
// a file for either with one check.
Json context(Json accounts, const std::string& code = "acme") {
  return Json{{"operatorCode", code}, {"username", "prov"}, {"password", "prov-secret"}, {"accounts", accounts}};
}

std::vector<std::string> names(const std::vector<HostedContact>& contacts) {
  std::vector<std::string> out;
  for (const auto& c : contacts) out.push_back(c.display_name);
  return out;
}

// Covers which sources a context yields and in what order. A disabled account still brings in its
// shared directory but not its own book. When both addresses are equal, one source remains and it
// carries the account's display name. A managed address on another host is dropped, and an entry
// that is not an object, such as the 7, is passed over.
TEST(RemotePhoneBookSources, ASharedDirectoryComesBeforeTheAccountsOwnBook) {
  const std::string shared = "https://portal.example" + kDirectory;
  struct Case {
    Json accounts;
    std::vector<std::string> sources;  // each source's "source" and display name
  } const kCases[] = {
      {Json::array({account("https://book.example/x", shared)}),
       {shared + " Shared contacts", "https://book.example/x  Office book "}},
      {Json::array({account("https://book.example/x", shared, false)}), {shared + " Shared contacts"}},
      {Json::array({account(shared, shared)}), {shared + "  Office book "}},
      {Json::array({account("https://book.example/x", "https://other.example" + kDirectory)}),
       {"https://book.example/x  Office book "}},
      {Json::array({account("https://book.example/x", "", false), 7}), {}},
      {Json::array(), {}},
  };
  for (const auto& c : kCases) {
    const auto sources = remotePhoneBookSources(context(c.accounts), "portal.example");
    ASSERT_TRUE(sources.ok()) << c.accounts.dump();
    std::vector<std::string> seen;
    for (const auto& s : sources.value()) {
      // The address and the name are joined with one space. As the name starts with a space of its
      // own, the expected text has two, as in "/x  Office book ".
      seen.push_back(s["source"].get<std::string>() + " " + s["displayName"].get<std::string>());
    }
    EXPECT_EQ(seen, c.sources) << c.accounts.dump();
  }
  // A missing "accounts" key means no sources, but one of the wrong type is an error, as is an
  // operator code that is not a text. The two must stay apart, since an error fails the refresh
  // instead of showing an empty book.
  Json no_accounts = context(Json::array());
  no_accounts.erase("accounts");
  EXPECT_TRUE(remotePhoneBookSources(no_accounts, "portal.example").value().empty());
  EXPECT_FALSE(remotePhoneBookSources(context(Json::object()), "portal.example").ok());
  Json numeric_code = context(Json::array());
  numeric_code["operatorCode"] = 12;
  EXPECT_FALSE(remotePhoneBookSources(numeric_code, "portal.example").ok());
}

TEST(RemotePhoneBookSources, ParametersAndSourceIdsAreThePortals) {
  const Json ctx = context(Json::array());
  const Json web = account("https://book.example/x");
  // Comparing the dumped text also pins the order of the keys, because ordered_json writes them in
  // the order they were inserted.
  EXPECT_EQ(remotePhoneBookParameters(ctx, web, "portal.example").dump(),
            R"({"username":"prov","accountName":"acme","password":"prov-secret","classtype":"Brevant",)"
            R"("sipusername":"100","sippassword":"sip-secret","sipdomain":"pbx.example"})");
  // The extra "directorySource" key appears for an https address on the portal's host. The same
  // address over plain http does not get it.
  Json managed = web;
  managed["source"] = "https://portal.example" + kDirectory;
  EXPECT_EQ(remotePhoneBookParameters(ctx, managed, "portal.example")["directorySource"],
            "https://portal.example" + kDirectory);
  managed["source"] = "http://portal.example" + kDirectory;
  EXPECT_FALSE(remotePhoneBookParameters(ctx, managed, "portal.example").contains("directorySource"));

  // The operator code may carry the login itself. "user:part:acct" is cut at its last colon into
  // the user "user:part" and the account "acct", and the separate username "prov" is then ignored.
  // With no username, the code takes its place and the account name is left empty.
  struct Case {
    const char* code;
    const char* user;
    const char* username;
    const char* account_name;
  } const kCases[] = {
      {"acme", "prov", "prov", "acme"},
      {"acme", "", "acme", ""},
      {"user:part:acct", "prov", "user:part", "acct"},
  };
  for (const auto& c : kCases) {
    Json x = ctx;
    x["operatorCode"] = c.code;
    x["username"] = c.user;
    const Json p = remotePhoneBookParameters(x, web, "portal.example");
    EXPECT_EQ(p["username"], c.username) << c.code;
    EXPECT_EQ(p["accountName"], c.account_name) << c.code;
  }

  // These ids are written out in full because they outlive a run: they name the cache files and
  // prefix the contact ids. A change in how they are derived would leave existing cache files
  // unread.
  EXPECT_EQ(remotePhoneBookSourceId(ctx, web), "c079c81d51af5d78476e3119d0646f332c188bc67917e2afbcd18237c13f5705");
  // The address was switched to http above, so it is put back before its id is taken.
  managed["source"] = "https://portal.example" + kDirectory;
  EXPECT_EQ(remotePhoneBookSourceId(ctx, managed), "c52e569f5d8eb8c22304cb1215ac6dbe6bb00b700228f9ebedd8fe603aec50ce");
  // Missing fields still give a fixed id and not an exception.
  EXPECT_EQ(remotePhoneBookSourceId(Json{{"operatorCode", "acme"}}, Json::object()),
            "fa73475a76353762d708cafef103854df2714da473311203f500efe89c3a9b50");
}

// Feeds the parser one list with the odd rows it must accept, then a table of those it must
// refuse. One bad row refuses the whole reply, so a partly read book is not returned.
TEST(ParseRemotePhoneBook, ReadsRowsAndRefusesBadOnes) {
  const Json rows = Json::array({
      {{"Id", "1"}, {"FirstName", " Ann "}, {"LastName", "Lee"}, {"HomeNumber", {" 100 ", "100", ""}},
       {"WorkNumber", {"300"}}, {"Email", {"a@x.example", "b@x.example"}}, {"ContactSource", "google"}},
      {{"Id", "2"}, {"MobileNumber", {"200"}}, {"ContactSource", "Google"}},
      {{"Id", "3"}, {"Email", {"only@x.example"}}, {"Pellidor", nullptr}},
      {{"Id", "4"}},
      {{"Id", "1"}, {"FirstName", "Ann"}, {"LastName", "Again"}},
  });
  const auto parsed = parseRemotePhoneBook(Json{{"result", {{"results", rows}}}}, "src");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  const auto& c = parsed.value();
  // Five rows give four contacts: the second row with Id "1" takes the place of the first, at its
  // position. The other names show the fallbacks for a row without one, first a number, then an
  // e-mail address, then an empty text.
  EXPECT_EQ(names(c), (std::vector<std::string>{"Ann Again", "200", "only@x.example", ""}));
  EXPECT_EQ(c[0].contact_id, "src:1");
  // Row 0 is parsed alone here, because in the full list the later row with the same Id has
  // replaced it.
  const auto first = parseRemotePhoneBook(Json::array({rows[0]}), "src").value().front();
  // " 100 ", "100" and "" shrink to one home number: the texts are trimmed, the repeat is dropped
  // and so is the empty one. With the work number that makes two, and the first of them is the
  // primary one.
  ASSERT_EQ(first.numbers.size(), 2u);
  EXPECT_EQ(first.numbers[0], (HostedContactNumber{"home", "Home", "100", true}));
  EXPECT_EQ(first.numbers[1], (HostedContactNumber{"work", "Work", "300", false}));
  EXPECT_EQ(first.primary_number(), "100");
  EXPECT_EQ(first.email, "a@x.example, b@x.example");
  EXPECT_EQ(first.first_name, "Ann");
  EXPECT_EQ(first.contact_source, "google");
  // The source name is matched exactly, so "Google" with a capital is read as no source, while
  // "google" above is kept.
  EXPECT_EQ(c[1].contact_source, "");
  EXPECT_EQ(c[1].numbers[0].type, "mobile");

  // Builds eight wrappers around an empty list, "contacts" and "data" by turns. Eight levels are
  // accepted; the "result" put around them in the first case below makes nine and is refused,
  // which bounds how deep the parser goes.
  Json deep = Json::array();
  for (int i = 0; i < 8; ++i) deep = Json{{i % 2 ? "data" : "contacts", deep}};
  EXPECT_TRUE(parseRemotePhoneBook(deep, "s").ok());
  // The message tells which stage refused the value: the envelope, the response, the contact or
  // its fields. A bare 200 is an error here, while the repository reads {"result": 200} as a
  // source that is turned off. E-mail addresses are read as a list like the numbers, so a single
  // text there gives the numbers message.
  struct Case {
    Json value;
    const char* error;
  } const kCases[] = {
      {Json{{"result", deep}}, "Invalid phonebook envelope"},
      {Json{{"other", Json::array()}}, "Invalid phonebook response"},
      {200, "Invalid phonebook response"},
      {Json::array({{{"FirstName", "No id"}}}), "Invalid phonebook contact"},
      {Json::array({{{"Id", "   "}}}), "Invalid phonebook contact"},
      {Json::array({{{"Id", 5}}}), "Invalid phonebook contact"},
      {Json::array({"row"}), "Invalid phonebook contact"},
      {Json::array({{{"Id", "1"}, {"LastName", 7}}}), "Invalid phonebook field"},
      {Json::array({{{"Id", "1"}, {"HomeNumber", {"100", 200}}}}), "Invalid phonebook numbers"},
      {Json::array({{{"Id", "1"}, {"Email", "a@x.example"}}}), "Invalid phonebook numbers"},
  };
  for (const auto& k : kCases) {
    const auto r = parseRemotePhoneBook(k.value, "s");
    ASSERT_FALSE(r.ok()) << k.value.dump();
    EXPECT_EQ(r.error().message, k.error) << k.value.dump();
  }
}

// Holds one portal, one channel and one cache folder per test. Repositories made from it share
// that folder and portal, so a second one can stand for the program started again.
class PhoneBookTest : public ::testing::Test {
 protected:
  ~PhoneBookTest() override {
    // The repository goes first, while the channel, the portal and the lifecycle source it was
    // given still exist; the channel is closed after that.
    repo_.reset();
    channel_.close();
  }

  // Sets host_ from the port the portal was given, then builds the repository with it. shared()
  // and make_repository() both read host_, so they have to come after this call.
  void start_portal(const nlohmann::json& route) {
    ASSERT_TRUE(portal_.start({{std::string("POST ") + kBookPath, route}}));
    host_ = "127.0.0.1:" + std::to_string(portal_.port());
    repo_ = make_repository();
  }
  std::unique_ptr<AppRemotePhoneBookRepository> make_repository() {
    AppRemotePhoneBookRepository::Options options;
    options.portal = {host_, "app-id-1", portal_.tls()};
    options.cache_folder = dir_.filePath("remote-phonebook-cache");
    // The limit is handed over when the repository is built. A test that changes request_limit_
    // later must build a new repository for it to count.
    options.request_limit = request_limit_;
    options.lifecycle = &lifecycle_;
    return std::make_unique<AppRemotePhoneBookRepository>(nullptr, channel_.startup(), options);
  }
  void set_context(const Json& value) { set_context_text(value.dump()); }
  // The reply stays in place for later calls until it is set again, so changing it in the middle
  // of a pass imitates a change of accounts at that moment.
  void set_context_text(const std::string& text) {
    channel_.table().set_reply("remotePhoneBookContext", MethodReply::success(Value(text)));
  }
  std::string shared() const { return "https://" + host_ + kDirectory; }
  // Waits for the callback before returning, since the callback writes to a local variable of this
  // function.
  void refresh(bool force) {
    bool done = false;
    repo_->refresh(force, [&] { done = true; });
    ASSERT_TRUE(wait_for([&] { return done; }));
  }
  size_t book_requests() const { return portal_.requests().size(); }

  QTemporaryDir dir_;
  ScriptedChannel channel_;
  FakeHostedPortal portal_;
  AppLifecycleSource lifecycle_{false};
  std::string host_;
  std::chrono::milliseconds request_limit_{15000};
  std::unique_ptr<AppRemotePhoneBookRepository> repo_;
};

constexpr char kAnnRowsText[] = R"([{"Id": "1", "FirstName": "Ann", "HomeNumber": ["100"]},
                                    {"Id": "2", "FirstName": "bo"}])";
// A plain json value with sorted keys, unlike the ordered Json alias. It serves for replies and
// for comparisons by value, where the order of keys does not matter.
const nlohmann::json kAnnRows = nlohmann::json::parse(kAnnRowsText);

// Four contexts that must not lead to a request: one marked as hosted, one with an empty operator
// code, one with the code "kxro_12" and one whose single account is disabled. The portal would
// answer with contacts if it were asked, so both the untouched state and the request count would
// show a slip.
TEST_F(PhoneBookTest, NoRequestWithoutAStandaloneOperatorWithSources) {
  start_portal({{"json", {{"result", kAnnRows}}}});
  Json hosted = context(Json::array({account("https://book.example/x")}));
  hosted["hosted"] = true;
  const Json cases[] = {hosted, context(Json::array({account("https://book.example/x")}), ""),
                        context(Json::array({account("https://book.example/x")}), "kxro_12"),
                        context(Json::array({account("https://book.example/x", "", false)}))};
  for (const Json& c : cases) {
    set_context(c);
    // The refresh is forced so that an unchanged context cannot be the reason why nothing was
    // sent.
    refresh(true);
    EXPECT_EQ(repo_->state(), RemotePhoneBookState{}) << c.dump();
  }
  EXPECT_EQ(book_requests(), 0u);

  set_context_text("");  // no context at all: everything failed
  refresh(true);
  EXPECT_TRUE(repo_->state().failed);
  // When the context itself cannot be read, no source can be singled out, so the question is
  // answered with yes for both kinds. A single failing source, tested further down, names just its
  // own kinds.
  EXPECT_TRUE(repo_->state().failedFor("webService"));
  EXPECT_TRUE(repo_->state().failedFor("google"));
}

// One account with a shared directory gives two sources and therefore two requests, the shared one
// first. Both answer with the same rows, which have to be merged into two contacts and not four.
TEST_F(PhoneBookTest, FetchesEverySourceMergesAndCaches) {
  start_portal({{"json", {{"result", {{"results", kAnnRows}}}}}});
  const Json ctx = context(Json::array({account("https://book.example/x", shared())}));
  set_context(ctx);
  refresh(false);
  const RemotePhoneBookState& s = repo_->state();
  EXPECT_TRUE(s.available);
  EXPECT_FALSE(s.failed);
  // The name comes from the account's own book, trimmed, although the shared directory is the
  // first source.
  EXPECT_EQ(s.display_name, "Office book");
  EXPECT_EQ(names(s.contacts), (std::vector<std::string>{"Ann", "bo"}));  // the same rows of both sources once
  const auto sent = portal_.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["headers"]["x-parse-application-id"], "app-id-1");
  EXPECT_EQ(sent[0]["headers"]["content-type"], "application/json; charset=utf-8");
  const auto sources = remotePhoneBookSources(ctx, host_).value();
  // The body must match the parameter function's text character for character, key order included.
  EXPECT_EQ(sent[0]["body"], remotePhoneBookParameters(ctx, sources[0], host_).dump());
  EXPECT_EQ(Json::parse(sent[0]["body"].get<std::string>())["directorySource"], shared());
  EXPECT_EQ(sent[1]["body"], remotePhoneBookParameters(ctx, sources[1], host_).dump());
  const QString folder = dir_.filePath("remote-phonebook-cache");
  for (const auto& source : sources) {
    QFile file(folder + "/" + QString::fromStdString(remotePhoneBookSourceId(ctx, source)) + ".json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The file holds the rows as the portal sent them, not the parsed contacts, so reading the
    // cache goes through row parsing again. The "disabled" flag is stored beside them.
    EXPECT_EQ(nlohmann::json::parse(text.toStdString()), (nlohmann::json{{"contacts", kAnnRows}, {"disabled", false}}));
    EXPECT_FALSE(text.contains("secret"));
  }

  // Nothing changed: an unforced refresh asks nobody; a forced one asks every source.
  refresh(false);
  // The count stays at 2, one request per source from the first pass; the forced pass then adds
  // two more, which makes 4.
  EXPECT_EQ(book_requests(), 2u);
  refresh(true);
  EXPECT_EQ(book_requests(), 4u);
}

// The portal takes 1.5 seconds to answer, which leaves time to see a second repository show what
// the first one saved before its own reply arrives.
TEST_F(PhoneBookTest, CachedContactsShowBeforeThePortalAnswers) {
  start_portal({{"delay_ms", 1500}, {"json", kAnnRows}});
  const Json ctx = context(Json::array({account("https://book.example/x")}));
  set_context(ctx);
  refresh(false);
  ASSERT_EQ(repo_->state().contacts.size(), 2u);

  auto later = make_repository();
  bool done = false;
  later->refresh(false, [&] { done = true; });
  // Stopping on done as well ends the wait early if the contacts come only with the reply; the
  // check below then reports it.
  ASSERT_TRUE(wait_for([&] { return !later->state().contacts.empty() || done; }));
  EXPECT_FALSE(done);  // still waiting for the portal
  EXPECT_EQ(names(later->state().contacts), (std::vector<std::string>{"Ann", "bo"}));
  // The pass has to end before the variable is used again below, as its callback still writes to
  // it.
  ASSERT_TRUE(wait_for([&] { return done; }));

  // A cache file of bad JSON is ignored.
  const auto id = remotePhoneBookSourceId(ctx, remotePhoneBookSources(ctx, host_).value()[0]);
  // The file name is the source id, so the id is worked out again from the same context to find
  // the file the repository will read.
  QFile file(dir_.filePath("remote-phonebook-cache/" + QString::fromStdString(id) + ".json"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // Cut off in the middle of a list. The new repository must neither fail nor stay empty, but take
  // its two contacts from the portal.
  file.write("{\"contacts\": [");
  file.close();
  auto fresh = make_repository();
  done = false;
  fresh->refresh(false, [&] { done = true; });
  ASSERT_TRUE(wait_for([&] { return done; }));
  EXPECT_EQ(fresh->state().contacts.size(), 2u);
}

// The 200 is a value in the reply's body, not its HTTP status. It means that the book is turned
// off, which is neither a failure nor an available but empty book.
TEST_F(PhoneBookTest, A200ReplyDisablesTheSource) {
  start_portal({{"json", {{"result", 200}}}});
  set_context(context(Json::array({account("https://book.example/x")})));
  refresh(false);
  EXPECT_FALSE(repo_->state().available);
  EXPECT_FALSE(repo_->state().failed);
  EXPECT_TRUE(repo_->state().contacts.empty());
}

// The portal answers the first request with rows and the second with status 500. The contacts from
// the first pass must stay visible while the state reports the failure.
TEST_F(PhoneBookTest, AFailingSourceKeepsItsCachedContactsAndIsNamed) {
  start_portal({{"sequence", nlohmann::json::array({{{"json", kAnnRows}}, {{"status", 500}}})}});
  // Here the account's own source is the portal's directory address. This decides the names
  // reported on failure: "microsoft" and "google", and not "webService".
  set_context(context(Json::array({account(shared())})));
  refresh(false);
  ASSERT_EQ(repo_->state().contacts.size(), 2u);
  refresh(true);
  const auto& s = repo_->state();
  EXPECT_TRUE(s.failed);
  EXPECT_EQ(s.failed_sources, (std::set<std::string>{"microsoft", "google"}));
  EXPECT_TRUE(s.failedFor("google"));
  EXPECT_FALSE(s.failedFor("webService"));
  EXPECT_EQ(s.contacts.size(), 2u);
  refresh(false);  // a failed pass keeps no context key
  // The unforced refresh sent a third request. Had the failed pass counted as up to date, the
  // count would have stayed at 2 and the failure would have lasted until a forced refresh.
  EXPECT_EQ(book_requests(), 3u);
}

// Sends one direct request per case and compares the error text. The size limit is inclusive: a
// body of exactly kPhoneBookMaxBytes gets as far as JSON parsing, one byte more is refused for its
// size. A redirect and a 201 both count as failed requests, even when the 201 carries good rows.
TEST_F(PhoneBookTest, ThePortalRequestIsBoundedAndNeverRedirected) {
  struct Case {
    nlohmann::json route;
    const char* error;
  } const kCases[] = {
      {{{"body_size", kPhoneBookMaxBytes + 1}}, "Phonebook response too large"},
      {{{"body_size", kPhoneBookMaxBytes}}, "Invalid phonebook response"},  // not too large, not JSON
      {{{"status", 302}, {"headers", {{"location", "https://127.0.0.1:1/elsewhere"}}}}, "Phonebook request failed"},
      {{{"status", 201}, {"json", kAnnRows}}, "Phonebook request failed"},
      {{{"body_hex", "5b22ff225d"}}, "Invalid phonebook response"},
      {{{"delay_ms", 3000}, {"json", kAnnRows}}, "The provider's portal did not answer in time."},
  };
  const size_t last = std::size(kCases) - 1;
  // The portal works through this list one request at a time, so the table order is the order of
  // the replies and each case must send exactly one request.
  nlohmann::json sequence = nlohmann::json::array();
  for (const auto& c : kCases) sequence.push_back(c.route);
  // 20 MiB over TLS can take longer than the usual limit on a loaded machine.
  request_limit_ = std::chrono::minutes(3);
  start_portal({{"sequence", sequence}});
  for (const auto& c : kCases) {
    // The last one, a silent portal, with a short limit.
    if (&c == &kCases[last]) {
      request_limit_ = std::chrono::milliseconds(300);
      // Only the repository is replaced. The portal keeps its place in the sequence, so the next
      // reply is the one delayed by 3 seconds, ten times the new limit.
      repo_ = make_repository();
    }
    std::optional<Result<Json>> reply;
    // Goes straight to the request, past the context, the cache and the merging, so any object
    // will do as its parameters.
    repo_->portalRequest(Json{{"username", "u"}}, [&](Result<Json> r) { reply.emplace(std::move(r)); });
    // The wait is this long to go with the three-minute limit, so that the repository's own error
    // can arrive first.
    ASSERT_TRUE(wait_for([&] { return reply.has_value(); }, 200000)) << c.error;
    ASSERT_FALSE(reply->ok()) << c.route.dump().substr(0, 80);
    EXPECT_EQ(reply->error().message, c.error) << c.route.dump().substr(0, 80);
  }
}

// Pausing the program in the middle of a request must stop the timer and drop the answer, and
// resuming must start over at once without waiting for the timer.
TEST_F(PhoneBookTest, LeavingTheForegroundAbandonsThePass) {
  start_portal({{"delay_ms", 800}, {"json", kAnnRows}});
  set_context(context(Json::array({account("https://book.example/x")})));
  int published = 0;
  QObject::connect(repo_.get(), &AppRemotePhoneBookRepository::changed, [&] { ++published; });
  repo_->start();
  EXPECT_TRUE(repo_->refreshTimerActive());
  // The first publication marks a known point: the cache has been read and the portal has not yet
  // answered. Pausing right after it hits the pass while its request is open.
  ASSERT_TRUE(wait_for([&] { return published == 1; }));  // the (empty) cache is shown, the request sent
  lifecycle_.set_state(AppLifecycle::kPaused);
  EXPECT_FALSE(repo_->refreshTimerActive());
  ASSERT_TRUE(wait_for([&] { return book_requests() == 1; }));
  QTest::qWait(300);
  EXPECT_EQ(published, 1);  // the answer was not published
  EXPECT_TRUE(repo_->state().contacts.empty());

  lifecycle_.set_state(AppLifecycle::kResumed);  // a forced pass
  EXPECT_TRUE(repo_->refreshTimerActive());
  ASSERT_TRUE(wait_for([&] { return repo_->state().contacts.size() == 2; }));
  // One request from the abandoned pass and one from the resumed one.
  EXPECT_EQ(book_requests(), 2u);
  repo_->stop();
  EXPECT_FALSE(repo_->refreshTimerActive());
}

// The context is changed while the request for the first one is open. The running refresh must
// notice this, ask again for the new source and call its callback only after that.
TEST_F(PhoneBookTest, AContextChangeDuringThePassRunsANewOne) {
  start_portal({{"delay_ms", 500}, {"json", kAnnRows}});
  set_context(context(Json::array({account("https://book.example/x")})));
  int published = 0;
  QObject::connect(repo_.get(), &AppRemotePhoneBookRepository::changed, [&] { ++published; });
  bool done = false;
  repo_->refresh(false, [&] { done = true; });
  ASSERT_TRUE(wait_for([&] { return published == 1; }));
  const Json changed = context(Json::array({account("https://book.example/y")}));
  set_context(changed);
  ASSERT_TRUE(wait_for([&] { return done; }));
  EXPECT_EQ(book_requests(), 2u);
  const auto sources = remotePhoneBookSources(changed, host_).value();
  ASSERT_EQ(repo_->state().contacts.size(), 2u);
  // Both requests are answered with identical rows, so names and counts cannot tell them apart.
  // The source id in front of the contact id shows that these belong to the new address.
  EXPECT_EQ(repo_->state().contacts.front().contact_id, remotePhoneBookSourceId(changed, sources[0]) + ":1");
}

// After clear() the repository must look newly made: a default state, no cache folder and no
// memory of the context it last read.
TEST_F(PhoneBookTest, ClearForgetsEverythingAndDeletesTheCache) {
  start_portal({{"json", kAnnRows}});
  set_context(context(Json::array({account("https://book.example/x")})));
  refresh(false);
  ASSERT_TRUE(QDir(dir_.filePath("remote-phonebook-cache")).exists());
  std::optional<Result<Ok>> cleared;
  repo_->clear([&](Result<Ok> r) { cleared.emplace(r); });
  ASSERT_TRUE(wait_for([&] { return cleared.has_value(); }));
  EXPECT_FALSE(QDir(dir_.filePath("remote-phonebook-cache")).exists());
  EXPECT_EQ(repo_->state(), RemotePhoneBookState{});
  refresh(false);  // the context key was forgotten too
  // Had clear() kept the context key, the unforced refresh would have sent nothing and the count
  // would still be 1.
  EXPECT_EQ(book_requests(), 2u);
}

}  // namespace
}  // namespace quillon::ui
