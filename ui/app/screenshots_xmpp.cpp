// XMPP: invitations and presence, accounts and chats, the buddy list and rooms.

#include <QDateTime>
#include <QQuickItem>

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "ui/app/screenshots.h"

namespace quillon::screenshots {

// XMPP invitations and own presence: the shell's invitation dialog for a
// room invitation (with a name in markup shown as typed) and the header's
// presence menu on "Away".
bool shoot_xmpp_screen_scenes(const QString& folder, const char* account) {
  const QSize wide(1000, 680);
  // Returns the channel script for a scene with or without the invitation. The flag is copied into
  // both closures because the handler runs long after this call has returned.
  auto script = [](bool invite) {
    return [invite](ui::testing::ScriptedChannel& c) {
      c.table().set_reply("sipSimple", MethodReply::success(Value(std::string("{}"))));
      c.table().set_handler("xmpp", [invite](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
        // With exceptions turned off, text that does not parse gives a discarded value. That is
        // not an object, so op becomes empty and the request gets the plain "{}" reply below.
        const auto command = nlohmann::json::parse(call.arguments.as_string(), nullptr, false);
        const std::string op = command.is_object() ? command.value("op", "") : "";
        if (op == "claimInvitation") return r->success(Value(std::string(R"({"claimed": true})")));
        if (op != "snapshot") return r->success(Value(std::string("{}")));
        // The lists are sent as empty arrays rather than left out, so the scene without an
        // invitation still answers with the same shape.
        nlohmann::json snap = {{"xmppEnabled", true}, {"imPresenceEnabled", false}, {"presenceState", 2},
                               {"accounts", nlohmann::json::array()}, {"conversations", nlohmann::json::array()},
                               {"roster", nlohmann::json::array()}, {"invitations", nlohmann::json::array()}};
        // The sender's name carries tags on purpose: if the dialog treated it as rich text, the
        // picture would show a bold word instead of the typed characters.
        if (invite) {
          snap["invitations"] = {{{"id", 5}, {"profileId", 1}, {"kind", "room"}, {"jid", "team-room@conference.example.org"},
                                  {"from", "Bob <b>Builder</b>"}, {"reason", "Planning for the launch on Friday"},
                                  {"account", "Work XMPP"}, {"alerted", 0}}};
        }
        r->success(Value(snap.dump()));
      });
    };
  };
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account, dark, "xmpp-invitation", [](ui::StartupApp& a) {
      // The window of a shot is never the focused application, so the
      // shell's own check gives the claim back: the dialog opens as a tap on
      // the invitation's tile opens it.
      if (auto* shell = shell_of(a)) {
        settle(300);
        // The row repeats the id, profile and texts of the scripted invitation. Change them
        // together, or the dialog would describe an invitation the snapshot does not hold.
        shell->reviewXmppInvitationRow({{"id", 5}, {"profileId", 1}, {"kind", "room"},
                                        {"jid", "team-room@conference.example.org"}, {"from", "Bob <b>Builder</b>"},
                                        {"reason", "Planning for the launch on Friday"}, {"account", "Work XMPP"}});
      }
      // Being found is not enough, so visibility is asked as well. The item is looked up again on
      // every poll, because it may not exist until the dialog has opened.
      uikit::testing::wait_until([] {
        QQuickItem* m = find_shown("invitationMessage");
        return m && m->isVisible();
      }, 8000);
      settle(400);
    }, false, {script(true), wide});
    ok &= shoot(folder, account, dark, "xmpp-presence-menu", [](ui::StartupApp& a) {
      shell_of(a);
      uikit::testing::wait_until([] {
        QQuickItem* t = find_shown("xmppPresenceTile");
        return t && t->isVisible();
      }, 8000);
      // Looked up anew instead of kept from the wait, which may have run out; without the tile the
      // menu is simply not opened.
      if (QQuickItem* t = find_shown("xmppPresenceTile")) QMetaObject::invokeMethod(t, "openMenu");
      settle(500);
    }, false, {script(false), wide});
  }
  return ok;
}

// XMPP: a new account, a saved one with its advanced section and a field
// error, a chat thread with a delivered mark and an attachment, and a room
// that is not joined.
bool shoot_xmpp_scenes(const QString& folder, const char* account) {
  // Read once, so that the messages are dated from the same day even if midnight passes while the
  // data is built.
  const QDateTime now = QDateTime::currentDateTime();
  // Turns a local clock time some days back into UTC text. at(1, 9, 5) is yesterday at 09:05 local
  // time; in a zone two hours ahead of UTC it gives yesterday's date with 07:05:00Z.
  auto at = [&](int days, int hour, int minute) {
    return QDateTime(now.date().addDays(-days), QTime(hour, minute)).toUTC().toString(Qt::ISODate).toStdString();
  };
  // Two messages fall on yesterday and two on today, so the thread spans a change of day.
  // Delivered is 1 on one outgoing message and 0 on the other, one incoming text is markup that
  // must stay plain, and the last puts a file link and a caption on separate lines.
  const nlohmann::json chat = {
      {"messages",
       {{{"id", 1}, {"incoming", 1}, {"text", "Did the build pass?"}, {"date", at(1, 9, 5)}},
        {{"id", 2}, {"incoming", 0}, {"delivered", 1}, {"text", "Yes, all green."}, {"date", at(1, 9, 7)}},
        {{"id", 3}, {"incoming", 1}, {"text", "<img src=\"http://127.0.0.1:1/\"> <b>not bold</b>"}, {"date", at(0, 8, 30)}},
        {{"id", 4}, {"incoming", 0}, {"delivered", 0}, {"text", "https://upload.chat.example/f/a1/report.pdf\nThe report"},
         {"date", at(0, 8, 41)}}}},
      {"buddy", {{"name", "Bob Example"}, {"jid", "bob@chat.example"}}}};
  // Both messages come from the same sender a minute apart, and "sender" takes the place of the
  // "buddy" block that the one-to-one chat has.
  const nlohmann::json room = {
      {"messages",
       {{{"id", 1}, {"incoming", 1}, {"sender", "ann"}, {"text", "Standup in 5"}, {"date", at(0, 9, 0)}},
        {{"id", 2}, {"incoming", 1}, {"sender", "ann"}, {"text", "Room 2 today"}, {"date", at(0, 9, 1)}}}}};
  // Builds a channel script from three ready texts. The handler holds its own copies, so the scene
  // does not depend on the JSON values staying alive. The account id 7 in the snapshot has to
  // match the profileId and account id in the page arguments.
  auto native = [](std::string messages, std::string rooms, std::string state) {
    return [=](ui::testing::ScriptedChannel& c) {
      c.table().set_handler("xmpp", [=](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
        const auto command = nlohmann::json::parse(call.arguments.as_string(), nullptr, false);
        const std::string op = command.is_object() ? command.value("op", "") : "";
        if (op == "messages") return r->success(Value(messages));
        if (op == "rooms") return r->success(Value(rooms));
        if (op == "snapshot") {
          return r->success(Value(nlohmann::json{{"accounts", {{{"id", 7}, {"state", state}}}}}.dump()));
        }
        // Operations without data of their own, such as a save, still get a reply, so that no
        // caller is left waiting.
        r->success(Value("{}"));
      });
    };
  };
  // Makes a step that pushes one page and then, if given, runs a follow-up. Page and route are
  // captured as bare pointers, so pass string literals or other text that outlives the scene.
  auto open = [](const char* page, const char* route, QVariantMap args, std::function<void()> then = {}) {
    return [=](ui::StartupApp& a) {
      if (auto* shell = shell_of(a)) {
        // The captured map is const inside this lambda, so the page address is added to a copy.
        // For "XmppChatScreen" it becomes qrc:/qt/qml/Quillon/Shell/XmppChatScreen.qml.
        QVariantMap with = args;
        with.insert(QStringLiteral("qml"), QStringLiteral("qrc:/qt/qml/Quillon/Shell/%1.qml").arg(page));
        shell->pushShellRoute(QString::fromLatin1(route), with, false, [](QVariant) {});
      }
      settle(900);
      // The follow-up acts on the page and so has to come after the first settle; the second one
      // lets its effect be drawn.
      if (then) {
        then();
        settle(600);
      }
    };
  };
  const QVariantMap saved{{"id", 7}, {"name", "Work"}, {"jid", "alice@chat.example"}, {"domain", "chat.example"},
                          {"port", "5222"}, {"priority", "5"}, {"enabled", 1}, {"hasPassword", 1}, {"state", "Connected"}};
  // Starts as a copy of the saved account; inserting an existing key replaces its value, so just
  // the address is emptied and the field error comes from that one field.
  QVariantMap broken = saved;
  broken.insert("jid", "");
  auto advanced = [] {
    if (QQuickItem* page = find_shown("XmppAccountScreen")) {
      if (QObject* screen = page->property("screen").value<QObject*>()) {
        // The section is opened before saving, so the picture holds both the advanced fields and
        // the error that the empty address brings up.
        QMetaObject::invokeMethod(screen, "toggleAdvanced");
        QMetaObject::invokeMethod(screen, "save");
      }
    }
  };
  const QSize size(420, 760);
  bool ok = true;
  for (const bool dark : {false, true}) {
    // An invalid QVariant stands for "no account yet", which sets this scene apart from the two
    // that pass a filled map.
    ok &= shoot(folder, account, dark, "xmpp-account-new",
                open("XmppAccountScreen", "/xmpp-account", {{"account", QVariant()}, {"defaultDomain", "chat.example"}}),
                false, {native("{}", "{}", "Connected"), size});
    // The account map says "Connected" while the scripted snapshot reports a failure, so the
    // picture tells which of the two the page displays.
    ok &= shoot(folder, account, dark, "xmpp-account-saved", open("XmppAccountScreen", "/xmpp-account", {{"account", saved}}),
                false, {native("{}", "{}", "Connection failed (503)"), size});
    ok &= shoot(folder, account, dark, "xmpp-account-advanced",
                open("XmppAccountScreen", "/xmpp-account", {{"account", broken}}, advanced), false,
                {native("{}", "{}", "Connecting"), size});
    ok &= shoot(folder, account, dark, "xmpp-chat",
                open("XmppChatScreen", "/xmpp-chat", {{"profileId", 7}, {"jid", "bob@chat.example"}}), false,
                {native(chat.dump(), "{}", "Connected"), size});
    // The room list is empty, so the address passed here is not among the joined rooms, although
    // its messages can still be read.
    ok &= shoot(folder, account, dark, "xmpp-room-not-joined",
                open("XmppChatScreen", "/xmpp-chat", {{"profileId", 7}, {"jid", "team@muc.chat.example"},
                                                      {"displayName", "Team (public, 4)"}, {"group", true}}),
                false, {native(room.dump(), R"({"rooms":[]})", "Connected"), size});
  }
  return ok;
}

// The unified messages list with invitations, tabs and every kind of row,
// empty and failing; the buddy list with a request menu; the buddy editor.
bool shoot_buddies_scenes(const QString& folder) {
  const QSize wide(1000, 680);
  const QDateTime now = QDateTime::currentDateTime();
  // Counts back from the moment of the run: at(90) is 5400 seconds ago and at(600) is ten hours
  // ago. The ages therefore stay the same whenever the scenes are taken, though the older ones may
  // fall on the day before.
  auto at = [&](int minutes) { return now.addSecs(-60 * minutes).toUTC().toString(Qt::ISODate).toStdString(); };
  const char* account =
      R"({"accounts": [{"id": 4, "name": "Desk", "username": "100", "domain": "pbx.example", "enabled": true, "active": true}], "hostedProfiles": [], "messagingEnabled": true})";
  const nlohmann::json xmpp_account = {{"id", 1}, {"name", "Work"}, {"jid", "alice@chat.example"}, {"enabled", 1},
                                       {"hasPassword", 1}, {"state", "Connected"}};
  // Bob has to stay first, since the buddy editor below takes roster[0]. Eve's entry carries the
  // subscription request that the buddies step waits for, so removing it would leave that step
  // without its menu.
  const nlohmann::json roster = {
      {{"profileId", 1}, {"jid", "bob@chat.example"}, {"name", "Bob Example"}, {"show", 0}, {"subscription", 3}},
      {{"profileId", 1}, {"jid", "ann@chat.example"}, {"name", "Ann"}, {"show", 4}, {"subscription", 2}},
      {{"profileId", 1}, {"jid", "eve@chat.example"}, {"name", "Eve"}, {"show", 5}, {"subscription", 0},
       {"subscriptionRequested", 1}, {"status", "Subscription requested"}},
      {{"profileId", 1}, {"jid", "kim@chat.example"}, {"name", "Kim"}, {"show", 3}, {"subscription", 3},
       {"subscriptionPending", 1}}};
  // The conversations cover a one-to-one chat, a room whose last text is just a file link, and a
  // row that is not XMPP and has a SIP address with an empty jid. That last name mixes tags with
  // right-to-left letters, to test both plain-text display and text direction.
  const nlohmann::json xmpp = {
      {"xmppEnabled", true}, {"domain", "chat.example"}, {"accounts", {xmpp_account}}, {"roster", roster},
      {"invitations", {{{"id", 3}, {"profileId", 1}, {"kind", "room"}, {"jid", "design@muc.chat.example"},
                        {"from", "ann@chat.example"}, {"account", "Work"}},
                       {{"id", 4}, {"profileId", 1}, {"kind", "buddy"}, {"jid", "eve@chat.example"},
                        {"from", "eve@chat.example"}, {"account", "Work"}}}},
      {"conversations",
       {{{"id", 1}, {"name", "Bob Example"}, {"text", "See you at 10"}, {"date", at(5)}, {"unread", 2}, {"profileId", 1},
         {"jid", "bob@chat.example"}, {"group", 0}, {"xmpp", 1}},
        {{"id", 2}, {"name", "Team"}, {"text", "https://upload.chat.example/f/a1/plan.png"}, {"date", at(40)},
         {"unread", 0}, {"profileId", 1}, {"jid", "team@muc.chat.example"}, {"group", 1}, {"xmpp", 1},
         {"participants", {"ann", "bob"}}, {"ownNick", "alice"}},
        {{"id", 3}, {"name", "<b>Mallory</b> \u05E9\u05DC\u05D5\u05DD"}, {"text", "<img src=\"http://127.0.0.1:1/\"> hi"},
         {"date", at(600)}, {"unread", 0}, {"profileId", 0}, {"jid", ""}, {"group", 0}, {"xmpp", 0},
         {"sipProfileId", 0}, {"address", "sip:mallory@pbx.example"}}}}};
  // The entries are uneven on purpose: Pat has a "messagePeer" and Sam has none, and one
  // conversation is marked "im" while the other, with a phone number, is not.
  const nlohmann::json sip = {
      {"enabled", true}, {"presenceEnabled", true}, {"smsEnabled", true}, {"profileId", 4},
      {"contacts", {{{"id", 8}, {"name", "Pat Desk"}, {"address", "sip:201@pbx.example"}, {"messagePeer", "sip:201@pbx.example"},
                     {"presence", 1}, {"presenceAvailable", true}, {"presenceState", "Busy"}, {"profileId", 4}},
                    {{"id", 9}, {"name", "Sam Front"}, {"address", "sip:202@pbx.example"}, {"presence", 1},
                     {"presenceAvailable", true}, {"presenceState", "Available"}, {"profileId", 4}}}},
      {"conversations", {{{"profileId", 4}, {"peer", "sip:201@pbx.example"}, {"uri", "sip:201@pbx.example"}, {"id", 7},
                          {"text", "Call me back"}, {"date", at(20)}, {"unread", 1}, {"im", true}},
                         {{"profileId", 4}, {"peer", "+447700900123"}, {"uri", "+447700900123"}, {"id", 8},
                          {"text", "Your parcel arrives today"}, {"date", at(90)}, {"unread", 0}}}}};
  // Installs one handler for each of the two methods, and both hand out their data for "snapshot"
  // alone. Any other operation gets "{}", so a change made in the app does not alter the data.
  auto native = [](std::string x, std::string s) {
    return [=](ui::testing::ScriptedChannel& c) {
      c.table().set_handler("xmpp", [=](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
        const auto command = nlohmann::json::parse(call.arguments.as_string(), nullptr, false);
        const std::string op = command.is_object() ? command.value("op", "") : "";
        r->success(Value(op == "snapshot" ? x : std::string("{}")));
      });
      c.table().set_handler("sipSimple", [=](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
        const auto command = nlohmann::json::parse(call.arguments.as_string(), nullptr, false);
        const std::string op = command.is_object() ? command.value("op", "") : "";
        r->success(Value(op == "snapshot" ? s : std::string("{}")));
      });
    };
  };
  auto messages_tab = [](ui::StartupApp& a) {
    if (auto* shell = shell_of(a)) shell->selectTab(4);
    // Waits for the body to leave "loading" rather than for rows, so the same step also works for
    // the empty and the failing scenes, which have no rows to wait for.
    uikit::testing::wait_until([] {
      QQuickItem* s = find_shown("ByoMessagesScreen");
      QObject* m = s ? s->property("messages").value<QObject*>() : nullptr;
      return m && m->property("body").toString() != QLatin1String("loading");
    }, 8000);
    settle(600);
  };
  auto buddies = [](ui::StartupApp& a) {
    if (auto* shell = shell_of(a)) shell->selectTab(1);
    QObject* c = nullptr;
    // c is set again on each poll and outlives the wait, so it holds what the last poll found, or
    // null if the screen was not there.
    uikit::testing::wait_until([&] {
      QQuickItem* screen = find_shown("ContactsScreen");
      c = screen ? screen->property("contacts").value<QObject*>() : nullptr;
      return c && c->property("listState").toString() != QLatin1String("loading");
    }, 8000);
    // The pill is chosen once the list has loaded, and the request button is waited for afterwards
    // because it belongs to the buddies view.
    if (c) QMetaObject::invokeMethod(c, "selectPill", Q_ARG(QString, "buddies"));
    uikit::testing::wait_until([] { return find_shown("buddyRequest") != nullptr; }, 8000);
    settle(500);
  };
  // Opens the editor with data handed over directly instead of read from the channel. Note the
  // order: SIP comes first here and in ByoBuddyData, while native() takes XMPP first. Both
  // parameters have the same type, so swapping them would still compile.
  auto editor = [=](std::optional<nlohmann::json> buddy, nlohmann::json s, nlohmann::json x) {
    return [=](ui::StartupApp& a) {
      if (auto* shell = shell_of(a)) shell->openBuddyEditor(std::nullopt, ui::ByoBuddyData{s, x}, buddy, false, [](bool) {});
      settle(900);
    };
  };
  // XMPP is on but its one account has "enabled" 0, so there is none to add a buddy to and the
  // editor has to deal with that case.
  const nlohmann::json no_xmpp_account = {{"xmppEnabled", true}, {"domain", "chat.example"},
                                          {"accounts", {{{"id", 1}, {"name", "Work"}, {"enabled", 0}}}}};
  // A copy, so the two keys added below do not leak into the roster that is already part of the
  // snapshot. The account key "xmpp:1" carries Bob's profileId of 1.
  nlohmann::json bob = roster[0];
  bob["account"] = "xmpp:1";
  bob["address"] = "bob@chat.example";
  // Turned into text once, because every scene with full data sends the same two replies.
  const std::string x = xmpp.dump(), s = sip.dump();
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account, dark, "byo-messages", messages_tab, false, {native(x, s), wide});
    ok &= shoot(folder, account, dark, "byo-messages-narrow", messages_tab, false, {native(x, s), QSize(420, 650)});
    ok &= shoot(folder, account, dark, "byo-messages-new", [&](ui::StartupApp& a) {
      messages_tab(a);
      if (QQuickItem* b = find_shown("byoNewMessage")) QMetaObject::invokeMethod(b, "openMenu");
      settle(500);
    }, false, {native(x, s), wide});
    // Both sides have to be off for an empty list; with one still enabled, its conversations could
    // fill it.
    ok &= shoot(folder, account, dark, "byo-messages-empty", messages_tab, false,
                {native(R"({"xmppEnabled":false})", R"({"enabled":false})"), wide});
    // The XMPP reply carries an error and no data, and SIP is off, so no rows from the other side
    // can cover up the failure.
    ok &= shoot(folder, account, dark, "byo-messages-error", messages_tab, false,
                {native(R"({"error":"XMPP is not available right now"})", R"({"enabled":false})"), wide});
    ok &= shoot(folder, account, dark, "buddies-list", [&](ui::StartupApp& a) {
      buddies(a);
      if (QQuickItem* b = find_shown("buddyRequest")) QMetaObject::invokeMethod(b, "openMenu");
      settle(500);
    }, false, {native(x, s), wide});
    // An empty object takes the place of the XMPP data, so SIP is the one kind of buddy that can
    // be offered.
    ok &= shoot(folder, account, dark, "buddy-editor-new-sip", editor(std::nullopt, sip, nlohmann::json::object()), false,
                {native(x, s), wide});
    ok &= shoot(folder, account, dark, "buddy-editor-xmpp", editor(bob, sip, xmpp), false, {native(x, s), wide});
    ok &= shoot(folder, account, dark, "buddy-editor-xmpp-setup",
                editor(std::nullopt, nlohmann::json::object(), no_xmpp_account), false, {native(x, s), wide});
  }
  return ok;
}

// XMPP rooms: "New Room" with two accounts and with none, the room form
// creating a private room with invitations and changing a room's settings,
// and a room's details for its owner with the invite sheet open.
bool shoot_xmpp_room_scenes(const QString& folder, const char* account) {
  // The names cover a plain one, one with tags that must be shown as typed, and an empty one,
  // where just the address is left to display. The list stays a JSON array because its entries are
  // objects and not key and value pairs.
  const nlohmann::json roster = {{{"profileId", 7}, {"jid", "bob@chat.example"}, {"name", "Bob Example"}},
                                 {{"profileId", 7}, {"jid", "cleo@chat.example"}, {"name", "Cleo <b>Example</b>"}},
                                 {{"profileId", 7}, {"jid", "dan@chat.example"}, {"name", ""}}};
  const nlohmann::json accounts = {
      {{"id", 7}, {"name", "Work"}, {"jid", "alice@chat.example"}, {"enabled", 1}, {"hasPassword", 1}},
      {{"id", 8}, {"name", "Home"}, {"jid", "alice@home.example"}, {"enabled", 1}, {"hasPassword", 1}}};
  // The own nick, alice, is the occupant with affiliation 3, which gives the details page its
  // owner view. The other three have 2, 1 and 0, so four different levels appear in one picture.
  const nlohmann::json room = {
      {"jid", "launch@conference.chat.example"}, {"name", "Launch planning"}, {"nick", "alice"},
      {"description", "Everything for the release on Friday"}, {"topic", "Checklist review at 10:00"},
      {"public", 0}, {"state", "Joined"}, {"participants", {"bob", "alice", "cleo", "dan"}},
      {"occupants", {{{"nick", "alice"}, {"affiliation", 3}}, {{"nick", "bob"}, {"affiliation", 2}},
                     {{"nick", "cleo"}, {"affiliation", 1}}, {{"nick", "dan"}, {"affiliation", 0}}}}};
  // The account list is the one part that varies between scenes, so it is a parameter; the room
  // and roster are copied in from the data above.
  auto native = [=](nlohmann::json shown_accounts) {
    return [=](ui::testing::ScriptedChannel& c) {
      c.table().set_reply("sipSimple", MethodReply::success(Value(std::string("{}"))));
      c.table().set_handler("xmpp", [=](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
        const auto command = nlohmann::json::parse(call.arguments.as_string(), nullptr, false);
        const std::string op = command.is_object() ? command.value("op", "") : "";
        // The room is sent for any "rooms" request, so the details page can find it by the jid in
        // its arguments.
        if (op == "rooms") return r->success(Value(nlohmann::json{{"rooms", {room}}}.dump()));
        if (op != "snapshot") return r->success(Value(std::string("{}")));
        r->success(Value(nlohmann::json{{"xmppEnabled", true}, {"domain", "chat.example"}, {"accounts", shown_accounts},
                                        {"roster", roster}, {"conversations", nlohmann::json::array()},
                                        {"invitations", nlohmann::json::array()}}
                             .dump()));
      });
    };
  };
  auto open = [](const char* page, const char* route, QVariantMap args, std::function<void()> then = {}) {
    return [=](ui::StartupApp& a) {
      if (auto* shell = shell_of(a)) {
        QVariantMap with = args;
        with.insert(QStringLiteral("qml"), QStringLiteral("qrc:/qt/qml/Quillon/Shell/%1.qml").arg(page));
        shell->pushShellRoute(QString::fromLatin1(route), with, false, [](QVariant) {});
      }
      settle(900);
      if (then) {
        then();
        settle(700);
      }
    };
  };
  // Wraps an edit so that it runs on the form's state object once the page is shown. If the page
  // or its state is missing, the edit is not called and so never receives null.
  auto form = [](std::function<void(QObject*)> edit) {
    return [edit] {
      if (QQuickItem* page = find_shown("XmppRoomFormScreen")) {
        if (QObject* state = page->property("form").value<QObject*>()) edit(state);
      }
    };
  };
  auto private_invites = form([](QObject* f) {
    f->setProperty("name", QStringLiteral("Launch planning"));
    f->setProperty("isPublic", false);
    // The addresses come from the scripted roster. The call is a toggle, so each address is passed
    // once; a second call for the same one would take it out again.
    QMetaObject::invokeMethod(f, "toggleInvite", Q_ARG(QString, QStringLiteral("bob@chat.example")));
    QMetaObject::invokeMethod(f, "toggleInvite", Q_ARG(QString, QStringLiteral("dan@chat.example")));
  });
  // Runs as the follow-up of open(), after the page has had its first settle, because the details
  // object is reached through the page.
  auto invite_sheet = [] {
    if (QQuickItem* page = find_shown("XmppRoomDetailsScreen")) {
      if (QObject* state = page->property("details").value<QObject*>()) QMetaObject::invokeMethod(state, "invite");
    }
  };
  // The settings scene hands the form the whole room as JSON text. The create scene passes the
  // profileId alone, and that difference is what selects between changing a room and making one.
  const QVariantMap room_args{{"profileId", 7}, {"room", QString::fromStdString(room.dump())}};
  // Just the profile and address are passed, so the jid has to equal the one in the scripted room
  // or the page would have nothing to match.
  const QVariantMap details_args{{"profileId", 7}, {"jid", "launch@conference.chat.example"}};
  const QSize size(420, 760);
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account, dark, "xmpp-new-room", open("XmppRoomActionScreen", "/xmpp-new-room", {}), false,
                {native(accounts), size});
    // The page and arguments are those of the scene above; the empty account list alone brings out
    // the other state.
    ok &= shoot(folder, account, dark, "xmpp-new-room-no-account", open("XmppRoomActionScreen", "/xmpp-new-room", {}),
                false, {native(nlohmann::json::array()), size});
    ok &= shoot(folder, account, dark, "xmpp-room-create",
                open("XmppRoomFormScreen", "/xmpp-room-form", {{"profileId", 7}}, private_invites), false,
                {native(accounts), size});
    ok &= shoot(folder, account, dark, "xmpp-room-settings", open("XmppRoomFormScreen", "/xmpp-room-form", room_args),
                false, {native(accounts), size});
    ok &= shoot(folder, account, dark, "xmpp-room-details",
                open("XmppRoomDetailsScreen", "/xmpp-room-details", details_args), false, {native(accounts), size});
    // Repeats the details scene with the same arguments and adds the follow-up, so the two
    // pictures differ by the sheet.
    ok &= shoot(folder, account, dark, "xmpp-room-invite-sheet",
                open("XmppRoomDetailsScreen", "/xmpp-room-details", details_args, invite_sheet), false,
                {native(accounts), size});
  }
  return ok;
}

}  // namespace quillon::screenshots
