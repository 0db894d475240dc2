// Messaging: SIP messages and the hosted team chat.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>

#include <memory>

#include <nlohmann/json.hpp>

#include "ui/app/screenshots.h"
#include "ui/messaging/hosted/screens/conversation_screen_state.h"
#include "ui/messaging/model/sip_attachment_message.h"
#include "ui/messaging/sip/sip_message_screen_state.h"
#include "ui/testing/fake_team_server.h"

namespace quillon::screenshots {

// SIP messaging: a new message, a thread over two days with a failed and an
// unconfirmed row and markup shown as text, and a load that failed.
bool shoot_sip_message_scenes(const QString& folder, const char* account) {
  // Read once, so that every row of the thread is dated from the same day even when the run passes
  // midnight.
  const QDateTime now = QDateTime::currentDateTime();
  // Gives a local wall-clock time some days back as UTC ISO text. at(1, 9, 5) is yesterday 09:05
  // local time, converted to UTC. Because the days count back from the run, the thread always
  // covers today and yesterday.
  auto at = [&](int days, int hour, int minute) {
    return QDateTime(now.date().addDays(-days), QTime(hour, minute)).toUTC().toString(Qt::ISODate).toStdString();
  };
  // Each row covers one case: 1 and 2 are a plain exchange, 3 has tags that would vanish or load a
  // picture if the text were taken as markup, 4 failed with 404, 5 is the unconfirmed one (408
  // with the detail "unknown"), and 6 carries a file as an encoded attachment message in its text.
  const nlohmann::json thread = {
      {"messages",
       {{{"id", 1}, {"outgoing", 0}, {"status", 200}, {"text", "Are we still on for the demo?"}, {"date", at(1, 9, 5)}},
        {{"id", 2}, {"outgoing", 1}, {"status", 200}, {"detail", "delivered"}, {"text", "Yes, 3 pm in room 2."}, {"date", at(1, 9, 7)}},
        {{"id", 3}, {"outgoing", 0}, {"status", 200}, {"text", "<img src=\"http://127.0.0.1:1/\"> <b>not bold</b>"}, {"date", at(0, 8, 30)}},
        {{"id", 4}, {"outgoing", 1}, {"status", 404}, {"text", "Running late, sorry"}, {"date", at(0, 8, 41)}},
        {{"id", 5}, {"outgoing", 1}, {"status", 408}, {"detail", "unknown"}, {"httpSms", 1}, {"text", "On my way"}, {"date", at(0, 8, 42)}},
        {{"id", 6}, {"outgoing", 0}, {"status", 200}, {"contentType", ui::kFileTransferContentType}, {"date", at(0, 8, 50)},
         {"text", ui::SipAttachmentMessage{"", {ui::SipAttachment::make("https://relay.example/o/6", "application/pdf", 48213, "Minutes.pdf")}, false}.encode()}}}}};
  // Makes a scene script that answers the "messages" operation with the given JSON and any other
  // operation with an empty object, so no sipSimple call is left waiting. The text is captured by
  // value because the handler runs long after this call has returned.
  auto native = [](std::string messages) {
    return [messages](ui::testing::ScriptedChannel& c) {
      c.table().set_handler("sipSimple", [messages](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
        // Parsing with exceptions off turns malformed input into a discarded value. That is not an
        // object, so op becomes empty and the call gets the "{}" reply.
        const auto command = nlohmann::json::parse(call.arguments.as_string(), nullptr, false);
        const std::string op = command.is_object() ? command.value("op", "") : "";
        if (op == "messages") return r->success(Value(messages));
        r->success(Value("{}"));
      });
    };
  };
  // Makes the step that shoot() runs once the window is up. The arguments are copied twice: into
  // the step, since it outlives this call, and then into a local map, since the captured copy is
  // const and the page's qml address has to be added. Without a shell the step only waits, and the
  // shot is still taken.
  auto open = [](QVariantMap args) {
    return [args](ui::StartupApp& a) {
      auto* shell = shell_of(a);
      if (shell) {
        QVariantMap with = args;
        with.insert(QStringLiteral("qml"), QStringLiteral("qrc:/qt/qml/Quillon/Shell/SipMessageScreen.qml"));
        shell->pushShellRoute(QStringLiteral("/sip-message"), with, false, [](QVariant) {});
      }
      settle(900);
    };
  };
  const QSize size(420, 650);
  const QVariantMap bob{{"uri", "sip:bob@pbx.example"}, {"displayName", "Bob <i>Example</i>"}};
  const QVariantMap sms{{"uri", "tel:+15550100"}, {"sms", true}, {"accountLabel", "Office line"}};
  // The results are joined with &=, which doesn't short-circuit: a shot that fails makes the
  // function return false, but the shots after it are still taken.
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account, dark, "sip-message-compose", open({}), false, {native(R"({"messages":[]})"), size});
    ok &= shoot(folder, account, dark, "sip-message-thread", open(bob), false, {native(thread.dump()), size});
    // The reply holds an error in place of the message list, which is how the failed load is
    // staged. The tel: recipient and the sms flag put the same screen in its SMS form.
    ok &= shoot(folder, account, dark, "sip-message-sms-warning", open(sms), false,
                {native(R"({"error":"The SIP account is not registered or messaging is disabled"})"), size});
    // A picked photo waiting in the composer (set as the file dialog would).
    ok &= shoot(folder, account, dark, "sip-message-pending", [&](ui::StartupApp& a) {
      // Builds the step for the thread and runs it at once, so the page is already open when it is
      // looked up by name below.
      open(bob)(a);
      QQuickItem* page = find_shown("SipMessageScreen");
      auto* state = page ? qobject_cast<ui::SipMessageScreenState*>(page->property("screen").value<QObject*>()) : nullptr;
      // The picture is a real file, because the pending attachment is given by path. It is put in
      // the output folder and so has to be removed again below.
      const QString photo = QDir(folder).absoluteFilePath(QStringLiteral("pending-photo.png"));
      QImage image(320, 200, QImage::Format_RGB32);
      image.fill(QColor(0x4a, 0x90, 0xc2));
      image.save(photo);
      // Must come after the image is saved, since the size is read from the file on disk.
      if (state) state->setPendingForTest({photo.toStdString(), "beach.png", "image/png", static_cast<int64_t>(QFileInfo(photo).size())});
      // The file is deleted when this wait ends, and shoot() grabs the window only after the step
      // has returned. Whatever the composer shows of the photo must therefore have been loaded
      // within these 600 ms.
      settle(600);
      QFile::remove(photo);
    }, false, {native(thread.dump()), size});
  }
  // The recipient picker of a new SMS, over two lines and three contacts.
  const auto contacts = nlohmann::json::parse(account);
  // Starts from the caller's account snapshot and replaces only its contacts, so the account stays
  // as in the other shots. The snapshot has to be valid JSON, as the parse above throws otherwise.
  nlohmann::json with_contacts = contacts;
  // The two contacts differ in shape: Ann has one number of her own, while Bob has none but two in
  // his details. That makes three numbers to list. Bob's name also carries tags, to show that they
  // appear as text.
  with_contacts["contacts"] = nlohmann::json::parse(R"([{"id":1,"firstName":"Ann","lastName":"Example","number":"+44 20 7946 0000"},
    {"id":2,"firstName":"<b>Bob</b>","details":[{"value":"+1 (555) 010-0100","type":0},{"value":"301","type":0}]}])");
  // Kept in a named string because shoot() takes a plain character pointer, which must stay valid
  // for both passes of the loop below.
  const std::string picker_snapshot = with_contacts.dump();
  // Answers the account query with two lines that can send SMS. Profile 7 is the selected one and
  // has a name; profile 8 has only a username, so the picker has to label it without a name.
  auto lines = [](ui::testing::ScriptedChannel& c) {
    c.table().set_handler("sipSimple", [](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
      const auto command = nlohmann::json::parse(call.arguments.as_string(), nullptr, false);
      if (command.is_object() && command.value("op", "") == "messagingAccounts") {
        return r->success(Value(std::string(R"({"selectedProfileId":7,"accounts":[{"profileId":7,"name":"Office line","smsEnabled":true},{"profileId":8,"username":"2002","smsEnabled":true}]})")));
      }
      r->success(Value("{}"));
    });
  };
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, picker_snapshot.c_str(), dark, "message-recipient-sms", [](ui::StartupApp& a) {
      if (auto* shell = shell_of(a)) {
        shell->pushShellRoute(QStringLiteral("/message-recipient"),
                              {{"qml", QStringLiteral("qrc:/qt/qml/Quillon/Shell/MessageRecipientScreen.qml")}, {"kind", "SMS"}},
                              false, [](QVariant) {});
      }
      settle(900);
    }, false, {lines, size});
  }
  return ok;
}

// Hosted team chat: the Messages tab (list, empty, error, local), direct and
// group threads with attachments and the upload row, picked videos and the
// video viewer, the new chat, both picker steps, group info, a message
// detail and the Team tab.
bool shoot_teamchat_scenes(const QString& folder) {
  const QSize wide(1000, 680);
  // The members differ in presence and in name: ext-4 is available but not connected, and ext-5
  // has an empty display name. The user's own extension, ext-7, is not in the directory.
  const nlohmann::json team = {{"members",
      {{{"extensionId", "ext-2"}, {"extension", "102"}, {"displayName", "Ada Lovelace"}, {"email", ""}, {"connected", true}, {"availability", "available"}},
       {{"extensionId", "ext-3"}, {"extension", "103"}, {"displayName", "Alan Turing"}, {"email", ""}, {"connected", true}, {"availability", "busy"}},
       {{"extensionId", "ext-4"}, {"extension", "104"}, {"displayName", "Grace Hopper"}, {"email", ""}, {"connected", false}, {"availability", "available"}},
       {{"extensionId", "ext-5"}, {"extension", "105"}, {"displayName", ""}, {"email", ""}, {"connected", true}, {"availability", "away"}}}}};
  const std::string today = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
  const std::string yesterday = QDateTime::currentDateTime().addDays(-1).toString(Qt::ISODate).toStdString();
  // The fake server's data. The token tok-1 maps to ext-7, and both must match what the app is
  // given: the token in the hostedMemberToken reply and the extension in the hosted profile. There
  // are four conversations, a number that open_conversation waits for. Messages for c2 are added
  // further down, and g2 has none.
  nlohmann::json state = {
      {"members", {{"tok-1", "ext-7"}}},
      {"conversations",
       {{{"conversationId", "c1"}, {"kind", "team_direct"}, {"title", "Ada Lovelace"}, {"participants", {"ext-7", "ext-2"}},
         {"unread", 2}, {"latestSequence", 4}, {"lastMessage", {{"body", "See you at <b>ten</b>"}, {"type", "text"}}}},
        {{"conversationId", "g1"}, {"kind", "team_group"}, {"title", "Launch crew"}, {"participants", {"ext-7", "ext-2", "ext-3", "ext-4"}},
         {"latestSequence", 5}, {"lastMessage", {{"body", "plan.pdf"}, {"type", "attachment"}, {"filename", "plan.pdf"}}}},
        {{"conversationId", "c2"}, {"kind", "team_direct"}, {"title", "Alan Turing"}, {"participants", {"ext-7", "ext-3"}}},
        {{"conversationId", "g2"}, {"kind", "team_group"}, {"title", "Quiet room"}, {"participants", {"ext-7", "ext-4", "ext-5"}}}}},
      {"messages",
       {{"c1", {{{"sequence", 1}, {"body", "Morning! Are we still on?"}, {"senderExtensionId", "ext-2"}, {"senderDisplayName", "Ada Lovelace"}, {"createdAt", yesterday}},
                {{"sequence", 2}, {"body", "Yes, ten o'clock."}, {"senderExtensionId", "ext-7"}, {"createdAt", yesterday}},
                {{"sequence", 3}, {"body", "See you at <b>ten</b>"}, {"senderExtensionId", "ext-2"}, {"senderDisplayName", "Ada Lovelace"}, {"createdAt", today}},
                {{"sequence", 4}, {"body", ""}, {"senderExtensionId", "ext-2"}, {"senderDisplayName", "Ada Lovelace"}, {"createdAt", today},
                 {"attachments", {{{"attachmentId", "a-doc"}, {"filename", "agenda.pdf"}, {"contentType", "application/pdf"}, {"byteSize", 48213}}}}}}},
        {"g1", {{{"sequence", 1}, {"body", "Kick-off notes are up."}, {"senderExtensionId", "ext-3"}, {"senderDisplayName", "Alan Turing"}, {"createdAt", today}},
                {{"sequence", 2}, {"body", "Thanks, reading now."}, {"senderExtensionId", "ext-3"}, {"senderDisplayName", "Alan Turing"}, {"createdAt", today}},
                {{"sequence", 3}, {"body", "Looks good to me."}, {"senderExtensionId", "ext-4"}, {"senderDisplayName", "Grace Hopper"}, {"createdAt", today}},
                {{"sequence", 4}, {"body", "Great, let's ship it."}, {"senderExtensionId", "ext-7"}, {"createdAt", today}},
                {{"sequence", 5}, {"body", "The plan"}, {"senderExtensionId", "ext-2"}, {"senderDisplayName", "Ada Lovelace"}, {"createdAt", today},
                 {"attachments", {{{"attachmentId", "a-plan"}, {"filename", "plan.pdf"}, {"contentType", "application/pdf"}, {"byteSize", 1200000}}}}}}}}}};
  // A clip in Alan's thread that the viewer plays, and the files of the
  // picked-videos scene.
  QTemporaryDir clips;
  const QString clip = clips.filePath("launch.mp4");
  // Draws a two-second test clip, 20 frames at 10 per second. The call blocks until ffmpeg has
  // exited, so the size read next is that of the finished file.
  QProcess::execute("ffmpeg", {"-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                               "testsrc=size=320x240:rate=10:duration=2", "-c:v", "mpeg4", clip});
  const int64_t clip_size = QFileInfo(clip).size();
  // Ties the attachment id to the file the server hands out. The same id, a-vid, appears in the
  // message below, and the two must stay equal. Both entries have to be in place before the
  // servers start with this state.
  state["files"] = {{"a-vid", clip.toStdString()}};
  state["messages"]["c2"] = {{{"sequence", 1}, {"body", "The launch rehearsal"}, {"senderExtensionId", "ext-3"},
                              {"senderDisplayName", "Alan Turing"}, {"createdAt", today},
                              {"attachments", {{{"attachmentId", "a-vid"}, {"filename", "launch.mp4"},
                                                {"contentType", "video/mp4"}, {"byteSize", clip_size}}}}}};
  // Three servers for the three outcomes of the Messages tab: a filled list, an empty one and a
  // failed load. They live until the function returns, since each shot starts a new app that
  // connects to one of them.
  ui::testing::FakeTeamServer server, empty, failing;
  const nlohmann::json dir_route = {{"GET /directory", {{"json", team}}}};
  nlohmann::json slow = dir_route;
  // Holds the upload back so that its row is still there when photographed. The upload step waits
  // 700 ms after sending and save() takes well under a second more, far less than these 8000 ms.
  slow["POST /attachments"] = {{"delay_ms", 8000}};
  if (!server.start(state, slow)) return false;
  if (!empty.start({{"members", {{"tok-1", "ext-7"}}}}, dir_route)) return false;
  nlohmann::json down = dir_route;
  // Only the conversation list fails; the directory still answers as on the other servers.
  down["GET /conversations"] = {{"status", 500}, {"body", "down"}};
  if (!failing.start(state, down)) return false;
  // Builds the app snapshot for a given server. The team_chat flag decides which Messages tab is
  // shown: with true the conversations come from the server, with false the tab shows the two
  // messages listed here. The second of them has no unread count and no date.
  auto snapshot = [](const std::string& api, bool team_chat) {
    return nlohmann::json{{"accounts", {{{"id", 4}, {"name", "Desk"}, {"username", "100"}, {"domain", "pbx.example"},
                                         {"enabled", true}, {"active", true}}}},
                          {"hostedProfiles", {{{"active", true}, {"extensionId", "ext-7"}, {"extension", "100"},
                                               {"apiUrl", api}, {"teamChat", team_chat}}}},
                          {"messagingEnabled", true},
                          {"messages", {{{"id", 12}, {"name", "Ann Example"}, {"text", "Call me back, please"}, {"unread", 1},
                                         {"date", QDateTime::currentDateTime().toString(Qt::ISODate).toStdString()}},
                                        {{"id", 13}, {"name", "Support line"}, {"text", "Your ticket was updated"}}}}}
        .dump();
  };
  // The script shared by the team chat shots. shoot() runs it after setting its own default
  // replies, so a reply set here wins. The messageThread reply is what the message detail shot
  // shows.
  const Scene hosted{[](ui::testing::ScriptedChannel& c) {
                       c.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
                       c.table().set_reply("messageThread", MethodReply::success(Value(std::string(
                           R"([{"id": 1, "text": "Call me back, please", "remoteUser": "Ann", "incoming": true, "date": "2026-03-02T09:15:00"},
                               {"id": 2, "text": "Will do after lunch.", "incoming": false, "delivered": true, "date": "2026-03-02T09:20:00"},
                               {"id": 3, "text": "", "fileName": "invoice.pdf", "incoming": true, "date": "2026-03-03T11:00:00"}])"))));
                     },
                     wide};
  // Looks the state object up afresh on each call, because every shot builds a new app and the
  // screen may not exist yet. Callers must allow for null, above all inside their wait conditions.
  auto messages_state = []() -> QObject* {
    QQuickItem* screen = find_shown("MessagesScreen");
    return screen ? screen->property("messages").value<QObject*>() : nullptr;
  };
  auto open_messages = [&](ui::StartupApp& a) {
    if (auto* shell = shell_of(a)) shell->selectTab(4);
    // Waits for the loading state to end rather than for a list, so the same step serves the
    // filled, empty, failed and local shots. If the time runs out the step simply goes on.
    uikit::testing::wait_until([&] {
      QObject* m = messages_state();
      return m && m->property("listState").toString() != QLatin1String("loading");
    }, 8000);
    settle(800);
  };
  // Returns a step that opens one conversation from the list. The id is captured by value because
  // the parameter is gone once this returns; the other helpers are captured by reference, so the
  // step must not outlive this function.
  auto open_conversation = [&](const char* id) {
    return [&, id](ui::StartupApp& a) {
      open_messages(a);
      // The count matches the four conversations in the server's state. With fewer there, each of
      // these shots would wait the full eight seconds before going on.
      uikit::testing::wait_until([&] {
        QObject* m = messages_state();
        QObject* rows = m ? m->property("rows").value<QObject*>() : nullptr;
        return rows && rows->property("count").toInt() >= 4;
      }, 8000);
      if (QObject* m = messages_state()) QMetaObject::invokeMethod(m, "open", Q_ARG(QString, id));
      // Loaded here means that loading has ended and at least one message is listed. A
      // conversation without messages, such as g2, would hold this wait until it times out.
      uikit::testing::wait_until([] {
        QQuickItem* page = find_shown("HostedConversationScreen");
        QObject* s = page ? page->property("screen").value<QObject*>() : nullptr;
        QObject* rows = s ? s->property("messages").value<QObject*>() : nullptr;
        return s && !s->property("loading").toBool() && rows && rows->property("count").toInt() > 0;
      }, 8000);
      settle(900);
    };
  };
  auto conversation_state = []() -> QObject* {
    QQuickItem* page = find_shown("HostedConversationScreen");
    return page ? page->property("screen").value<QObject*>() : nullptr;
  };
  auto new_chat = [&](bool group) {
    return [&, group](ui::StartupApp& a) {
      open_messages(a);
      if (QObject* m = messages_state()) QMetaObject::invokeMethod(m, "newChat", Q_ARG(bool, group));
      settle(1200);
    };
  };
  auto picker_state = []() -> QObject* {
    QQuickItem* page = find_shown("GroupMemberPickerScreen");
    return page ? page->property("screen").value<QObject*>() : nullptr;
  };
  // Unlike open_messages, this waits for the filled list itself, so an empty or failed directory
  // would use up the whole eight seconds.
  auto open_team = [&](ui::StartupApp& a) {
    if (auto* shell = shell_of(a)) shell->selectTab(2);
    uikit::testing::wait_until([] {
      QQuickItem* screen = find_shown("TeamScreen");
      QObject* t = screen ? screen->property("team").value<QObject*>() : nullptr;
      return t && t->property("listState").toString() == QLatin1String("list");
    }, 8000);
    settle(600);
  };
  const std::string good = snapshot(server.base_url(), true);
  bool ok = true;
  for (const bool dark : {false, true}) {
    // The certificate settings must belong to the server whose address is in the snapshot, so the
    // two are switched together. The option is held in a static that outlives this function, while
    // the lambda refers to a local server, so it has to be cleared before returning.
    scene_options() = [&server](ui::AppOptions& o) { o.dependencies.hosted_api.tls = server.tls(); };
    ok &= shoot(folder, good.c_str(), dark, "teamchat-messages", open_messages, false, hosted);
    ok &= shoot(folder, good.c_str(), dark, "teamchat-direct", open_conversation("c1"), false, hosted);
    ok &= shoot(folder, good.c_str(), dark, "teamchat-group", open_conversation("g1"), false, hosted);
    ok &= shoot(folder, good.c_str(), dark, "teamchat-upload", [&](ui::StartupApp& a) {
      open_conversation("c2")(a);
      QObject* s = conversation_state();
      auto* conversation = qobject_cast<ui::ConversationScreenState*>(s);
      if (!conversation) return;
      // On the heap because the upload may still read the files after the step has returned. The
      // conversation state's destruction deletes it, at the latest when shoot() drops the app.
      QTemporaryDir* files = new QTemporaryDir();
      std::vector<ui::AttachmentDraft> drafts;
      for (const char* name : {"photo.jpg", "notes.txt"}) {
        QFile f(files->filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(2048, 'x'));
        // The first letter picks the type: photo.jpg becomes image/jpeg and notes.txt becomes
        // text/plain. The size equals the 2048 bytes just written.
        drafts.push_back({f.fileName().toStdString(), name, name[0] == 'p' ? "image/jpeg" : "text/plain", 2048});
      }
      // The drafts and the text have to be set before send is invoked, as it takes what the
      // composer holds at that moment.
      conversation->setPendingForTest(drafts);
      conversation->setComposerText("Two files for you");
      QMetaObject::invokeMethod(conversation, "send");
      settle(700);
      QObject::connect(conversation, &QObject::destroyed, [files] { delete files; });
    }, false, hosted);
    ok &= shoot(folder, good.c_str(), dark, "teamchat-videos", [&](ui::StartupApp& a) {
      open_conversation("c2")(a);
      auto* conversation = qobject_cast<ui::ConversationScreenState*>(conversation_state());
      if (!conversation) return;
      // One clip under two names is enough for two tiles. Nothing is sent here, so the drafts stay
      // in the composer for the shot.
      conversation->setPendingForTest({{clip.toStdString(), "launch.mp4", "video/mp4", clip_size},
                                       {clip.toStdString(), "rehearsal take 2.mp4", "video/mp4", clip_size}});
      settle(700);
    }, false, hosted);
    ok &= shoot(folder, good.c_str(), dark, "teamchat-video-viewer", [&](ui::StartupApp& a) {
      open_conversation("c2")(a);
      // The thread c2 holds a single attachment, the clip, so the first tile found is the video.
      QQuickItem* tile = find_shown("hostedAttachmentTile");
      QObject* model = tile ? tile->property("model").value<QObject*>() : nullptr;
      if (model) QMetaObject::invokeMethod(model, "open");
      // The viewer has something to play only once its local source is set. The wait after this
      // gives the player time to bring up a picture.
      uikit::testing::wait_until([&] {
        QObject* viewer = model ? model->property("viewer").value<QObject*>() : nullptr;
        return viewer && !viewer->property("localSource").toUrl().isEmpty();
      }, 8000);
      settle(1500);
    }, false, hosted);
    ok &= shoot(folder, good.c_str(), dark, "teamchat-newchat", new_chat(false), false, hosted);
    ok &= shoot(folder, good.c_str(), dark, "teamchat-picker", [&](ui::StartupApp& a) {
      new_chat(true)(a);
      if (QObject* p = picker_state()) {
        QMetaObject::invokeMethod(p, "toggle", Q_ARG(QString, "ext-2"));
        QMetaObject::invokeMethod(p, "toggle", Q_ARG(QString, "ext-4"));
      }
      settle(400);
    }, false, hosted);
    // Goes one step further than the shot before: with a member chosen, main moves the picker on
    // to the naming step. The name is then given to the state and also written into the visible
    // field.
    ok &= shoot(folder, good.c_str(), dark, "teamchat-picker-name", [&](ui::StartupApp& a) {
      new_chat(true)(a);
      if (QObject* p = picker_state()) {
        QMetaObject::invokeMethod(p, "toggle", Q_ARG(QString, "ext-2"));
        QMetaObject::invokeMethod(p, "main");
        QMetaObject::invokeMethod(p, "setName", Q_ARG(QString, "Design review"));
      }
      if (QQuickItem* field = find_shown("groupNameField")) field->setProperty("text", "Design review");
      settle(500);
    }, false, hosted);
    ok &= shoot(folder, good.c_str(), dark, "teamchat-groupinfo", [&](ui::StartupApp& a) {
      open_conversation("g1")(a);
      if (QObject* s = conversation_state()) QMetaObject::invokeMethod(s, "showGroupInfo");
      uikit::testing::wait_until([] {
        QQuickItem* page = find_shown("GroupInfoScreen");
        QObject* s = page ? page->property("screen").value<QObject*>() : nullptr;
        return s && s->property("hasDetails").toBool();
      }, 8000);
      settle(600);
    }, false, hosted);
    ok &= shoot(folder, good.c_str(), dark, "teamchat-team", open_team, false, hosted);
    // The call waiting for its transfer is listed, or the shell's call poll
    // ends the pick before the shot.
    const Scene transfer{[&hosted](ui::testing::ScriptedChannel& c) {
                           hosted.script(c);
                           c.table().set_reply("callsSnapshot",
                                               MethodReply::success(call_list("call-1", 3, false, "", "0777 123")));
                         },
                         wide};
    ok &= shoot(folder, good.c_str(), dark, "teamchat-team-transfer", [&](ui::StartupApp& a) {
      open_team(a);
      ui::CallSession call;
      call.callId = "call-1";
      call.direction = ui::CallDirection::kOutgoing;
      call.phase = ui::CallPhase::kConnected;
      call.remote.number = "0777 123";
      if (auto* shell = shell_of(a)) shell->beginCallDestinationSelection(call);
      settle(600);
    }, false, transfer);
    // From here the options and the snapshot point at the server without conversations, and
    // further down at the failing one.
    scene_options() = [&empty](ui::AppOptions& o) { o.dependencies.hosted_api.tls = empty.tls(); };
    const std::string none = snapshot(empty.base_url(), true);
    ok &= shoot(folder, none.c_str(), dark, "teamchat-messages-empty", open_messages, false, hosted);
    scene_options() = [&failing](ui::AppOptions& o) { o.dependencies.hosted_api.tls = failing.tls(); };
    const std::string bad = snapshot(failing.base_url(), true);
    ok &= shoot(folder, bad.c_str(), dark, "teamchat-messages-error", open_messages, false, hosted);
    // The local shots have team chat switched off, so they run with the default options. shoot()
    // skips the hook when it is empty.
    scene_options() = nullptr;
    const std::string local = snapshot(server.base_url(), false);
    ok &= shoot(folder, local.c_str(), dark, "teamchat-messages-local", open_messages, false, hosted);
    ok &= shoot(folder, local.c_str(), dark, "teamchat-detail", [&](ui::StartupApp& a) {
      open_messages(a);
      if (QObject* m = messages_state()) {
        // Opens the first local message by its key. If the list is missing or empty nothing is
        // opened, and the shot shows the Messages tab instead.
        auto* rows = qobject_cast<ui::KeyedListModel*>(m->property("localRows").value<QObject*>());
        if (rows && rows->count() > 0) QMetaObject::invokeMethod(m, "openLocal", Q_ARG(QVariant, rows->keyAt(0)));
      }
      settle(1000);
    }, false, hosted);
  }
  scene_options() = nullptr;
  return ok;
}

}  // namespace quillon::screenshots
