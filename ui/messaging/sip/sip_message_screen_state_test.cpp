// The SIP message screen's state over a scripted native side.

#include "ui/messaging/sip/sip_message_screen_state.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <map>
#include <mutex>

#include "ui/messaging/attachments/transfer_errors.h"
#include "ui/messaging/model/sip_attachment_message.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;
using uikit::Value;

// Answers by op; "!text" is a native error.
struct Native {
  // Guards the scripted replies, the log and the held call. The helpers below lock it themselves;
  // a test that touches these fields directly has to lock it too.
  std::mutex mutex;
  // An op without an entry is answered with "{}", which the screen takes as a load without
  // messages.
  std::map<std::string, std::string> replies;
  // In order of arrival. A call is logged before the hold is looked at, so a held one is already
  // in here.
  std::vector<json> sent;
  // Replies of this op wait until release().
  std::string hold_op;
  // Room for one result, so a test lets a single call of the held op arrive before release().
  std::unique_ptr<uikit::MethodResult> held;
  // The text as it stood when the call came in; a later reply() does not change it, and release()
  // sends it as it is, without reading a leading "!".
  std::string held_reply;
  testing::ScriptedChannel channel;
  Native() {
    channel.table().set_handler("sipSimple", [this](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(mutex);
      const json c = json::parse(call.arguments.as_string());
      sent.push_back(c);
      const std::string op = c.value("op", "");
      // The answer is chosen when the call arrives, so a reply() made afterwards only affects
      // later calls.
      const std::string reply = replies.count(op) ? replies[op] : "{}";
      if (!hold_op.empty() && op == hold_op) {
        held = std::move(r);
        held_reply = reply;
        return;
      }
      // A native error travels inside a successful channel result: "!busy" becomes
      // {"error":"busy"}. Searching backwards from position 0 matches only a "!" at the very
      // start.
      if (reply.rfind("!", 0) == 0) return r->success(Value(json{{"error", reply.substr(1)}}.dump()));
      r->success(Value(reply));
    });
  }
  // The handler captured `this`, so the channel closes while the mutex and the maps are still
  // alive.
  ~Native() { channel.close(); }
  void reply(const std::string& op, std::string text) {
    std::lock_guard lock(mutex);
    replies[op] = std::move(text);
  }
  // Returns copies, so a test can look through them while more commands come in. An empty op
  // selects the whole log.
  std::vector<json> commands(const std::string& op = "") {
    std::lock_guard lock(mutex);
    std::vector<json> out;
    for (const auto& c : sent)
      if (op.empty() || c["op"] == op) out.push_back(c);
    return out;
  }
  // Forgets the log only; scripted replies and a hold stay in force. Counts given to
  // Screen::settle() start again from zero.
  void clear() {
    std::lock_guard lock(mutex);
    sent.clear();
  }
  bool holding() {
    std::lock_guard lock(mutex);
    return held != nullptr;
  }
  // Ends the hold and answers the waiting call, if there is one. Later calls of that op are
  // answered at once again.
  void release() {
    std::unique_ptr<uikit::MethodResult> r;
    std::string reply;
    {
      std::lock_guard lock(mutex);
      hold_op.clear();
      // Only the move happens under the lock. The answer goes out after it is dropped, so code
      // that runs in response can use the helpers without a deadlock.
      r = std::move(held);
      reply = held_reply;
    }
    if (r) r->success(Value(reply));
  }
};

// Holds each attachment send until told; reports 0.4 first.
struct FakeStore : AttachmentPreviewRepository {
  std::shared_ptr<TransferCancellation> token;
  // Set while a send is outstanding and empty otherwise, so tests wait on it to know that the send
  // has reached the store.
  std::function<void(Result<MessageEntry>)> done;
  std::vector<std::string> captions;
  // Downloads fail at once, or wait for the test with hold_downloads.
  bool hold_downloads = false;
  std::shared_ptr<TransferCancellation> download_token;
  // Set only when a download was held. A test that clears it can tell from it whether another
  // download begins.
  std::function<void(Result<std::string>)> download_done;
  void downloadAttachment(const MessageAttachment&, std::shared_ptr<TransferCancellation> t, Progress,
                          std::function<void(Result<std::string>)> d) override {
    // The failure is delivered inside the call, before downloadAttachment() returns.
    if (!hold_downloads) return d(AppError::of(AppError::Kind::kOther, "no"));
    download_token = t;
    download_done = std::move(d);
  }
  std::vector<std::string> previews;  // the content URLs asked for
  // Succeeds at once with no preview, so a tile gets an answer but no picture. What counts is the
  // record of who asked.
  void attachmentPreview(const MessageAttachment& a, std::shared_ptr<TransferCancellation>,
                         std::function<void(Result<std::optional<std::string>>)> d) override {
    // The cast succeeds only if the tile passed on the full SIP record; anything else is logged as
    // "" and fails the URL check in the tile test.
    const auto* sip = dynamic_cast<const SipAttachment*>(&a);
    previews.push_back(sip ? sip->content_url : "");
    d(std::optional<std::string>());
  }
  void sendAttachments(const std::string&, const std::string& caption, const std::vector<AttachmentDraft>&,
                       std::shared_ptr<TransferCancellation> t, Progress progress,
                       std::function<void(Result<MessageEntry>)> d) override {
    captions.push_back(caption);
    token = t;
    // Stored before the progress report, so a test that sees `done` from the event loop also finds
    // 0.4 reported.
    done = std::move(d);
    progress(0.4);
    // Cancelling the token ends the send with the cancellation error. The exchange empties `done`
    // before calling it, so the callback runs once at most, even if it leads back here.
    t->set_abort([this] {
      if (done) std::exchange(done, nullptr)(transfer_cancelled_error());
    });
  }
};

// Answers inside choose() with the prepared files, whatever kind was asked for. An empty list
// stands for a dialog closed without a choice.
struct FakeDialog : MessageFileDialog {
  std::vector<PickedFile> files;
  void choose(MessageFileKind, const std::string&, std::function<void(std::vector<PickedFile>)> done) override { done(files); }
};

// Agrees to each save and counts the openings, so a test can show that the dialog never came up.
struct FakeSaveDialog : AttachmentSaveDialog {
  int opened = 0;
  void save(const std::string&, const std::string&, const std::string&, std::function<void(Result<bool>)> done) override {
    ++opened;
    done(true);
  }
};

// A screen state with its channel, dialogs and store replaced by fakes. The state holds pointers
// and callbacks into this object, so it has to go first.
struct Screen {
  Native native;
  AppLifecycleSource lifecycle{false};
  std::shared_ptr<FakeDialog> dialog_ptr = std::make_shared<FakeDialog>();
  FakeDialog& dialog = *dialog_ptr;
  // Null until the state has asked its factory for a store. The state owns it, so the pointer is
  // good only while the state exists; dispose() alone leaves it usable.
  FakeStore* store = nullptr;
  std::shared_ptr<FakeSaveDialog> save = std::make_shared<FakeSaveDialog>();
  std::vector<std::string> notes;
  QTemporaryDir dir;
  std::unique_ptr<SipMessageScreenState> state;

  // The 60-second poll keeps timer ticks out of tests that count loads. Tests about polling pass
  // 20 or 30 ms instead.
  explicit Screen(std::string uri = "sip:bob@x", bool sms = false, std::optional<int64_t> profile = std::nullopt,
                  std::chrono::milliseconds poll = std::chrono::milliseconds(60000)) {
    SipMessageScreenInputs in;
    in.channel = &native.channel.startup();
    in.lifecycle = &lifecycle;
    in.files = dialog_ptr;
    in.poll = poll;
    in.uri = std::move(uri);
    in.sms = sms;
    in.profile_id = profile;
    in.save = save;
    in.notify = [this](const std::string& text) { notes.push_back(text); };
    // The command function is ignored, so attachment work never shows up among the native
    // commands.
    in.attachments = [this](SipCommand) {
      auto s = std::make_unique<FakeStore>();
      store = s.get();
      return s;
    };
    state = std::make_unique<SipMessageScreenState>(std::move(in));
  }
  // The state goes while the channel is still open, since its teardown may still use it. ~Native
  // then closes the channel once more.
  ~Screen() {
    state.reset();
    native.channel.close();
  }
  // Also becomes true after a load that failed; FailuresBecomeTheWarning depends on that.
  bool loaded() { return wait_for([&] { return state->loaded(); }); }
  // Waits until that many commands of the op were answered and the state saw them.
  bool settle(const std::string& op, size_t count) {
    // The count is the total since the start or the last clear(), not the number of new calls:
    // after one load, the next is awaited with 2, then 3. The log shows arrivals only, so idle()
    // then gives the reply time to land.
    return wait_for([&] { return native.commands(op).size() >= count; }) && wait_for([&] { return idle(); });
  }
  // Returns true so that it can end a && chain. Tests also use it alone as a pause of at least
  // about 20 ms.
  bool idle() {
    // One more turn of the event loop so the last reply lands.
    bool done = false;
    QTimer::singleShot(20, [&] { done = true; });
    wait_for([&] { return done; });
    return true;
  }
  // Offers that many real files of three bytes, named p0.png, p1.png and so on, and returns once
  // the state has finished picking. With 2 the state is offered more than the one attachment it
  // takes.
  void pick(int files) {
    dialog.files.clear();
    for (int i = 0; i < files; ++i) {
      const std::string path = dir.filePath(QString("p%1.png").arg(i)).toStdString();
      std::ofstream(path) << "png";
      dialog.files.push_back({"p" + std::to_string(i) + ".png", path, 3, {}});
    }
    state->pick("images");
    ASSERT_TRUE(wait_for([&] { return !state->picking(); }));
  }
};

// Outgoing messages in the order given, which the tests keep oldest first. The row's profile 4
// differs from the profiles used elsewhere, so a command shows where its profile came from. Tests
// that need a failed message pass 404 or 500.
json rows(std::initializer_list<int> ids, int status = 200) {
  json out = json::array();
  for (int id : ids) out.push_back({{"id", id}, {"profileId", 4}, {"outgoing", 1}, {"status", status}, {"text", "m"}});
  return out;
}

// With no address given, neither the timer nor the page may send anything. Loading history is not
// enough to leave compose mode; only a send does that.
TEST(SipMessageScreen, NewMessageSendsNothingUntilToIsSetThenLeavesComposeMode) {
  Screen s("", false, std::nullopt, std::chrono::milliseconds(30));
  s.idle();
  // Two pauses of 20 ms outlast the 30 ms poll, so a tick has had its chance to load before the
  // log is checked.
  s.idle();
  EXPECT_TRUE(s.native.commands().empty());
  EXPECT_TRUE(s.state->composeMode());
  EXPECT_EQ(s.state->title(), "New message");
  s.native.reply("messages", json{{"messages", rows({1})}}.dump());
  // The spaces around the address must be gone in the commands checked below.
  s.state->setToText(" sip:bob@x ");
  s.state->submitTo();
  ASSERT_TRUE(s.loaded());
  // History disables the To field.
  EXPECT_FALSE(s.state->toEnabled());
  const auto first = s.native.commands();
  // At least two, because the short poll may already have added more. Only the first two are
  // compared: the focus is announced before the messages are read.
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first[0], (json{{"op", "attentionFocus"}, {"uri", "sip:bob@x"}}));
  EXPECT_EQ(first[1], (json{{"op", "messages"}, {"uri", "sip:bob@x"}}));
  s.state->setComposerText("hi");
  EXPECT_TRUE(s.state->canSend());
  s.state->send();
  ASSERT_TRUE(s.settle("send", 1));
  ASSERT_TRUE(wait_for([&] { return !s.state->sending(); }));
  EXPECT_FALSE(s.state->composeMode());
  EXPECT_EQ(s.state->title(), "bob");
  // No profileId here: the inputs have none and neither does the top level of the reply. The 4
  // inside the rows is not used for sending.
  EXPECT_EQ(s.native.commands("send")[0], (json{{"op", "send"}, {"uri", "sip:bob@x"}, {"text", "hi"}, {"sms", false}}));
}

// "Sending" lasts until the thread's reload after the send holds the message.
TEST(SipMessageScreen, SendingLastsUntilTheReloadEnds) {
  Screen s;
  s.native.reply("messages", json{{"messages", rows({1})}}.dump());
  ASSERT_TRUE(s.loaded());
  s.state->setComposerText("hi");
  {
    // Locked by hand so that the hold and the new reply take effect together. The first load is
    // over by now, so the reload after the send is the one that gets held.
    std::lock_guard lock(s.native.mutex);
    s.native.hold_op = "messages";
    s.native.replies["messages"] = json{{"messages", rows({1, 2})}}.dump();
  }
  s.state->send();
  ASSERT_TRUE(wait_for([&] { return s.native.holding(); }));
  EXPECT_TRUE(s.state->sending());
  // The send itself has been answered, but the thread still shows the old list, which is why
  // `sending` must not end yet.
  EXPECT_EQ(s.state->messages().size(), 1);
  s.native.release();
  ASSERT_TRUE(wait_for([&] { return !s.state->sending(); }));
  EXPECT_EQ(s.state->messages().size(), 2);
}

// The input's 9 must win over the 4 in the rows for each command, focus and loads included, while
// the `sms` flag belongs to the send alone.
TEST(SipMessageScreen, TheInputProfileReplacesAnyOtherAndSmsGoesOnlyOnSend) {
  Screen s("tel:5550100", true, 9);
  s.native.reply("messages", json{{"messages", rows({1}, 404)}}.dump());
  ASSERT_TRUE(s.loaded());
  s.state->deleteMessage(0);  // the row says profile 4
  ASSERT_TRUE(s.settle("deleteMessage", 1));
  s.state->setComposerText(" x ");
  s.state->send();
  ASSERT_TRUE(s.settle("send", 1));
  for (const auto& c : s.native.commands()) {
    EXPECT_EQ(c["profileId"], 9) << c.dump();
    EXPECT_EQ(c.contains("sms"), c["op"] == "send") << c.dump();
  }
  EXPECT_EQ(s.native.commands("send")[0]["text"], " x ");  // not trimmed
}

// Four loads: the first scrolls with no offset known, the second has the same last id, the third
// has a new one at 150 pixels, the fourth a new one at 99. Only the first and the last scroll.
TEST(SipMessageScreen, ScrollsOnlyForANewLastRowNearTheNewest) {
  Screen s;
  int scrolls = 0;
  QObject::connect(s.state.get(), &SipMessageScreenState::showLatestRequested, [&] { ++scrolls; });
  s.native.reply("messages", json{{"messages", rows({1, 2})}}.dump());
  ASSERT_TRUE(s.loaded());
  EXPECT_EQ(scrolls, 1);
  s.state->setScrollOffset(50);
  s.state->load();
  ASSERT_TRUE(s.settle("messages", 2));
  EXPECT_EQ(scrolls, 1);  // the same last id
  s.native.reply("messages", json{{"messages", rows({1, 2, 3})}}.dump());
  s.state->setScrollOffset(150);
  s.state->load();
  ASSERT_TRUE(s.settle("messages", 3));
  EXPECT_EQ(scrolls, 1);  // read further up
  s.native.reply("messages", json{{"messages", rows({1, 2, 3, 4})}}.dump());
  s.state->setScrollOffset(99);
  s.state->load();
  ASSERT_TRUE(s.settle("messages", 4));
  EXPECT_EQ(scrolls, 2);
}

// The event loop does not run between the two setToText() calls, so the reply for the first
// address finds the second one in place. Dropping it also means that the page does not count as
// loaded.
TEST(SipMessageScreen, AReplyAfterToChangedIsDropped) {
  Screen s("");
  s.native.reply("messages", json{{"messages", rows({1})}}.dump());
  s.state->setToText("sip:a@x");
  s.state->submitTo();
  s.state->setToText("sip:b@x");  // before the reply is back
  ASSERT_TRUE(s.settle("messages", 1));
  EXPECT_TRUE(s.state->messages().isEmpty());
  EXPECT_FALSE(s.state->loaded());
}

// The menu disappears only for an SMS conversation over HTTP without customer-hosted MMS. The
// third case has `httpSms` set too, but is not an SMS conversation, so its menu stays.
TEST(SipMessageScreen, HttpSmsHidesAttachmentsAndRetry) {
  struct Case {
    bool sms;
    const char* reply;
    bool menu;
    // Each row has the failed status 404, so the status does not decide between the cases. The
    // last one is incoming and thus has nothing to retry.
    bool retry;
  } cases[] = {
      {true, R"({"httpSms":true,"customerHostedMms":false,"messages":[{"id":1,"outgoing":1,"status":404,"httpSms":1}]})", false, false},
      {true, R"({"httpSms":true,"customerHostedMms":true,"messages":[{"id":1,"outgoing":1,"status":404}]})", true, true},
      {false, R"({"httpSms":true,"providerMessaging":true,"messages":[{"id":1,"outgoing":1,"status":404}]})", true, true},
      {true, R"({"providerMessaging":true,"messages":[{"id":1,"outgoing":1,"status":404}]})", true, false},
      {true, R"({"messages":[{"id":1,"outgoing":0,"status":404}]})", true, false},
  };
  for (const auto& c : cases) {
    Screen s("tel:5550100", c.sms);
    s.native.reply("messages", c.reply);
    ASSERT_TRUE(s.loaded());
    EXPECT_EQ(s.state->attachmentMenuVisible(), c.menu) << c.reply;
    EXPECT_EQ(s.state->messages()[0].toMap()["canRetry"].toBool(), c.retry) << c.reply;
  }
}

// A pick of two files is refused without losing the draft already there, and a cancelled upload
// gives the draft back instead of an error.
TEST(SipMessageScreen, PickingAndCancellingAnUpload) {
  Screen s;
  ASSERT_TRUE(s.loaded());
  s.pick(1);
  EXPECT_EQ(s.state->pending()["label"].toString(), "Photo");
  // The card counts whole KiB, rounded up, as the tiles do.
  EXPECT_EQ(s.state->pending()["sizeText"].toString(), "1 KB");
  s.pick(2);
  EXPECT_EQ(s.state->warning(), "Choose one attachment at a time.");
  EXPECT_EQ(s.state->pending()["fileName"].toString(), "p0.png");  // the earlier one stays
  // Nothing was typed: the attachment alone is enough to send. Sending also clears the warning
  // left by the refused pick.
  s.state->send();
  ASSERT_TRUE(wait_for([&] { return s.store && s.store->done; }));
  EXPECT_EQ(s.state->warning(), "");
  EXPECT_DOUBLE_EQ(s.state->uploadProgress(), 0.4);
  EXPECT_TRUE(s.state->pending()["canCancel"].toBool());
  // Cancelling reaches the fake's abort hook and its callback within this call, so the checks
  // below need no wait.
  s.state->cancelUpload();
  EXPECT_FALSE(s.state->sending());
  EXPECT_EQ(s.state->warning(), "");
  EXPECT_FALSE(s.state->pending().isEmpty());
}

// The send succeeded but its reply carries a warning. It must survive the reload that follows,
// which would otherwise hide it from the user.
TEST(SipMessageScreen, AGatewayWarningShowsAfterTheReload) {
  Screen s("tel:5550100", true);
  ASSERT_TRUE(s.loaded());
  s.native.reply("send", R"({"id":5,"warning":"SMS submission is unconfirmed. Check with your provider before sending again."})");
  s.state->setComposerText("hi");
  s.state->send();
  ASSERT_TRUE(s.settle("send", 1));
  ASSERT_TRUE(wait_for([&] { return !s.state->warning().isEmpty(); }));
  EXPECT_EQ(s.state->warning(), "SMS submission is unconfirmed. Check with your provider before sending again.");
  EXPECT_GE(s.native.commands("messages").size(), 2u);
}

// A native error's text is shown word for word. "[1]" is valid JSON but not an object, so it gets
// the general text.
TEST(SipMessageScreen, FailuresBecomeTheWarning) {
  struct Case {
    const char* reply;
    const char* warning;
  } cases[] = {
      {"!The SIP account is not registered or messaging is disabled",
       "The SIP account is not registered or messaging is disabled"},
      {"[1]", "Unable to complete the SIP action."},
  };
  for (const auto& c : cases) {
    Screen s;
    s.native.reply("messages", c.reply);
    ASSERT_TRUE(s.loaded());
    EXPECT_EQ(s.state->warning(), c.warning);
    s.state->dismissWarning();
    EXPECT_EQ(s.state->warning(), "");
  }
}

TEST(SipMessageScreen, DeleteAndRetry) {
  Screen s;
  s.native.reply("messages", json{{"messages", rows({7}, 500)}}.dump());
  ASSERT_TRUE(s.loaded());
  // Set before the delete, so that the reload it causes finds the thread empty.
  s.native.reply("messages", json{{"messages", json::array()}}.dump());
  s.state->deleteMessage(0);
  ASSERT_TRUE(wait_for([&] { return s.state->messages().isEmpty(); }));
  EXPECT_FALSE(s.state->deleteConversationEnabled());
  // The input has no profile, so the delete takes the 4 from the row.
  EXPECT_EQ(s.native.commands("deleteMessage")[0], (json{{"op", "deleteMessage"}, {"id", 7}, {"uri", "sip:bob@x"}, {"profileId", 4}}));

  s.native.reply("messages", json{{"messages", rows({7}, 500)}}.dump());
  // The delete's own reload may still be out, and a load is single-flight:
  // ask again until one answers with the new reply.
  ASSERT_TRUE(wait_for([&] {
    s.state->load();
    return !s.state->messages().isEmpty();
  }));
  s.native.reply("retryMessage", "!Message is not available to retry");
  s.state->retry(0);
  // Set within retry() itself, before any reply, so the page is busy from the start.
  EXPECT_TRUE(s.state->sending());
  ASSERT_TRUE(wait_for([&] { return !s.state->sending(); }));
  EXPECT_EQ(s.state->warning(), "Message is not available to retry");
  // A retry is addressed by the message id alone, with neither uri nor profile.
  EXPECT_EQ(s.native.commands("retryMessage")[0], (json{{"op", "retryMessage"}, {"id", 7}}));
}

// The bubble's menu asks before it deletes; by then a reload may have moved the row.
TEST(SipMessageScreen, DeleteByIdFindsTheRowWhereverItMoved) {
  Screen s;
  s.native.reply("messages", json{{"messages", rows({7, 8})}}.dump());
  ASSERT_TRUE(s.loaded());
  s.native.reply("messages", json{{"messages", rows({6, 7, 8})}}.dump());
  s.state->load();
  ASSERT_TRUE(wait_for([&] { return s.state->messages().size() == 3; }));
  s.state->deleteMessageWithId(QVariant(99));  // gone already: nothing
  // Id 8 was at index 1 in the first load and is at 2 now; the lookup by id has to hit it in its
  // new place.
  s.state->deleteMessageWithId(s.state->messages()[2].toMap()["id"]);
  ASSERT_TRUE(s.settle("deleteMessage", 1));
  ASSERT_EQ(s.native.commands("deleteMessage").size(), 1u);
  EXPECT_EQ(s.native.commands("deleteMessage")[0]["id"], 8);
}

TEST(SipMessageScreen, RowsCarryDatesAndDayStartsAndAttachmentsKeepTheirTile) {
  Screen s;
  // The encoded record becomes the message text, and the content type in the row marks it as a
  // file rather than plain words.
  const SipAttachmentMessage photo{"", {SipAttachment::make("https://relay.example/o/1", "image/jpeg", 5, "cat.jpg")}, false};
  const json thread = {{"messages",
                        {{{"id", 1}, {"outgoing", 0}, {"text", "a"}, {"date", "2026-03-09T23:59:00"}},
                         {{"id", 2}, {"outgoing", 0}, {"text", "b"}, {"date", "2026-03-10T00:00:00"}},
                         {{"id", 3}, {"outgoing", 0}, {"text", photo.encode()}, {"contentType", kFileTransferContentType},
                          {"date", "2026-03-10T08:00:00"}},
                         {{"id", 4}, {"outgoing", 0}, {"text", "no date"}}}}};
  s.native.reply("messages", thread.dump());
  ASSERT_TRUE(s.loaded());
  const QVariantList m = s.state->messages();
  ASSERT_EQ(m.size(), 4);
  std::vector<bool> starts;
  for (const auto& row : m) starts.push_back(row.toMap()["newDay"].toBool());
  EXPECT_EQ(starts, (std::vector<bool>{true, true, false, false}));  // midnight starts a day; no date, no separator
  EXPECT_EQ(m[1].toMap()["date"].toDateTime(), QDateTime(QDate(2026, 3, 10), QTime(0, 0)));
  EXPECT_FALSE(m[3].toMap()["date"].toDateTime().isValid());

  const QVariantMap file = m[2].toMap()["attachments"].toList().value(0).toMap();
  EXPECT_EQ(file["byteSize"].toLongLong(), 5);
  // Asking for the tile creates it and requests its preview, which is why the store's list is
  // checked only afterwards.
  QObject* tile = s.state->attachmentTile(file["id"].toString());
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->property("fileName").toString(), "cat.jpg");
  EXPECT_EQ(s.state->attachmentTile(file["id"].toString()), tile);  // the same model across calls
  EXPECT_EQ(s.state->attachmentTile("nope"), nullptr);
  // The store got the full record; a photo opens the viewer.
  ASSERT_TRUE(s.store);
  ASSERT_FALSE(s.store->previews.empty());
  EXPECT_EQ(s.store->previews[0], "https://relay.example/o/1");
  QMetaObject::invokeMethod(tile, "open");
  EXPECT_TRUE(tile->property("viewer").value<QObject*>());

  // Read again with another size: the same tile, its preview loaded afresh;
  // the same record again loads nothing.
  const size_t previews = s.store->previews.size();
  EXPECT_EQ(s.state->attachmentTile(file["id"].toString()), tile);
  EXPECT_EQ(s.store->previews.size(), previews);
  // Same URL, so the same attachment id; only the size changes. That separates keeping the tile
  // from refreshing what it shows.
  const SipAttachmentMessage larger{"", {SipAttachment::make("https://relay.example/o/1", "image/jpeg", 5000, "cat.jpg")}, false};
  json reread = thread;
  reread["messages"][2]["text"] = larger.encode();
  s.native.reply("messages", reread.dump());
  s.state->load();
  ASSERT_TRUE(wait_for([&] {
    return s.state->messages().value(2).toMap()["attachments"].toList().value(0).toMap()["byteSize"].toLongLong() == 5000;
  }));
  const QString id = s.state->messages()[2].toMap()["attachments"].toList().value(0).toMap()["id"].toString();
  ASSERT_EQ(id, file["id"].toString());
  EXPECT_EQ(s.state->attachmentTile(id), tile);
  EXPECT_GT(s.store->previews.size(), previews);
  // 5000 bytes are about 4.9 KiB, and sizes round up to whole ones.
  EXPECT_EQ(tile->property("sizeText").toString(), "5 KB");
}

// Closing the conversation while a tile saves ends the save: its download
// is withdrawn, and neither the save dialog nor a message follows, however
// the download ends.
TEST(SipMessageScreen, ClosingThePageDuringASaveEndsItWithoutAMessage) {
  // Runs once with a download that succeeds after the page closed and once with one that fails;
  // the first must not open the dialog, the second must not raise a message.
  for (const bool downloaded : {true, false}) {
    Screen s;
    const SipAttachmentMessage report{
        "", {SipAttachment::make("https://relay.example/o/2", "application/pdf", 5, "report.pdf")}, false};
    s.native.reply("messages", json{{"messages", {{{"id", 1}, {"outgoing", 0}, {"text", report.encode()},
                                                  {"contentType", kFileTransferContentType}}}}}
                                   .dump());
    ASSERT_TRUE(s.loaded());
    ASSERT_TRUE(wait_for([&] { return s.state->messages().size() == 1; }));
    const QString id = s.state->messages()[0].toMap()["attachments"].toList().value(0).toMap()["id"].toString();
    QObject* tile = s.state->attachmentTile(id);
    ASSERT_TRUE(tile && s.store);
    // Set before the save, so the download is still out when the page closes.
    s.store->hold_downloads = true;
    QMetaObject::invokeMethod(tile, "save");
    ASSERT_TRUE(s.store->download_done);
    EXPECT_TRUE(tile->property("busy").toBool());

    s.state->dispose();
    EXPECT_TRUE(s.store->download_token->cancelled()) << "the download was not withdrawn";
    const std::string path = s.dir.filePath("report.pdf").toStdString();
    // The file really exists, so a dialog that stays closed is due to the closed page and not to a
    // missing download.
    std::ofstream(path) << "pdf";
    if (downloaded) s.store->download_done(path);
    else s.store->download_done(AppError::of(AppError::Kind::kNetwork, "down"));
    EXPECT_EQ(s.save->opened, 0) << downloaded;
    // GoogleTest evaluates the streamed part only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(s.notes.empty()) << s.notes.front();
    // The closed tile starts no other save.
    s.store->download_done = nullptr;
    QMetaObject::invokeMethod(tile, "save");
    EXPECT_FALSE(s.store->download_done);
  }
}

// Keeps the answer function instead of calling it, so the deletion question stays open until the
// test decides.
struct Asker : Navigator {
  std::function<void(bool)> answer;
  bool exists() const override { return true; }
  void confirm(const std::string&, const std::string&, const std::string&, const std::string&,
               std::function<void(bool)> a) override {
    answer = std::move(a);
  }
  void pushSignIn(const std::string&, std::function<void()>) override {}
  void popToFirst() override {}
};

// Built by hand because Screen sets no navigator, and without one the question is answered with
// no. The state is declared last and so is destroyed before the objects it points to.
TEST(SipMessageScreen, DeleteConversationTakesTheNewestIdBeforeAsking) {
  for (bool poppable : {true, false}) {
    Native native;
    Asker asker;
    AppLifecycleSource lifecycle(false);
    SipMessageScreenInputs in;
    in.channel = &native.channel.startup();
    in.lifecycle = &lifecycle;
    in.navigator = &asker;
    in.poll = std::chrono::milliseconds(60000);
    in.uri = "sip:bob@x";
    native.reply("messages", json{{"messages", rows({1, 2})}, {"profileId", 3}}.dump());
    SipMessageScreenState state(in);
    state.setPoppable(poppable);
    bool closed = false;
    QObject::connect(&state, &SipMessageScreenState::closeRequested, [&] { closed = true; });
    ASSERT_TRUE(wait_for([&] { return state.loaded(); }));
    state.deleteConversation();
    ASSERT_TRUE(asker.answer);
    // A message arrives while the question is open.
    native.reply("messages", json{{"messages", rows({1, 2, 3})}, {"profileId", 3}}.dump());
    state.load();
    ASSERT_TRUE(wait_for([&] { return state.messages().size() == 3; }));
    asker.answer(true);
    ASSERT_TRUE(wait_for([&] { return native.commands("deleteConversation").size() == 1; }));
    // Id 2 was the newest when the question was asked; message 3 arrived later and must not be
    // covered by the answer. Profile 3 comes from the top level of the reply, not from the rows,
    // which say 4.
    EXPECT_EQ(native.commands("deleteConversation")[0],
              (json{{"op", "deleteConversation"}, {"profileId", 3}, {"uri", "sip:bob@x"}, {"id", 2}}));
    if (poppable) {
      ASSERT_TRUE(wait_for([&] { return closed; }));
    } else {
      // The first load, the one made above and a reload after the deletion. A page that cannot be
      // popped stays open and shows what is left.
      ASSERT_TRUE(wait_for([&] { return native.commands("messages").size() == 3; }));
      EXPECT_FALSE(closed);
    }
    // The state outlives this line, so it is shut down by hand before its channel closes.
    state.dispose();
    native.channel.close();
  }
}

// Pausing gives up the attention focus by sending an empty uri and stops the loads; resuming
// starts them again, and dispose() gives up the focus for good.
TEST(SipMessageScreen, LifecycleAndTheEnd) {
  Screen s("sip:bob@x", false, std::nullopt, std::chrono::milliseconds(20));
  ASSERT_TRUE(s.loaded());
  s.lifecycle.set_state(AppLifecycle::kPaused);
  ASSERT_TRUE(wait_for([&] {
    const auto f = s.native.commands("attentionFocus");
    return !f.empty() && f.back()["uri"] == "";
  }));
  // Lets a load that was already under way finish, so that it cannot land in the cleared log.
  s.idle();
  s.native.clear();
  s.idle();
  s.idle();
  EXPECT_TRUE(s.native.commands("messages").empty());  // paused: no tick loads
  s.lifecycle.set_state(AppLifecycle::kResumed);
  ASSERT_TRUE(wait_for([&] { return !s.native.commands("messages").empty(); }));
  s.state->dispose();
  // The empty focus from the pause went with clear(), so one found here was sent later.
  ASSERT_TRUE(wait_for([&] {
    const auto f = s.native.commands("attentionFocus");
    return !f.empty() && f.back()["uri"] == "";
  }));
}

}  // namespace
}  // namespace quillon::ui
