// The XMPP chat page's state over a scripted engine, and its view.

#include "ui/xmpp/xmpp_chat_screen_state.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#endif
#endif

#include <mutex>

#include "ui/messaging/attachments/transfer_errors.h"
#include "ui/messaging/chat/qml_attachment_save_dialog.h"
#include "ui/shell/shell_test_fixture.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;
using uikit::Value;

// A confirmation is not answered inside confirm: the title is recorded and the callback parked, so
// a test decides when and how the question ends. Only the latest callback is kept, as a second
// question overwrites the first.
struct Dialogs : Navigator {
  std::vector<std::string> asked;
  std::function<void(bool)> answer;
  bool exists() const override { return true; }
  void confirm(const std::string& title, const std::string&, const std::string&, const std::string&,
               std::function<void(bool)> a) override {
    asked.push_back(title);
    answer = std::move(a);
  }
  void pushSignIn(const std::string&, std::function<void()>) override {}
  void popToFirst() override {}
};

// The pick is answered before choose returns, with whatever `next` holds at that moment. `next` is
// not emptied afterwards, so a test sets it again before each pick that should differ.
struct Files : MessageFileDialog {
  std::vector<PickedFile> next;
  void choose(MessageFileKind, const std::string&, std::function<void(std::vector<PickedFile>)> done) override {
    done(next);
  }
};

// Answers with the cancellation once the token is cancelled.
struct Store : AttachmentPreviewRepository {
  // One "peer|caption|filename" string per upload, naming the first draft only; at(0) throws if
  // the list of drafts is empty.
  std::vector<std::string> sends;
  // The token and callback of the latest upload. An upload does not finish by itself: the test
  // looks at the token and then calls `done` with the end it wants.
  std::shared_ptr<TransferCancellation> token;
  std::function<void(Result<MessageEntry>)> done;
  std::string downloaded;  // the cached file every download gives; none: downloads never answer
  // The download that never answered, for the test to end.
  std::shared_ptr<TransferCancellation> download_token;
  std::function<void(Result<std::string>)> download_done;
  void downloadAttachment(const MessageAttachment&, std::shared_ptr<TransferCancellation> t, Progress progress,
                          std::function<void(Result<std::string>)> d) override {
    // With no cached file the token and callback are parked and progress stays silent, which
    // leaves the download in flight for as long as a test needs it.
    if (downloaded.empty()) {
      download_token = std::move(t);
      download_done = std::move(d);
      return;
    }
    // Calling an empty std::function throws, so the check lets a caller leave progress out.
    if (progress) progress(1.0);
    d(downloaded);
  }
  void attachmentPreview(const MessageAttachment&, std::shared_ptr<TransferCancellation>,
                         std::function<void(Result<std::optional<std::string>>)> d) override {
    // An empty optional inside a successful result: there is no preview, which is different from a
    // failed one.
    d(std::optional<std::string>());
  }
  void sendAttachments(const std::string& peer, const std::string& caption, const std::vector<AttachmentDraft>& drafts,
                       std::shared_ptr<TransferCancellation> t, Progress progress,
                       std::function<void(Result<MessageEntry>)> d) override {
    sends.push_back(peer + "|" + caption + "|" + drafts.at(0).filename);
    token = std::move(t);
    done = std::move(d);
    // Reported before sendAttachments returns, so a test can read a progress of 0.5 straight after
    // send() without waiting.
    progress(0.5);
  }
};

// Answers each op from `replies` ({} when unset; "!" starts an error sentence).
struct Engine {
  // Guards `replies` and `sent`, which both the channel handler and the test's own calls use.
  std::mutex mutex;
  std::map<std::string, std::string> replies;
  std::vector<std::string> sent;
  testing::ScriptedChannel channel;
  AppLifecycleSource lifecycle{false};
  Dialogs dialogs;
  std::shared_ptr<Files> files = std::make_shared<Files>();
  // Not owned: the store belongs to the state that asked the factory for it. Null until the
  // factory has run, and not to be used once that state is gone.
  Store* store = nullptr;
  // Copied into a store when the factory makes it, so a test sets it before open(); a later change
  // does not reach a store that exists.
  std::string downloaded;  // the store's
  std::shared_ptr<AttachmentSaveDialog> save;
  std::vector<std::string> notes;
  std::function<void(QVariant)> details_done;

  Engine() {
    channel.table().set_handler("xmpp", [this](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
      std::string reply;
      {
        // The lock ends with this block, before the result is delivered. The mutex is not
        // recursive, so a callback that ran inside success() and called reply() or sent_of() would
        // otherwise deadlock.
        std::lock_guard lock(mutex);
        sent.push_back(call.arguments.as_string());
        const std::string op = json::parse(sent.back()).value("op", "");
        // Looked up with count first, because operator[] alone would insert an empty reply for an
        // op nobody scripted.
        reply = replies.count(op) ? replies[op] : "{}";
      }
      // rfind at position 0 is a prefix test: "!down" becomes {"error":"down"}. Any other text
      // goes out untouched, so "not json" reaches the state as a malformed reply.
      if (reply.rfind("!", 0) == 0) reply = json{{"error", reply.substr(1)}}.dump();
      r->success(Value(reply));
    });
  }
  // The handler captures this engine, so the channel is closed here, while the mutex and the maps
  // it uses still exist.
  ~Engine() { channel.close(); }
  // Replaces the reply for commands handled from now on. Tests change a reply first and trigger
  // the reload second, so that the reload sees it.
  void reply(const std::string& op, std::string text) {
    std::lock_guard lock(mutex);
    replies[op] = std::move(text);
  }
  std::vector<std::string> ops() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& s : sent) out.push_back(json::parse(s).value("op", ""));
    return out;
  }
  // The raw command texts in order of arrival. nlohmann::json writes object keys in alphabetical
  // order, so tests can compare whole strings.
  std::vector<std::string> sent_of(const std::string& op) {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& s : sent)
      if (json::parse(s).value("op", "") == op) out.push_back(s);
    return out;
  }
  size_t count(const std::string& op) { return sent_of(op).size(); }
  // The state comes back already started. A poll of one hour keeps the timer out of a test, which
  // then calls load() itself. The callbacks capture this engine, so the engine must outlive the
  // state.
  std::unique_ptr<XmppChatScreenState> open(bool room, std::string jid = "bob@x", std::string name = "",
                                            std::chrono::milliseconds poll = std::chrono::hours(1)) {
    XmppChatScreenInputs in;
    in.channel = &channel.startup();
    in.lifecycle = &lifecycle;
    in.navigator = &dialogs;
    in.files = files;
    in.attachments = [this](XmppCommand, int64_t, bool) {
      auto s = std::make_unique<Store>();
      s->downloaded = downloaded;
      // The raw pointer is taken before the return hands ownership to the caller.
      store = s.get();
      return s;
    };
    // The dialog is copied into the inputs here, so a test must set `save` before it calls open().
    in.save = save;
    in.notify = [this](const std::string& t) { notes.push_back(t); };
    in.roomDetails = [this](int64_t, const std::string&, std::function<void(QVariant)> done) {
      details_done = std::move(done);
    };
    in.poll = poll;
    in.profile_id = 3;
    in.jid = std::move(jid);
    in.name = std::move(name);
    in.room = room;
    auto s = std::make_unique<XmppChatScreenState>(std::move(in));
    s->start();
    return s;
  }
  // Runs until every command sent so far has been answered and handled.
  void settle(XmppChatScreenState& s) {
    wait_for([&] { return !s.loading(); });
    // Lets queued callbacks run; they may start another load, which the second wait then covers.
    QCoreApplication::processEvents();
    wait_for([&] { return !s.loading(); });
  }
};

// A room with no row, or with the state "Left", is joined on opening. "Joined", "Joining" and
// "Configuring" must not send a second join. History is requested once in each case, and composing
// is open only in "Joined".
TEST(XmppChatScreen, RoomOpensByLoadingJoiningAndSyncingHistoryOnce) {
  struct Case {
    const char* rooms;
    bool joins;
    const char* state;
  };
  const Case cases[] = {
      {R"({"rooms":[]})", true, "Not joined"},
      {R"({"rooms":[{"jid":"r@muc","state":"Left"}]})", true, "Left"},
      {R"({"rooms":[{"jid":"r@muc","state":"Joined"}]})", false, "Joined"},
      {R"({"rooms":[{"jid":"r@muc","state":"Joining"}]})", false, "Joining"},
      {R"({"rooms":[{"jid":"r@muc","state":"Configuring"}]})", false, "Configuring"},
  };
  for (const auto& c : cases) {
    Engine e;
    e.reply("rooms", c.rooms);
    // The bracketed ending of the name is not part of the title: "Team (public, 2)" is shown as
    // "Team".
    auto s = e.open(true, "r@muc", "Team (public, 2)");
    ASSERT_TRUE(wait_for([&] { return e.count("history") == 1; })) << c.rooms;
    e.settle(*s);
    const auto ops = e.ops();
    // The stored messages are asked for before any other command, ahead of the join and the
    // history request.
    EXPECT_EQ(ops.at(0), "messages") << c.rooms;
    EXPECT_EQ(e.count("joinRoom"), c.joins ? 1u : 0u) << c.rooms;
    EXPECT_EQ(e.sent_of("history").at(0), R"({"group":true,"jid":"r@muc","op":"history","profileId":3})");
    EXPECT_EQ(s->room_state().toStdString(), c.state) << c.rooms;
    EXPECT_EQ(s->can_compose(), std::string(c.state) == "Joined") << c.rooms;
    EXPECT_EQ(s->title(), "Team");
  }
}

TEST(XmppChatScreen, PollSkipsWhilePausedAndChatsSendTypedText) {
  Engine e;
  // Paused before the state is opened, so even the first load is skipped; the history request does
  // not depend on it and still goes out.
  e.lifecycle.set_state(AppLifecycle::kPaused);
  // With a poll of 1 ms the timer gets many chances to load during the turns below, so a count of
  // zero means that loads were skipped and not merely late.
  auto s = e.open(false, "bob@x", "", std::chrono::milliseconds(1));
  ASSERT_TRUE(wait_for([&] { return e.count("history") == 1; }));
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(e.count("messages"), 0u);
  EXPECT_EQ(e.count("rooms"), 0u);  // a chat has no room
  e.lifecycle.set_state(AppLifecycle::kResumed);
  // Three loads rather than one, to show that the poll keeps running after the resume.
  ASSERT_TRUE(wait_for([&] { return e.count("messages") >= 3; }));

  EXPECT_TRUE(s->can_compose());
  // Text of nothing but white space does not start a send.
  s->setComposerText("  \n ");
  s->send();
  EXPECT_FALSE(s->sending());
  s->setComposerText("  hi  ");
  s->send();
  // The composer is emptied as part of a successful send, so both conditions are awaited together.
  ASSERT_TRUE(wait_for([&] { return !s->sending() && s->composer_text().isEmpty(); }));
  // White space decides only whether there is something to send; the text itself goes out with its
  // outer spaces.
  EXPECT_EQ(e.sent_of("send").at(0), R"({"group":false,"jid":"bob@x","op":"send","profileId":3,"text":"  hi  "})");
}

TEST(XmppChatScreen, OneAttachmentAtATimeAndACancelledUploadKeepsEverything) {
  QTemporaryDir dir;
  auto file = [&](const char* name) {
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    // The eight bytes of the PNG signature and four more characters make the 12 bytes that
    // PickedFile gives as the size.
    f.write("\x89PNG\r\n\x1a\n0000");
    f.close();
    return PickedFile{name, dir.filePath(name).toStdString(), 12, {}};
  };
  Engine e;
  auto s = e.open(false);
  e.settle(*s);
  e.files->next = {file("a.png")};
  s->pick("images");
  ASSERT_TRUE(wait_for([&] { return s->pending_file().has_value(); }));
  EXPECT_EQ(s->pending().value("sizeText").toString(), "1 KB");  // whole KiB, rounded up
  // Two files at once are refused as a whole, not cut down to the first: the user gets a message
  // and a.png stays pending.
  e.files->next = {file("b.png"), file("c.png")};
  s->pick("images");
  ASSERT_TRUE(wait_for([&] { return !s->picking(); }));
  EXPECT_EQ(e.notes, std::vector<std::string>{"Choose one attachment at a time."});
  EXPECT_EQ(s->pending_file()->filename, "a.png");

  s->setComposerText(" look ");
  s->send();
  // Nothing is awaited after send(): the store exists and has received the upload by the time the
  // call returns.
  ASSERT_TRUE(e.store);
  EXPECT_EQ(e.store->sends.at(0), "bob@x| look |a.png");
  EXPECT_EQ(s->progress(), 0.5);
  EXPECT_TRUE(s->pending().value("canCancel").toBool());
  s->cancelUpload();
  EXPECT_TRUE(e.store->token->cancelled());
  // This store does not watch its token, so the test delivers the cancellation itself. That ends
  // the sending without a message: the one note left is from the refused pick. The file and the
  // text stay for another try.
  e.store->done(transfer_cancelled_error());
  EXPECT_FALSE(s->sending());
  EXPECT_EQ(e.notes.size(), 1u);
  EXPECT_EQ(s->pending_file()->filename, "a.png");
  EXPECT_EQ(s->composer_text(), " look ");
}

TEST(XmppChatScreen, DeletesAndRoomDetails) {
  Engine e;
  e.reply("messages", R"({"messages":[{"id":1,"text":"a","incoming":1},{"id":2,"text":"b","incoming":0}]})");
  e.reply("rooms", R"({"rooms":[{"jid":"r@muc","state":"Joined"}]})");
  auto s = e.open(true, "r@muc");
  ASSERT_TRUE(wait_for([&] { return s->messages().size() == 2; }));
  QSignalSpy closed(s.get(), &XmppChatScreenState::closeRequested);

  // The shorter list is in place before the deletion, so the reload that follows it finds one
  // message.
  e.reply("messages", R"({"messages":[{"id":2,"text":"b","incoming":0}]})");
  s->deleteMessage(1);
  ASSERT_TRUE(wait_for([&] { return e.count("deleteMessage") == 1 && s->messages().size() == 1; }));
  EXPECT_EQ(e.sent_of("deleteMessage").at(0), R"({"group":true,"id":1,"jid":"r@muc","op":"deleteMessage","profileId":3})");

  // No matching row (a chat row of the same address): only a reload.
  e.settle(*s);
  const size_t loads = e.count("messages");
  // Address and profile match but the group flag is 0, while the thread is a room. Deleting this
  // row would remove a different conversation, so no question is asked.
  e.reply("snapshot", R"({"conversations":[{"id":9,"xmpp":1,"profileId":3,"jid":"r@muc","group":0}]})");
  s->deleteConversation();
  ASSERT_TRUE(wait_for([&] { return e.count("messages") > loads; }));
  // Also shows that deleting the single message above went ahead without a confirmation.
  EXPECT_TRUE(e.dialogs.asked.empty());

  e.reply("snapshot", R"({"conversations":[{"id":9,"xmpp":1,"profileId":3,"jid":"r@muc","group":1}]})");
  s->deleteConversation();
  ASSERT_TRUE(wait_for([&] { return !e.dialogs.asked.empty(); }));
  EXPECT_EQ(e.dialogs.asked.at(0), "Delete conversation?");
  // Only the yes sends the command. Its id 9 is that of the matching snapshot row, and the close
  // request follows.
  e.dialogs.answer(true);
  ASSERT_TRUE(wait_for([&] { return closed.size() == 1; }));
  EXPECT_EQ(e.sent_of("deleteConversation").at(0), R"({"id":9,"jid":"r@muc","op":"deleteConversation","profileId":3})");

  s->openRoomDetails();
  ASSERT_TRUE(e.details_done);
  e.settle(*s);
  const size_t before = e.count("messages");
  // An empty result means that the room is still there: the thread reloads and stays open, so the
  // count of close requests remains 1.
  e.details_done(QVariant());
  ASSERT_TRUE(wait_for([&] { return e.count("messages") > before; }));
  EXPECT_EQ(closed.size(), 1);
  s->openRoomDetails();
  // A result of true closes the thread as well, and the close request passes that value on.
  e.details_done(true);
  EXPECT_EQ(closed.size(), 2);
  EXPECT_EQ(closed.at(1).at(0), QVariant(true));
}

TEST(XmppChatScreen, FailedFirstRoomLoadAndLaterFailures) {
  Engine e;
  // The leading "!" turns this into an error reply, so the room has no state from an earlier load
  // to fall back on.
  e.reply("messages", "!XMPP account is not connected");
  auto s = e.open(true, "r@muc");
  ASSERT_TRUE(wait_for([&] { return !s->error().isEmpty(); }));
  EXPECT_EQ(s->room_state(), "Unable to load room");
  EXPECT_EQ(s->error(), "XMPP account is not connected");
  // The status row is for a room that is not joined but did load. With an error set it stays
  // hidden, although the state is not "Joined".
  EXPECT_FALSE(s->room_status_shown());
  EXPECT_FALSE(s->can_compose());

  e.reply("messages", "{}");
  e.reply("rooms", R"({"rooms":[{"jid":"r@muc","state":"Joined"}]})");
  // load() is single-flight: called while another load runs it would do nothing, and the new
  // replies would not be read.
  e.settle(*s);
  s->load();
  ASSERT_TRUE(wait_for([&] { return s->room_state() == "Joined"; }));
  EXPECT_TRUE(s->error().isEmpty());
  // This reply cannot be parsed and carries no error sentence, so the general one is shown. The
  // last known state stays "Joined" instead of falling back to the failure text of a first load.
  e.reply("rooms", "not json");
  e.settle(*s);
  s->load();
  ASSERT_TRUE(wait_for([&] { return !s->error().isEmpty(); }));
  EXPECT_EQ(s->error(), "Unable to complete the XMPP action.");
  EXPECT_EQ(s->room_state(), "Joined");
}

// Neighbouring messages share a group when sender and day agree. Messages 4 and 5 have an empty
// sender and stay apart, as nothing shows that one person wrote both. The outgoing 6 and 7 do form
// a group.
TEST(XmppChatScreen, RowsGroupBySenderAndDayAndMarkDelivery) {
  Engine e;
  e.reply("messages", R"({"messages":[
      {"id":1,"text":"a","incoming":1,"sender":"ann","date":"2026-03-01T10:00:00"},
      {"id":2,"text":"b","incoming":1,"sender":"ann","date":"2026-03-01T10:01:00"},
      {"id":3,"text":"c","incoming":1,"sender":"ann","date":"2026-03-02T09:00:00"},
      {"id":4,"text":"d","incoming":1,"sender":"","date":"2026-03-02T09:01:00"},
      {"id":5,"text":"e","incoming":1,"sender":"","date":"2026-03-02T09:02:00"},
      {"id":6,"text":"https://files.example/u/x/shot.png\nlook","incoming":0,"delivered":1,"date":"2026-03-02T09:03:00"},
      {"id":7,"text":"g","incoming":0,"delivered":true,"date":"2026-03-02T09:04:00"}]})");
  e.reply("rooms", R"({"rooms":[{"jid":"r@muc","state":"Joined"}]})");
  auto s = e.open(true, "r@muc");
  ASSERT_TRUE(wait_for([&] { return s->messages().size() == 7; }));
  // Each row becomes a short string: D starts a day, [ and ] open and close a group, ✓ marks
  // delivery. Message 3 gives "D[c]", since the new day ends ann's group and begins another.
  std::vector<std::string> shape;
  for (const auto& v : s->messages()) {
    const auto m = v.toMap();
    shape.push_back(std::string(m["day"].toBool() ? "D" : "") + (m["firstOfGroup"].toBool() ? "[" : "") +
                    m["copyText"].toString().toStdString() + (m["lastOfGroup"].toBool() ? "]" : "") +
                    (m["delivered"].toBool() ? "✓" : ""));
  }
  // Message 6 has delivered 1 and gets its mark; message 7 has the JSON value true and gets none,
  // so only the number counts. The link of message 6 is gone from its copied text, which leaves
  // "look".
  EXPECT_EQ(shape, (std::vector<std::string>{"D[a", "b]", "D[c]", "[d]", "[e]", "[look✓", "g]"}));
  // messages() runs oldest first, so index 5 is the message with id 6.
  const auto attachment = s->messages().at(5).toMap().value("attachment").toMap();
  EXPECT_FALSE(attachment.value("fileName").toString().isEmpty());
}

TEST(XmppChatScreen, ViewShowsJoinRowAndPlainTexts) {
  Engine e;
  // Message, sender and room name all carry markup. The view must show it as typed; read as rich
  // text, the img tag could make it fetch a picture from an address the sender chose.
  e.reply("messages", R"({"messages":[{"id":1,"text":"<img src=\"http://127.0.0.1:9/x.png\"> hi","incoming":1,"sender":"<b>ann</b>"}]})");
  auto s = e.open(true, "r@muc", "<i>Team</i>");
  e.settle(*s);
  // No reply is set for "rooms", so the room has no row and counts as not joined.
  ASSERT_TRUE(wait_for([&] { return s->room_state() == "Not joined"; }));
  testing::OffscreenView view("XmppChatScreen.qml", "screen", s.get(), QSize(420, 700));
  ASSERT_TRUE(view.root);
  QQuickItem* title = testing::find_item(view.root, "xmppChatTitle");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->property("text").toString(), "<i>Team</i>");
  EXPECT_EQ(title->property("textFormat").toInt(), Qt::PlainText);
  ASSERT_TRUE(wait_for([&] { return testing::find_item(view.root, "joinRoom") && testing::find_item(view.root, "joinRoom")->isVisible(); }));
  EXPECT_FALSE(testing::find_item(view.root, "xmppSend")->isEnabled());
  EXPECT_EQ(testing::find_item(view.root, "roomStateText")->property("text").toString(), "Not joined");
  ASSERT_TRUE(wait_for([&] { return testing::find_item(view.root, "xmppMessage") != nullptr; }));
  EXPECT_EQ(testing::find_item(view.root, "xmppMessage")->property("text").toString(),
            "<img src=\"http://127.0.0.1:9/x.png\"> hi");
}

// Ids run from 1 to count and odd ones are incoming: chat_rows(2) gives an incoming 1 and an
// outgoing 2. Ids and texts stay the same from call to call, so a longer list reads as the same
// thread with rows added.
std::string chat_rows(int count, bool last_delivered = false) {
  json rows = json::array();
  for (int i = 1; i <= count; ++i)
    rows.push_back({{"id", i}, {"text", "line " + std::to_string(i)}, {"incoming", i % 2},
                    {"delivered", i == count && last_delivered ? 1 : 0}});
  return json{{"messages", rows}}.dump();
}

// The thread is anchored at its newest message: a new one there follows
// into view; scrolled up, the reader keeps the rows in front of them.
TEST(XmppChatScreen, ViewKeepsAScrolledUpThreadAndFollowsAtTheNewest) {
  Engine e;
  e.reply("messages", chat_rows(60));
  auto s = e.open(false);
  e.settle(*s);
  testing::OffscreenView view("XmppChatScreen.qml", "screen", s.get(), QSize(420, 700));
  ASSERT_TRUE(view.root);
  QQuickItem* thread = testing::find_item(view.root, "xmppChatThread");
  ASSERT_TRUE(thread);
  ASSERT_TRUE(wait_for([&] { return thread->property("count").toInt() == 60; }));
  // A Qt Quick list lays its items out lazily; without this the positions measured next could be
  // those from before the change.
  QMetaObject::invokeMethod(thread, "forceLayout");
  ASSERT_NEAR(testing::distance_from_end(thread), 0, 1);

  // At the newest message: a new one comes into view at the bottom.
  e.reply("messages", chat_rows(61));
  s->load();
  e.settle(*s);
  ASSERT_TRUE(wait_for([&] { return thread->property("count").toInt() == 61; }));
  QMetaObject::invokeMethod(thread, "forceLayout");
  QCoreApplication::processEvents();
  EXPECT_NEAR(testing::distance_from_end(thread), 0, 1);
  // Being at the end is not enough: the lower edge of the new row must also lie inside the
  // thread's, with one pixel allowed for rounding.
  QQuickItem* newest = testing::find_text(view.root, "xmppMessage", "line 61");
  ASSERT_TRUE(newest);
  EXPECT_LE(newest->mapToScene({0, newest->height()}).y(), thread->mapToScene({0, thread->height()}).y() + 1);

  // Scrolled up by 200: a delivery mark and a new message move nothing.
  thread->setProperty("contentY", thread->property("contentY").toDouble() - 200);
  QMetaObject::invokeMethod(thread, "forceLayout");
  // A QPointer turns null when its item is destroyed, which shows whether a reload kept a row's
  // delegate or built a new one.
  std::vector<QPointer<QQuickItem>> delegates;
  for (QQuickItem* m : testing::find_items(view.root, "xmppMessage")) delegates.emplace_back(m);
  QPointer<QQuickItem> watched = testing::find_text(view.root, "xmppMessage", "line 58");
  ASSERT_TRUE(watched);
  const double y = watched->mapToScene({0, 0}).y();
  // First the same 61 rows with only a delivery mark changed, then a 62nd row at the newest end.
  // The row being read must hold its exact position through both.
  for (const std::string& reply : {chat_rows(61, true), chat_rows(62)}) {
    e.reply("messages", reply);
    s->load();
    e.settle(*s);
    QMetaObject::invokeMethod(thread, "forceLayout");
    QCoreApplication::processEvents();
    ASSERT_TRUE(watched);
    EXPECT_DOUBLE_EQ(watched->mapToScene({0, 0}).y(), y);
  }
  EXPECT_EQ(thread->property("count").toInt(), 62);
  for (const auto& d : delegates) EXPECT_TRUE(d) << "a delegate was built again";
}

// Closing the chat while a tile saves withdraws the download, and its end,
// however it comes, opens no dialog and shows no message.
TEST(XmppChatScreen, ClosingTheChatDuringASaveEndsItWithoutAMessage) {
  // Accepts at once and counts the calls, so a dialog opened after the chat was closed would show
  // in the count.
  struct CountingSave : AttachmentSaveDialog {
    int opened = 0;
    void save(const std::string&, const std::string&, const std::string&, std::function<void(Result<bool>)> done) override {
      ++opened;
      done(true);
    }
  };
  // The parked download ends once with a file and once with a network error, since both ends must
  // stay silent after the chat is closed.
  for (const bool downloaded : {true, false}) {
    Engine e;
    auto dialog = std::make_shared<CountingSave>();
    e.save = dialog;
    e.reply("messages", R"({"messages":[{"id":1,"incoming":1,"text":"https://up.x/f/a/notes.pdf"}]})");
    auto s = e.open(false);
    e.settle(*s);
    ASSERT_TRUE(wait_for([&] { return s->messages().size() == 1; }));
    QObject* tile = s->attachmentTile(s->messages()[0].toMap()["attachment"].toMap()["id"].toString());
    ASSERT_TRUE(tile && e.store);
    QMetaObject::invokeMethod(tile, "save");
    ASSERT_TRUE(e.store->download_done);
    // The state is disposed but not destroyed, so the late callback below still reaches living
    // objects and has to find out that the chat is closed.
    s->dispose();
    EXPECT_TRUE(e.store->download_token->cancelled()) << "the download was not withdrawn";
    if (downloaded) e.store->download_done(std::string("/tmp/notes.pdf"));
    else e.store->download_done(AppError::of(AppError::Kind::kNetwork, "down"));
    EXPECT_EQ(dialog->opened, 0);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(e.notes.empty()) << e.notes.front();
  }
}

// The tile's save action downloads the file and opens the save dialog with
// the file's name; what the user accepts receives the file's bytes.
TEST(XmppChatScreen, ViewSavesAReceivedAttachmentWhereTheSaveDialogChose) {
  // The scene graph's textures of the drawn pictures are freed with
  // deleteLater after the last turn of the event loop: a leak of Qt's at
  // exit, not of ours.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  __lsan::ScopedDisabler leaks_of_qt;
#endif
#endif
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QDir(dir.path()).mkdir("downloads");
  const QString cached = dir.filePath("cached");
  {
    // The inner block closes the file, so its bytes are written out before anything reads them.
    QFile f(cached);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4 notes");
  }
  Engine e;
  e.downloaded = cached.toStdString();
  e.reply("messages", R"({"messages":[{"id":1,"incoming":1,"text":"https://up.x/f/a/notes.pdf"}]})");
  // The view first, the dialog opens over its window: another chat's state
  // stands in until the one under test is made.
  Engine standby;
  std::unique_ptr<XmppChatScreenState> first = standby.open(false);
  // Locals are destroyed in reverse order. Declared before the view, this state is still alive
  // while the view that shows it is torn down.
  std::unique_ptr<XmppChatScreenState> s;  // outlives the view
  testing::OffscreenView view("XmppChatScreen.qml", "screen", first.get(), QSize(420, 700));
  ASSERT_TRUE(view.root);
  auto dialog = std::make_shared<QmlAttachmentSaveDialog>(testing::shared_qml_engine(), &view.window,
                                                          dir.filePath("downloads"));
  e.save = dialog;
  s = e.open(false);
  e.settle(*s);
  view.root->setProperty("screen", QVariant::fromValue(static_cast<QObject*>(s.get())));
  QQuickItem* action = nullptr;
  ASSERT_TRUE(wait_for([&] {
    const auto actions = view.all("attachmentAction");
    // Stores the first action button and also waits for a width above zero, because a click at the
    // centre of an item without a layout would miss it.
    return (action = actions.empty() ? nullptr : actions.front()) && action->width() > 0;
  }));
  const QPointF at = action->mapToScene(QPointF(action->width() / 2, action->height() / 2));
  QTest::mouseClick(&view.window, Qt::LeftButton, {}, at.toPoint());
  ASSERT_TRUE(wait_for([&] { return dialog->current() != nullptr; }));
  const QString target = QDir(dir.filePath("downloads")).filePath("notes.pdf");
  EXPECT_EQ(dialog->current()->property("selectedFile").toUrl(), QUrl::fromLocalFile(target));
  // Emits the dialog's own signal in place of the user's click, with the suggested file left as it
  // is.
  QMetaObject::invokeMethod(dialog->current(), "accepted");
  ASSERT_TRUE(wait_for([&] { return QFile::exists(target); }));
  QFile saved(target);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  // The save copies the content of the cached file, so the chosen file must match it byte for
  // byte.
  EXPECT_EQ(saved.readAll(), "%PDF-1.4 notes");
  ASSERT_TRUE(wait_for([&] { return !e.notes.empty(); }));
  EXPECT_EQ(e.notes, std::vector<std::string>{"Attachment saved"});
}

}  // namespace
}  // namespace quillon::ui
