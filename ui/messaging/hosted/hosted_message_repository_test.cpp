/*
 * Exercises the hosted chat repository end to end against a scripted team server, with the real
 * outbox, conversation cache and preference store writing into a temporary directory. The
 * fixture's start() wires the parts together and has to run before anything that uses the
 * repository, while run() turns a callback method into a plain returned result. Checks then look
 * from several sides: at the returned value, at the requests the server logged and at the files
 * left on disk. The row mapping functions and the two stores are also tested on their own, without
 * a server.
 */
#include "ui/messaging/hosted/hosted_message_repository.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <optional>
#include <sstream>

#include "ui/platform/preference_store.h"
#include "ui/testing/fake_team_server.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::FakeTeamServer;
using testing::ScriptedChannel;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// Directory answered on the spot from a member list that a test can swap at any time, even after
// the repository was built, because the repository holds a pointer to it. self() reports no
// member, so whatever a test learns about the signed-in user must come from the hosted profile.
class Directory : public NativeHostedDirectoryRepository {
 public:
  // An empty list and no list differ: {} is a directory that answers with nobody in it, while
  // nullopt makes directory() fail with a network error.
  std::optional<std::vector<TeamMember>> members = std::vector<TeamMember>{};
  void directory(bool, ResultCallback<std::vector<TeamMember>> done) override {
    if (!members) return done(AppError::of(AppError::Kind::kNetwork, "directory down"));
    done(*members);
  }
  void self(ResultCallback<std::optional<TeamMember>> done) override { done(std::optional<TeamMember>()); }
  void heartbeat(ResultCallback<Ok> done) override { done(Ok{}); }
  void setAvailability(const std::string&, ResultCallback<Ok> done) override { done(Ok{}); }
  void branding(bool, ResultCallback<std::optional<AppBranding>> done) override {
    done(std::optional<AppBranding>());
  }
};

// With an empty name the member has only its extension to show, which the listing test relies on.
TeamMember member(std::string id, std::string extension, std::string name, std::string avatar = {}) {
  TeamMember m;
  m.extension_id = std::move(id);
  m.extension = std::move(extension);
  m.display_name = std::move(name);
  m.avatar_url = std::move(avatar);
  return m;
}

// Both ends are included and the sequence is appended to the body, so messages(200, 201, "again")
// gives "again200" and "again201". A range with from above to gives an empty array.
json messages(int64_t from, int64_t to, const std::string& body = "m") {
  json rows = json::array();
  for (int64_t s = from; s <= to; ++s) rows.push_back({{"sequence", s}, {"body", body + std::to_string(s)}});
  return rows;
}

// The marker for an unreadable file keeps it distinct from an empty one. It is not valid JSON
// either, so outbox_file() cannot mistake a missing file for an empty list.
std::string read_file(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("(missing)");
}

class HostedMessageRepositoryTest : public ::testing::Test {
 protected:
  // Builds the objects in the order they depend on each other: server, API client, stores, then
  // the repository that refers to them. The state seeds the fake portal, and routes script single
  // replies by method and path, overriding what the portal would answer.
  void start(const json& state, const json& routes = json::object()) {
    ASSERT_TRUE(server_.start(state, routes));
    // Read after the server has started, because the profile carries its address. Address and
    // extension id together form the scope, base_url + "|ext-7", under which outbox entries and
    // cache files are kept.
    profiles_ = {{true, "ext-7", server_.base_url(), "107", "Gus"}};
    channel_.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
    HostedApiClient::Options options;
    options.tls = server_.tls();
    api_ = std::make_unique<HostedApiClient>(
        [this](ProfilesCallback done) {
          // Counting profile reads lets a test change the account in the middle of an operation.
          // With switch_profile_after_ at 1, the first read gives ext-7 and later ones give ext-8;
          // at 0 the account stays the same.
          ++profile_reads_;
          if (switch_profile_after_ && profile_reads_ > switch_profile_after_) {
            return done(std::vector<HostedProfile>{{true, "ext-8", server_.base_url(), "108"}});
          }
          done(profiles_);
        },
        channel_.startup(), options);
    // Outbox and cache share one directory, so tests can inspect or damage their files through
    // support_.
    outbox_ = std::make_unique<HostedMessageOutbox>(support_.path().toStdString());
    cache_ = std::make_unique<HostedConversationCache>(support_.path().toStdString());
    store_ = std::make_unique<AppPreferenceStore>(support_.filePath("prefs.json"));
    // No client id source is set, so sends use the built-in generator, and tests compare ids with
    // each other rather than with fixed values.
    repo_ = std::make_unique<HostedMessageRepository>(*api_, &directory_, *outbox_, *cache_,
                                                      DesktopListPreferences(store_.get()));
  }

  // Waits until the callback has delivered its result and returns it. If none comes, the
  // expectation fails and a default error is returned, so the caller still has a Result to look
  // at. T has to be spelled out at the call, since it cannot be deduced from a lambda passed as
  // std::function.
  template <class T>
  Result<T> run(const std::function<void(ResultCallback<T>)>& call) {
    std::optional<Result<T>> result;
    call([&](Result<T> r) { result.emplace(std::move(r)); });
    EXPECT_TRUE(wait_for([&] { return result.has_value(); }));
    return result ? std::move(*result) : Result<T>(AppError{});
  }
  Result<std::vector<Conversation>> list() {
    return run<std::vector<Conversation>>([&](auto done) { repo_->conversations(done); });
  }
  Result<std::vector<MessageEntry>> thread(const std::string& id) {
    return run<std::vector<MessageEntry>>([&](auto done) { repo_->loadConversation(id, done); });
  }
  Result<MessageEntry> send(const std::string& id, const std::string& body) {
    return run<MessageEntry>([&](auto done) { repo_->send(id, body, done); });
  }
  // The path includes the query string, and the match is a plain prefix: "/conversations" also
  // picks up "/conversations/c1/messages". Counts are therefore taken before later requests can
  // add to them.
  std::vector<json> logged(const std::string& method, const std::string& prefix) {
    std::vector<json> out;
    for (auto& r : server_.requests(method)) {
      if (r["path"].get<std::string>().rfind(prefix, 0) == 0) out.push_back(r);
    }
    return out;
  }
  static std::string failure(const AppError& e) { return e.message; }
  // Parsing without exceptions turns missing or broken text into a discarded value, which is not
  // equal to json::array(). A comparison with an empty array thus proves that the file exists and
  // holds an empty list.
  json outbox_file() {
    const auto text = read_file(support_.filePath("hosted-message-outbox.json"));
    return json::parse(text, nullptr, false);
  }

  // Members are destroyed in reverse order, so the declaration order matters: the repository goes
  // first, then the stores and client it refers to, and the temporary directory last, after its
  // users are gone.
  QTemporaryDir support_;
  ScriptedChannel channel_;
  FakeTeamServer server_;
  Directory directory_;
  std::vector<HostedProfile> profiles_;
  int profile_reads_ = 0;
  int switch_profile_after_ = 0;
  std::unique_ptr<HostedApiClient> api_;
  std::unique_ptr<HostedMessageOutbox> outbox_;
  std::unique_ptr<HostedConversationCache> cache_;
  std::unique_ptr<AppPreferenceStore> store_;
  std::unique_ptr<HostedMessageRepository> repo_;
};

// A title that is not blank is kept with its spaces. Otherwise a group becomes "Group", even with
// a named participant, and a direct chat takes the name of the other participant, or
// "Conversation" when that name is unknown.
TEST(HostedConversationRow, TitlesKindsAndAvatarsFollowTheRow) {
  const MemberNames names = {{"ext-2", "Bea"}, {"ext-3", "103"}};
  const MemberNames avatars = {{"ext-2", "https://a.example/bea.png"}, {"ext-7", "https://a.example/me.png"}};
  struct Case {
    json row;
    // The kind comes from the file name's ending, whatever its case, and only for a last message
    // of type "attachment": "a.tar.OGG" counts as audio by its last part, and a bare "png" without
    // a dot is still an image. A lastMessage that is not an object falls back to "text".
    std::string title, kind, avatar;
  } const kCases[] = {
      {{{"participants", {"ext-7", "ext-9"}}}, "Conversation", "text", ""},
      {{{"kind", "team_group"}, {"participants", {"ext-2"}}}, "Group", "text", ""},
      {{{"title", "   "}, {"participants", {"ext-7", 5, "ext-2"}}}, "Bea", "text", "https://a.example/bea.png"},
      {{{"title", " Sales "}, {"kind", "team_group"}}, " Sales ", "text", ""},
      {{{"participants", {"ext-3"}}, {"lastMessage", {{"type", "attachment"}, {"filename", "photo.JPG"}}}}, "103",
       "image", ""},
      {{{"lastMessage", {{"type", "attachment"}, {"filename", "png"}}}}, "Conversation", "image", ""},
      {{{"lastMessage", {{"type", "attachment"}, {"filename", "notes.txt"}}}}, "Conversation", "file", ""},
      {{{"lastMessage", {{"type", "attachment"}, {"filename", "a.tar.OGG"}}}}, "Conversation", "audio", ""},
      {{{"lastMessage", {{"type", "attachment"}, {"filename", "clip.mkv"}}}}, "Conversation", "video", ""},
      {{{"lastMessage", {{"type", "text"}, {"filename", "clip.mkv"}}}}, "Conversation", "text", ""},
      {{{"lastMessage", "attachment"}}, "Conversation", "text", ""},
  };
  for (const auto& c : kCases) {
    // The user's own id has an avatar in the map on purpose: the first row pairs ext-7 with the
    // unknown ext-9 and must show no picture rather than the user's own. The number 5 among the
    // participants is skipped, not treated as an id.
    const auto conversation = hostedConversation(c.row, names, "ext-7", avatars);
    EXPECT_EQ(conversation.title, c.title) << c.row.dump();
    EXPECT_EQ(conversation.last_message_kind, c.kind) << c.row.dump();
    EXPECT_EQ(conversation.avatar_url, c.avatar) << c.row.dump();
  }
  // Numbers are read leniently but strings are not converted: 12.9 is cut to 12, while "4" counts
  // as absent and gives 0. A row without a kind is a direct chat, and runs of whitespace in the
  // preview shrink to one space with the ends trimmed.
  const auto full = hostedConversation({{"conversationId", "c1"},
                                        {"latestSequence", 12.9},
                                        {"lastReadSequence", "4"},
                                        {"unread", 3},
                                        {"lastMessage", {{"body", "  two\n\t lines  here "}}}},
                                       names);
  EXPECT_EQ(full.conversation_id, "c1");
  EXPECT_EQ(full.kind, "team_direct");
  EXPECT_EQ(full.latest_sequence, 12);
  EXPECT_EQ(full.last_read_sequence, 0);
  EXPECT_EQ(full.unread, 3);
  EXPECT_EQ(full.last_message_preview, "two lines here");
}

// Sender labels are chosen in the order display name, extension, extension id, as the rows below
// show by leaving out one after another.
TEST(HostedMessageRow, SenderAttachmentsAndDirection) {
  const json row = {{"sequence", 5},
                    {"body", "hi"},
                    {"senderExtensionId", "ext-2"},
                    {"senderExtension", "102"},
                    {"createdAt", "2026-03-10T12:00:00Z"},
                    {"attachments", json::array({7, {{"attachmentId", "a1"}}, {{"filename", "b.png"}}})}};
  const auto e = hostedMessageEntry(row, "ext-7");
  EXPECT_EQ(e.id, 5);
  EXPECT_EQ(e.sender, "102");
  EXPECT_TRUE(e.incoming);
  EXPECT_TRUE(e.delivered && e.read);
  ASSERT_TRUE(e.date);
  EXPECT_FALSE(e.date->utc);  // held as a local time
  // The bare 7 is dropped because it is no object, while both objects stay. The one with only an
  // id is filled up with a default name, type and size.
  ASSERT_EQ(e.attachments.size(), 2u);
  EXPECT_EQ(e.attachments[0], MessageAttachment("a1", "Attachment", "application/octet-stream", 0));
  EXPECT_EQ(e.file_url, "a1");
  EXPECT_EQ(e.file_name, "");  // the raw member, no default
  EXPECT_EQ(hostedMessageEntry({{"senderExtensionId", "ext-2"}}, "ext-7").sender, "ext-2");
  EXPECT_EQ(hostedMessageEntry({{"senderDisplayName", "Bea"}, {"senderExtension", "102"}}, "").sender, "Bea");
  // Without a known own id a message cannot be told apart from the user's own, so it is not marked
  // incoming.
  EXPECT_FALSE(hostedMessageEntry({{"senderExtensionId", "ext-2"}}, "").incoming);
  EXPECT_FALSE(hostedMessageEntry({{"senderExtensionId", "ext-7"}}, "ext-7").incoming);
  // An unreadable time leaves the date unset and the rest of the row usable.
  EXPECT_FALSE(hostedMessageEntry({{"createdAt", "yesterday"}}, "").date);
}

// The conversation id holds a space and a slash, which must be percent-encoded; a raw slash would
// split the id into two path segments.
TEST_F(HostedMessageRepositoryTest, PagesAThreadUntilAShortPageAndCachesEveryRow) {
  start({{"messages", {{"c 1/x", messages(1, 399)}}}});
  const auto loaded = thread("c 1/x");
  ASSERT_TRUE(loaded.ok()) << failure(loaded.error());
  ASSERT_EQ(loaded.value().size(), 399u);
  EXPECT_EQ(loaded.value().front().id, 1);
  EXPECT_EQ(loaded.value().back().text, "m399");
  const auto pages = logged("GET", "/conversations/");
  ASSERT_EQ(pages.size(), 2u);  // 200, then 199 ends it
  EXPECT_EQ(pages[0]["path"], "/conversations/c%201%2Fx/messages?afterSequence=0&limit=200");
  // The cursor is the last sequence received, here 200, not a page number or a row count.
  EXPECT_EQ(pages[1]["path"], "/conversations/c%201%2Fx/messages?afterSequence=200&limit=200");
  const auto cached = cache_->read(server_.base_url() + "|ext-7", "c 1/x");
  ASSERT_TRUE(cached);
  EXPECT_EQ((*cached)["rows"].size(), 399u);
  // The cached read has three outcomes: an error, success with nothing stored, or success with
  // rows. That is why both the result and the optional inside it are checked.
  const auto again = run<std::optional<std::vector<MessageEntry>>>(
      [&](auto done) { repo_->cachedConversation("c 1/x", done); });
  ASSERT_TRUE(again.ok() && again.value());
  EXPECT_EQ(*again.value(), loaded.value());
  // An entry without its rows is no cache at all, not an empty thread.
  cache_->write(server_.base_url() + "|ext-7", "c 1/x", {{"sequence", 4}});
  const auto broken = run<std::optional<std::vector<MessageEntry>>>(
      [&](auto done) { repo_->cachedConversation("c 1/x", done); });
  EXPECT_FALSE(broken.ok());
}

TEST_F(HostedMessageRepositoryTest, ALaterRowWinsAndAStuckCursorFails) {
  // Row 200 arrives twice, first as "m200" and then as "again200". Rows are merged by sequence, so
  // 200 plus 2 rows make 201 messages, and index 199 holds the newer text.
  json second = messages(200, 201, "again");
  start(json::object(),
        {{"GET /conversations/d/messages?afterSequence=0&limit=200", {{"json", {{"messages", messages(1, 200)}}}}},
         {"GET /conversations/d/messages?afterSequence=200&limit=200", {{"json", {{"messages", second}}}}},
         {"GET /conversations/s/messages?afterSequence=0&limit=200", {{"json", {{"messages", messages(1, 200)}}}}},
         {"GET /conversations/s/messages?afterSequence=200&limit=200", {{"json", {{"messages", messages(1, 200)}}}}}});
  const auto merged = thread("d");
  ASSERT_TRUE(merged.ok()) << failure(merged.error());
  ASSERT_EQ(merged.value().size(), 201u);
  EXPECT_EQ(merged.value()[199].text, "again200");
  // The second page repeats rows 1 to 200, so the highest sequence stays at 200. Failing here
  // prevents the same full page from being requested forever.
  const auto stuck = thread("s");
  ASSERT_FALSE(stuck.ok());
  EXPECT_EQ(stuck.error().message, kHistoryCursorStuck);
  // A load that fails midway leaves no partial thread behind that a later cached read could take
  // for the whole history.
  EXPECT_FALSE(cache_->read(server_.base_url() + "|ext-7", "s"));
}

TEST_F(HostedMessageRepositoryTest, ListsWithDirectoryNamesAndHidesADeletedConversationUntilNewer) {
  start({{"conversations",
          {{{"conversationId", "c1"}, {"participants", {"ext-7", "ext-2"}}, {"latestSequence", 41}, {"unread", 2}},
           {{"conversationId", "g1"}, {"kind", "team_group"}, {"title", "Sales team"}, {"unread", 3}}}},
         {"messages", {{"c1", messages(1, 41)}}}});
  // The display name is empty, so both the title and the cached name must fall back to the
  // extension "102".
  directory_.members = std::vector<TeamMember>{member("ext-2", "102", "", "https://a.example/2.png")};
  auto shown = list();
  ASSERT_TRUE(shown.ok()) << failure(shown.error());
  ASSERT_EQ(shown.value().size(), 2u);
  EXPECT_EQ(shown.value()[0].title, "102");
  EXPECT_EQ(shown.value()[0].avatar_url, "https://a.example/2.png");
  // 2 unread in c1 plus 3 in g1; once c1 is hidden below, only the 3 of g1 count.
  EXPECT_EQ(run<int64_t>([&](auto done) { repo_->unreadCount(done); }).value(), 5);
  const auto cached = cache_->read(server_.base_url() + "|ext-7", "conversations");
  ASSERT_TRUE(cached);
  EXPECT_EQ((*cached)["names"], json({{"ext-2", "102"}}));

  // The conversation is passed as listed, with its latest sequence of 41. That number decides what
  // stays hidden: rows up to 41 vanish from the thread, and the conversation returns once
  // something newer exists.
  ASSERT_TRUE(run<Ok>([&](auto done) { repo_->deleteConversation(shown.value()[0], done); }).ok());
  shown = list();
  ASSERT_EQ(shown.value().size(), 1u);
  EXPECT_EQ(shown.value()[0].conversation_id, "g1");
  EXPECT_EQ(run<int64_t>([&](auto done) { repo_->unreadCount(done); }).value(), 3);
  EXPECT_EQ(thread("c1").value().size(), 0u);

  ASSERT_TRUE(send("c1", "back").ok());  // the portal now reports 42
  shown = list();
  ASSERT_EQ(shown.value().size(), 2u);
  const auto after = thread("c1");
  // The conversation is back, but its earlier rows are not: only 42 lies above the deletion mark.
  ASSERT_EQ(after.value().size(), 1u);
  EXPECT_EQ(after.value()[0].id, 42);

  // The cached list maps with the cached names and the same filter.
  directory_.members = std::nullopt;  // a failing directory still lists
  const auto offline = run<std::optional<std::vector<Conversation>>>(
      [&](auto done) { repo_->cachedConversations(done); });
  ASSERT_TRUE(offline.ok() && offline.value());
  EXPECT_EQ(offline.value()->size(), 2u);
  // The directory is failing by now, so this name can only come from the names stored with the
  // cached list.
  EXPECT_EQ(offline.value()->at(0).title, "102");
  EXPECT_TRUE(list().ok());
}

// The first two POSTs fail with 500 and 503, and the third reaches the fake portal. A client
// cannot know whether a failed send was stored, so the retries must carry the same id for the
// server to recognise a duplicate.
TEST_F(HostedMessageRepositoryTest, ARetriedSendReusesItsClientIdUntilItSucceeds) {
  start({{"conversations", {{{"conversationId", "c/1"}}}}},
        {{"POST /conversations/c%2F1/messages", {{"sequence", {{{"status", 500}}, {{"status", 503}}, {{"pass", true}}}}}}});
  ASSERT_FALSE(send("c/1", "hello").ok());
  ASSERT_FALSE(send("c/1", "hello").ok());
  // The second attempt found the entry of the first by conversation and text instead of adding
  // another.
  EXPECT_EQ(outbox_file().size(), 1u);
  const auto sent = send("c/1", "hello");
  ASSERT_TRUE(sent.ok()) << failure(sent.error());
  EXPECT_FALSE(sent.value().incoming);
  EXPECT_EQ(sent.value().text, "hello");
  EXPECT_EQ(outbox_file(), json::array());
  // The entry is gone after the success, so the same text is now a new message and needs a new id.
  ASSERT_TRUE(send("c/1", "hello").ok());

  const auto posts = logged("POST", "/conversations/c%2F1/messages");
  ASSERT_EQ(posts.size(), 4u);
  std::vector<json> bodies;
  for (const auto& p : posts) bodies.push_back(json::parse(p["body"].get<std::string>()));
  const std::string first = bodies[0]["clientMessageId"];
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Compares the whole body, so an extra or missing field fails too; attachments are sent as an
  // empty array rather than left out.
  EXPECT_EQ(bodies[0], json({{"clientMessageId", first}, {"body", "hello"}, {"attachments", json::array()}}));
  EXPECT_EQ(bodies[1]["clientMessageId"], first);
  EXPECT_EQ(bodies[2]["clientMessageId"], first);
  EXPECT_NE(bodies[3]["clientMessageId"], first);
}

TEST_F(HostedMessageRepositoryTest, AGivenUpDraftIsNoRetryOfLaterText) {
  start(json::object(), {{"POST /conversations/c1/messages", {{"sequence", {{{"status", 500}}, {{"pass", true}}}}}}});
  ASSERT_FALSE(send("c1", "ok?").ok());
  // Without this step the next send would find the stored entry and reuse its id, as in the retry
  // test above.
  ASSERT_TRUE(run<Ok>([&](auto done) { repo_->discardPending("c1", "ok?", done); }).ok());
  EXPECT_EQ(outbox_file(), json::array());
  ASSERT_TRUE(send("c1", "ok?").ok());
  const auto posts = logged("POST", "/conversations/c1/messages");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_NE(json::parse(posts[0]["body"].get<std::string>())["clientMessageId"],
            json::parse(posts[1]["body"].get<std::string>())["clientMessageId"]);
}

// The entry is prepared under ext-7, and the next scope read gives ext-8. The send must stop
// there, or the text would go out from the wrong account.
TEST_F(HostedMessageRepositoryTest, ASendFinishingUnderAnotherProfileFailsAndKeepsItsEntry) {
  start(json::object());
  switch_profile_after_ = 1;  // the scope is read again before the POST
  const auto sent = send("c1", "hi");
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().message, kMessagingAccountChanged);
  EXPECT_TRUE(logged("POST", "/conversations").empty());
  const auto entries = outbox_file();
  ASSERT_EQ(entries.size(), 1u);
  // The entry stays under the account that wrote it, so a retry from ext-7 can still find its id,
  // while ext-8 has another scope and does not see it.
  EXPECT_EQ(entries[0]["scope"], server_.base_url() + "|ext-7");
}

TEST_F(HostedMessageRepositoryTest, AnOutboxThatIsNoArrayStopsSendsBeforeAnyRequest) {
  start(json::object());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the send reads it. The content is valid JSON on purpose: the wrong shape alone must be
  // refused.
  std::ofstream(support_.filePath("hosted-message-outbox.json").toStdString()) << R"({"not":"a list"})";
  const auto sent = send("c1", "hi");
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().message, kMessageOutboxInvalid);
  EXPECT_TRUE(logged("POST", "/").empty());
}

TEST_F(HostedMessageRepositoryTest, OtherRequestsAndTheirMalformedReplies) {
  start({{"conversations", {{{"conversationId", "g1"}, {"kind", "team_group"}, {"participants", {"ext-7", "ext-2", "ext-5"}}}}}},
        {{"POST /conversations", {{"sequence", {{{"pass", true}}, {{"json", json::array()}}}}}},
         {"GET /attachments/a%2F1/url", {{"sequence", {{{"json", {{"url", "https://files.example/a"}}}},
                                                        {{"json", {{"url", ""}}}}, {{"body", "[1]"}}}}}},
         {"POST /conversations/x/messages", {{"json", json::array({1})}}}});
  directory_.members = std::vector<TeamMember>{member("ext-2", "102", "Bea")};

  const auto direct = run<Conversation>([&](auto done) { repo_->ensureDirect("ext-2", done); });
  ASSERT_TRUE(direct.ok()) << failure(direct.error());
  EXPECT_EQ(direct.value().title, "Bea");
  const auto posted = logged("POST", "/conversations");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(json::parse(posted[0]["body"].get<std::string>()),
            json({{"kind", "team_direct"}, {"members", {"ext-2"}}}));
  // The second scripted reply is an array where a conversation object is expected, which has to
  // end in an error rather than an empty conversation.
  const auto bad_direct = run<Conversation>([&](auto done) { repo_->ensureDirect("ext-2", done); });
  EXPECT_EQ(bad_direct.error().message, kHostedConversationInvalid);

  ASSERT_TRUE(run<Ok>([&](auto done) { repo_->markRead("g 1", 9, done); }).ok());
  const auto read = logged("PUT", "/conversations/");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0]["path"], "/conversations/g%201/read");
  EXPECT_EQ(json::parse(read[0]["body"].get<std::string>()), json({{"sequence", 9}}));

  EXPECT_EQ(run<std::string>([&](auto done) { repo_->attachmentUrl("a/1", done); }).value(), "https://files.example/a");
  // The two rounds meet different replies from the script: first an object with an empty url, then
  // a body that is a list. Both must give the same error.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(run<std::string>([&](auto done) { repo_->attachmentUrl("a/1", done); }).error().message,
              kAttachmentUrlUnavailable);
  }
  EXPECT_EQ(send("x", "hi").error().message, kHostedSendInvalid);

  const auto details = run<GroupChatDetails>([&](auto done) { repo_->groupDetails("g1", done); });
  ASSERT_TRUE(details.ok()) << failure(details.error());
  // Members follow the order of the participants and include the user. Gus is missing from the
  // directory, so his name and extension come from the profile; ext-5 is known to neither and gets
  // a generic label.
  ASSERT_EQ(details.value().members.size(), 3u);
  EXPECT_EQ(details.value().members[0].extension, "107");
  EXPECT_EQ(details.value().members[0].display_name, "Gus");  // the signed-in member, named
  EXPECT_EQ(details.value().members[1].display_name, "Bea");
  EXPECT_EQ(details.value().members[2].display_name, "Team member");
  // The portal's list does not contain this id, and that absence is what counts as the end of
  // membership.
  const auto ended = run<GroupChatDetails>([&](auto done) { repo_->groupDetails("c-gone", done); });
  ASSERT_FALSE(ended.ok());
  EXPECT_TRUE(isGroupMembershipEnded(ended.error()));
}

TEST(HostedMessageStores, OutboxKeysInOrderAndCacheFilesByDigest) {
  QTemporaryDir dir;
  const QString support = dir.filePath("a/b");  // made with its parents
  HostedMessageOutbox outbox(support.toStdString());
  const auto first = outbox.prepare("s|1", "c1", "hé \"x\"", {"a1"}, "0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(first.ok());
  // Compared as raw text because the field order and the escaping belong to the check. The default
  // key is itself a JSON array of conversation, text and attachment ids, stored as a string, hence
  // the doubled escapes.
  EXPECT_EQ(read_file(support + "/hosted-message-outbox.json"),
            R"([{"scope":"s|1","key":"[\"c1\",\"hé \\\"x\\\"\",[\"a1\"]]","conversationId":"c1",)"
            R"("clientMessageId":"0123456789abcdef0123456789abcdef","body":"hé \"x\"","attachments":["a1"]}])");
  // An entry with the same scope and key exists, so the offered id "ffff" is ignored and the
  // stored one returned. Another scope gets an entry of its own, and an explicit key replaces the
  // derived one.
  EXPECT_EQ(outbox.prepare("s|1", "c1", "hé \"x\"", {"a1"}, "ffff").value().client_message_id,
            first.value().client_message_id);
  EXPECT_EQ(outbox.prepare("s|2", "c1", "hé \"x\"", {"a1"}, "eeee").value().client_message_id, "eeee");
  EXPECT_EQ(outbox.prepare("s|1", "c1", "other", {}, "dddd", std::string("retry-1")).value().key, "retry-1");
  EXPECT_TRUE(outbox.find("s|1", "retry-1").value());
  const std::string before = read_file(support + "/hosted-message-outbox.json");
  // Completing an unknown id succeeds and leaves the file unchanged, byte for byte.
  ASSERT_TRUE(outbox.complete("s|1", "not-stored").ok());
  EXPECT_EQ(read_file(support + "/hosted-message-outbox.json"), before);
  ASSERT_TRUE(outbox.complete("s|1", first.value().client_message_id).ok());
  // Three entries were prepared, for s\|1, s\|2 and retry-1; completing the first leaves two.
  EXPECT_EQ(json::parse(read_file(support + "/hosted-message-outbox.json")).size(), 2u);
  EXPECT_FALSE(QFile::exists(support + "/hosted-message-outbox.json.tmp"));

  // Pins the mapping from scope and conversation to a file name. If it changed, cache files
  // already on disk would no longer be found.
  EXPECT_EQ(HostedConversationCache::fileName("https://p.example|ext-7", "conversations"),
            "2aefeda27822d2e34b6d16080d76fe2d38fb523ed6bc48288d1cb36982ec3c0d.json");
  HostedConversationCache cache(support.toStdString());
  EXPECT_FALSE(cache.read("s|1", "c1"));
  const QString file = support + "/hosted-message-cache/" + QString::fromStdString(HostedConversationCache::fileName("s|1", "c1"));
  // Nothing has been written to the cache yet, so the test makes the folder itself before planting
  // damaged files.
  QDir().mkpath(support + "/hosted-message-cache");
  std::ofstream(file.toStdString()) << "{not json";
  // Broken JSON, and below it JSON that is no object, both read as no entry at all, and a later
  // write replaces the damaged file.
  EXPECT_FALSE(cache.read("s|1", "c1"));
  std::ofstream(file.toStdString()) << "[1]";
  EXPECT_FALSE(cache.read("s|1", "c1"));
  cache.write("s|1", "c1", {{"rows", {{{"sequence", 1}}}}});
  EXPECT_EQ(cache.read("s|1", "c1"), json({{"rows", {{{"sequence", 1}}}}}));
  EXPECT_FALSE(cache.read("s|2", "c1"));
}

}  // namespace
}  // namespace quillon::ui
