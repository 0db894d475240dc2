// The desktop workspace, the list rows' context menu and the supervisor wallboard.

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "ui/app/screenshots.h"
#include "ui/desktop/desktop_list_context_menu_state.h"
#include "ui/desktop/list_deletion.h"
#include "ui/desktop/wallboard/wallboard_factory.h"

namespace quillon::screenshots {

// The desktop workspace: a detail page beside the list and over it, and the
// rail's badges under a brand colour.
bool shoot_workspace_scenes(const QString& folder, const char* account) {
  // Collects the results with &=, which still runs each later shot after a failure, so one run
  // yields as many pictures as possible and false if any shot failed.
  bool ok = true;
  // Shared by the three shots below. The first pause lets the start page come up before the call,
  // the second lets the opened page finish before the picture; without a shell the step only
  // waits.
  auto open_accounts = [](ui::StartupApp& a) {
    auto* shell = shell_of(a);
    settle(300);
    if (shell) shell->openRegistrationOrStatus();
    settle(600);
  };
  // The same step is used at 1000 by 680 and at 700 by 650, so the window size is what separates
  // the two-pane pictures from the one-pane picture.
  ok &= shoot(folder, account, false, "workspace-two-panes", open_accounts, false, {{}, QSize(1000, 680)});
  ok &= shoot(folder, account, true, "workspace-two-panes", open_accounts, false, {{}, QSize(1000, 680)});
  ok &= shoot(folder, account, false, "workspace-one-pane", open_accounts, false, {{}, QSize(700, 650)});
  // An account of its own, because the theme colour travels in this JSON. Its id 4 is the one that
  // the scripted counts below name as profileId and voicemailAccountId, so change them together.
  const char* branded =
      R"({"accounts": [{"id": 4, "name": "Desk", "username": "100", "domain": "pbx.example", "enabled": true, "active": true}], "hostedProfiles": [], "messagingEnabled": true, "branding": {"themeColor": "#00796B", "buttonColor": "#00796B"}})";
  // Prepares the scripted channel. The reply is a JSON document passed as one string value, not as
  // a structured map, and it carries 3 missed calls and one conversation with 120 unread messages.
  auto counts = [](ui::testing::ScriptedChannel& c) {
    c.table().set_reply("sipSimple", MethodReply::success(Value(
        R"({"profileId": 4, "voicemailAccountId": 4, "hosted": false, "voicemailWaiting": false, "voicemailCount": 0, "missed": 3, "conversations": [{"unread": 120}]})")));
  };
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, branded, dark, "workspace-rail-badges", [](ui::StartupApp& a) {
      auto* shell = shell_of(a);
      // The counts arrive through the channel some time after the start. Waiting for a count above
      // zero keeps the picture from being taken before the badges exist; if none arrives in time,
      // the step goes on and the picture shows the rail without them.
      uikit::testing::wait_until([&] { return shell && shell->attention().unread_count() > 0; }, 5000);
      // Done after the wait, so the badges are already filled when the tab changes.
      if (shell) shell->selectTab(4);
      settle(500);
    }, false, {counts, QSize(1000, 680)});
  }
  return ok;
}

// A page of list rows for the context menu: the look of a conversation list.
constexpr char kListRows[] = R"(
import QtQuick
import Quillon.Controls
import Quillon.Shell
Rectangle {
  id: page
  required property QtObject rowState
  color: ControlColors.background
  Column {
    x: 24; y: 24; width: 420
    Text { text: "Conversations"; font.pixelSize: 20; font.bold: true; color: ControlColors.textPrimary; bottomPadding: 12 }
    Repeater {
      model: ["Ada Lovelace", "Bob <b>Example</b>", "Carol Danvers", "Team standup"]
      DesktopListContextMenu {
        objectName: "row" + index
        width: 420; height: 64
        menuState: index === 1 ? page.rowState : null
        Rectangle {
          anchors.fill: parent; color: index === 1 ? ControlColors.surface : "transparent"
          ContactAvatar { x: 12; anchors.verticalCenter: parent.verticalCenter; name: modelData; radius: 20 }
          Text { x: 68; y: 12; text: modelData; textFormat: Text.PlainText; font.pixelSize: 15; color: ControlColors.textPrimary }
          Text { x: 68; y: 36; text: "See you at ten"; font.pixelSize: 13; color: ControlColors.textSecondary }
          Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: ControlColors.outline }
        }
      }
    }
  }
}
)";

// A row's context menu with its submenu open and a destructive entry, and
// the question before a list deletes.
bool shoot_list_menu_scenes(const QString& folder, const char* account) {
  // One size for all the shots of this function.
  const QSize wide(1000, 680);
  bool ok = true;
  for (const bool dark : {false, true}) {
    // Declared outside the step because the picture is taken after the step has returned. The page
    // holds only a raw pointer to this object, so a local inside the lambda would be gone while
    // the menu still has to be drawn.
    std::unique_ptr<ui::DesktopListContextMenuState> state;
    ok &= shoot(folder, account, dark, "list-context-menu", [&](ui::StartupApp&) {
      settle(300);
      QQuickWindow* window = nullptr;
      // Looks through the windows of the whole application and keeps the last visible Qt Quick
      // one. Hidden windows and other window types are passed over.
      for (QWindow* w : QGuiApplication::allWindows()) {
        if (auto* q = qobject_cast<QQuickWindow*>(w); q && q->isVisible()) window = q;
      }
      // The first child of the content item serves as the host for the page. Without a window, or
      // with an empty one, root is null and the step ends, leaving the picture without the list.
      QQuickItem* root = window && !window->contentItem()->childItems().isEmpty()
                             ? window->contentItem()->childItems().first() : nullptr;
      if (!root) return;
      // The state gets its entries through a callback instead of a list. This loader calls done
      // before it returns, so the menu has no loading time in the picture.
      state = std::make_unique<ui::DesktopListContextMenuState>(
          [](std::function<void(ui::Result<ui::DesktopListActions>)> done) {
            // Makes an entry that can be chosen but has no effect: its handler reports success at
            // once. The handler is also what separates it from the Block entry, which has none.
            auto entry = [](const char* label, bool destructive = false) {
              ui::DesktopListAction a;
              a.label = label;
              a.onSelected = [](std::function<void(ui::Status)> d) { d(ui::Ok{}); };
              a.destructive = destructive;
              return a;
            };
            ui::DesktopListAction call = entry("Call");
            // The children must be set before call goes into the list below, because the braces
            // there copy the entry as it is at that moment.
            call.children = {entry("Mobile 0151 2345 678"), entry("Work 201"), entry("Video call")};
            ui::DesktopListAction block;
            block.label = "Block";  // no action: disabled
            // The order matters to the code further down: Open is index 0 and Call is index 1, the
            // index later used to open the submenu. An entry inserted before Call would shift it.
            done(ui::DesktopListActions{entry("Open"), call, entry("Mark as read"), block,
                                        entry("Delete conversation", true)});
          },
          nullptr, false);
      // Uses the engine that created the application's root, so the page shares its singletons,
      // such as the colours, with the window it is placed in.
      QQmlComponent component(qmlEngine(root));
      component.setData(kListRows, QUrl("qrc:/list-rows.qml"));
      // The sheet declares rowState as a required property, so it has to be supplied during
      // creation. A plain create() would fail, and setting it afterwards would be too late.
      auto* page = qobject_cast<QQuickItem*>(
          component.createWithInitialProperties({{"rowState", QVariant::fromValue<QObject*>(state.get())}}));
      // The step returns nothing, so a page that can't be created is reported on stderr only and
      // doesn't change the result of the shot by itself.
      if (!page) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return;
      }
      // The two parents do different jobs: setParent ties the page's lifetime to root, so it is
      // deleted with it, and setParentItem makes it part of the scene. With the first alone the
      // page would never be drawn.
      page->setParent(root);
      page->setParentItem(root);
      // Lifts the page above those siblings with a lower z, so it covers the application's own
      // content.
      page->setZ(800);
      // The sheet gives its root rectangle neither size nor anchors, so it would stay at zero by
      // zero without this.
      page->setSize(root->size());
      settle(200);
      // Calls the state directly, with no mouse event sent. Only the row with index 1 was given
      // this state, so it is the one whose menu opens; the pause before lets the rows be created
      // first.
      state->secondaryClick(180, 30);
      settle(400);
      // Open the entry with children, as a click does.
      std::function<QQuickItem*(QQuickItem*)> find_row = [&](QQuickItem* item) -> QQuickItem* {
        // Searches depth first through visual children, since rows made by a Repeater belong to
        // the visual tree and may not be found by a search through QObject children. The names are
        // "row" plus the index, so row1 is the second row, the one with the menu.
        if (item->objectName() == QLatin1String("row1")) return item;
        for (QQuickItem* child : item->childItems()) {
          if (QQuickItem* f = find_row(child)) return f;
        }
        return nullptr;
      };
      QQuickItem* row = find_row(page);
      // A missing row or menu leaves the pointers null, and each later call is guarded, so the
      // picture then shows the page without an open submenu.
      auto* menu = row ? row->property("menu").value<QObject*>() : nullptr;
      QQuickItem* call = nullptr;
      if (menu) QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, call), Q_ARG(int, 1));
      // What a click on it does: the menu opens the submenu beside it.
      if (call) QMetaObject::invokeMethod(call, "triggered");
      settle(400);
    }, false, {{}, wide});
    // Released only now that shoot has returned and the picture has been taken.
    state.reset();
  }
  ok &= shoot(folder, account, false, "list-delete-dialog", [](ui::StartupApp& a) {
    shell_of(a);
    settle(300);
    // The question is left unanswered and the callback ignores its argument, so the dialog stays
    // open for the picture and nothing is deleted.
    ui::confirmListDeletion(a.pages(), "Delete conversation?", "This deletes the conversation history on this device.",
                            [](bool) {});
    settle(400);
  }, false, {{}, wide});
  // A question without a body: its buttons right under the title.
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account, dark, "question-dialog-no-text", [](ui::StartupApp& a) {
      shell_of(a);
      settle(300);
      // The arguments run title, body, cancel label, confirm label. As above, the callback drops
      // the answer because none is given.
      a.pages().confirmDestructive("Leave room?", "", "Cancel", "Leave", [](bool) {});
      settle(400);
    }, false, {{}, wide});
  }
  return ok;
}

namespace {

// The supervisor wallboard at its window size: the application's loading
// and unavailable pages, then the screen over a scripted portal with its
// menus and dialogs.
struct ShotWallboard : ui::WallboardRepository {
  // The repository answers inside the call, without a thread or a delay. A snapshot request
  // returns this same data each time, so nothing moves on the screen between two requests.
  nlohmann::json data;
  // Returned for any action, whatever the command was. A step that needs other content must
  // replace it before it triggers the action, since the answer is given at once.
  nlohmann::json reply = {{"ok", true}};
  void snapshot(Done<nlohmann::json> done) override { done(data); }
  void act(const nlohmann::ordered_json&, Done<nlohmann::json> done) override { done(reply); }
  void canSupervise(Done<bool> done) override { done(true); }
};

nlohmann::json wallboard_shot_snapshot(int64_t now) {
  using nlohmann::json;
  // Times are offsets from now, so a call started at now - 185 has lasted 3:05 on a clock that
  // reads now; other rows give durationSec instead. The summary agrees with the queues: 2 + 1 + 0
  // waiting makes 3, and 3 + 2 + 0 available agents makes 5. The rows vary on purpose in shape:
  // optional fields are absent, slot is a number in one row and a string in the other, and names
  // include markup, an empty one and right-to-left text. Monitors point at calls through aUuid.
  return json{
      {"summary", {{"waiting", 3}, {"onCall", 4}, {"agentsAvailable", 5}, {"agentsUnavailable", 2}}},
      {"queues", {{{"name", "Sales"}, {"waiting", 2}, {"longestWaitSec", 95}, {"agentsAvailable", 3}, {"onCall", 2}, {"answered", 48}, {"abandoned", 3}},
                  {{"name", "Support"}, {"waiting", 1}, {"longestWaitSec", 12}, {"agentsAvailable", 2}, {"onCall", 2}, {"answered", 31}, {"abandoned", 1}},
                  {{"name", "<b>Billing</b>"}, {"waiting", 0}, {"longestWaitSec", 0}, {"agentsAvailable", 0}, {"onCall", 0}, {"answered", 7}, {"abandoned", 0}}}},
      {"activeCalls",
       {{{"callId", 41}, {"aUuid", "a-1"}, {"bUuid", "b-1"}, {"from", "201"}, {"to", "+1 555 0100"}, {"queue", "Sales"},
         {"state", "talking"}, {"startedEpoch", now - 185}, {"recording", true}},
        {{"callId", 42}, {"aUuid", "a-2"}, {"from", "+44 20 7946 0000"}, {"to", "202"}, {"queue", "Support"}, {"state", "ringing"},
         {"startedEpoch", now - 9}},
        {{"callId", 43}, {"aUuid", "a-3"}, {"bUuid", "b-3"}, {"from", "203"}, {"to", "204"}, {"via", "IVR"}, {"state", "transferring"},
         {"durationSec", 64}},
        {{"callId", 44}, {"aUuid", "a-4"}, {"conferenceId", "conf-1"}, {"participants", {"201", "205", "+1 555 0199"}},
         {"participantDetails", {{{"id", "p1"}, {"extension", "201"}, {"role", "moderator"}, {"host", true}},
                                 {{"id", "p2"}, {"extension", "205"}, {"muted", true}},
                                 {{"id", "p3"}, {"extension", "+1 555 0199"}, {"role", "guest"}}}},
         {"state", "talking"}, {"startedEpoch", now - 1260}}}},
      {"monitors", {{{"targetUuid", "a-1"}, {"mode", "listen"}, {"extension", "100"}},
                    {{"targetUuid", "a-3"}, {"mode", "whisper_a"}, {"extension", "206"}}}},
      {"agents", {{{"extension", "201"}, {"displayName", "Ann Archer"}, {"status", "on-call"}},
                  {{"extension", "202"}, {"displayName", "Bo Chan"}, {"status", "ringing"}},
                  {{"extension", "203"}, {"displayName", "Cy Díaz"}, {"status", "available"}},
                  {{"extension", "204"}, {"displayName", ""}, {"status", "available"}},
                  {{"extension", "205"}, {"displayName", "ياسمين"}, {"status", "on-break"}},
                  {{"extension", "206"}, {"displayName", "Dee Supervisor"}, {"status", "dnd"}},
                  {{"extension", "207"}, {"displayName", "Eve"}, {"status", "offline"}}}},
      {"parked", {{{"slot", 701}, {"number", "+1 555 0142"}, {"parkedBy", "202"}, {"sinceEpoch", now - 48},
                   {"canRetrieveToConference", true}, {"callId", 77}},
                  {{"slot", "702"}, {"number", "100"}, {"parkedBy", "201"}, {"durationSec", 300}}}}};
}

// Runs the whole wallboard application on a scripted channel and stops it on one of two pages.
// With refuse set, the snapshot request gets an error and the application ends on its unavailable
// page; otherwise the request is left unanswered and it stays on the loading page.
bool shoot_wallboard_app(const QString& folder, bool dark, const QString& name, bool refuse) {
  ui::testing::ScriptedChannel channel;
  if (refuse) {
    channel.table().set_reply("uiSnapshot", MethodReply::error("engine_unavailable", "Starting."));
  } else {
    // Accepts the request and gives no reply, neither data nor error.
    channel.table().set_handler("uiSnapshot", [](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult>) {});
  }
  QTemporaryDir dir;
  ui::WallboardOptions options;
  // Preferences and the folders below live in the temporary directory, so the shot neither reads
  // nor changes settings kept elsewhere on the machine.
  options.preferences_path = dir.filePath("prefs.json").toStdString();
  options.dependencies.snapshots.retry_delay = std::chrono::milliseconds(1);
  // One attempt and delays of one millisecond bring a refused start to its final page quickly. All
  // options must be filled in before the application is constructed from them.
  options.dependencies.snapshots.attempts = 1;
  options.dependencies.folders = {dir.filePath("s").toStdString(), dir.filePath("c").toStdString()};
  options.timings.retry = std::chrono::milliseconds(1);
  options.screen = ui::wallboard_screen_factory();
  auto app = std::make_unique<ui::WallboardApp>(*channel.ui, engine(), options);
  app->set_dark(dark);
  std::string error;
  QQuickItem* root = app->create_root(error);
  if (!root) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  QQuickWindow window;
  place(window, root, QSize(1100, 700));
  window.show();
  // Only the refused case has a page change to wait for. If the page isn't reached within the
  // limit, whatever is shown then is saved.
  if (refuse) uikit::testing::wait_until([&] { return app->state().page() == "unavailable"; }, 10000);
  const bool ok = save(window, QDir(folder).filePath(name + (dark ? "-dark.png" : "-light.png")));
  // The QML tree goes first and the application after it, because the items may still read the
  // application's state while they exist.
  tear_down(root);
  app.reset();
  return ok;
}

// Shows the screen alone, without the application around it: the state is built here on a
// ShotWallboard and handed to the QML as its screen property. The optional step then drives the
// state and may change the repository's reply before the picture is saved.
bool shoot_wallboard_screen(const QString& folder, bool dark, const QString& name,
                            const std::function<void(ui::WallboardScreenState&, ShotWallboard&)>& step) {
  ui::theme_qml().set_dark(dark);
  ui::ControlColors::instance()->apply(dark ? ui::ControlColors::dark_defaults() : ui::ControlColors::light_defaults());
  // Read once and used both for the snapshot and for the state's clock, so the durations don't
  // depend on how long the shot takes.
  const int64_t now = QDateTime::currentSecsSinceEpoch();
  ShotWallboard repo;
  repo.data = wallboard_shot_snapshot(now);
  // Declared before the state, like the repository, because the state is given plain pointers to
  // both and must be destroyed first.
  ui::SnackBarMessenger messenger;
  ui::WallboardInputs in;
  in.repository = &repo;
  in.own_extension = "100";
  in.messenger = &messenger;
  in.now = [now] { return now; };
  // Leaves the screen without its own timer, so updates come only from the calls made here.
  in.run_timer = false;
  ui::WallboardScreenState state(std::move(in));
  // Comes before the QML is created. Since the repository answers at once, data requested here is
  // already in the state when the first bindings run.
  state.initState();
  ui::wallboard_screen_factory();
  // A context of its own keeps snackBarMessenger out of the engine's root context, which other
  // scenes share. Until root takes it over below, this function owns it, hence the delete on the
  // failure path.
  auto* context = new QQmlContext(engine().rootContext());
  context->setContextProperty("snackBarMessenger", &messenger);
  QQmlComponent component(&engine(), QUrl("qrc:/qt/qml/Quillon/Wallboard/WallboardScreen.qml"));
  auto* root = qobject_cast<QQuickItem*>(
      component.createWithInitialProperties({{"screen", QVariant::fromValue<QObject*>(&state)}}, context));
  if (!root) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    delete context;
    return false;
  }
  // From here the context is deleted together with root. It has to last that long because the
  // bindings look names up in it.
  context->setParent(root);
  QQuickWindow window;
  place(window, root, QSize(1100, 700));
  window.show();
  settle(200);
  // An empty function tests as false, so passing {} saves the screen as it first appears.
  if (step) step(state, repo);
  const bool ok = save(window, QDir(folder).filePath(name + (dark ? "-dark.png" : "-light.png")));
  // The items are bound to the state, so they are removed before it is disposed of.
  tear_down(root);
  state.dispose();
  return ok;
}

}  // namespace

bool shoot_wallboard_scenes(const QString& folder) {
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot_wallboard_app(folder, dark, "wallboard-loading", false);
    ok &= shoot_wallboard_app(folder, dark, "wallboard-unavailable", true);
    ok &= shoot_wallboard_screen(folder, dark, "wallboard", {});
    ok &= shoot_wallboard_screen(folder, dark, "wallboard-call-menu", [](ui::WallboardScreenState& s, ShotWallboard&) {
      // The key is read from the state's own list and not written out here, so the step doesn't
      // depend on how keys are formed. It does depend on the order of the rows.
      s.showCallMenu(s.calls()[0].toMap()["key"].toString(), 620, 200);
    });
    ok &= shoot_wallboard_screen(folder, dark, "wallboard-parked-menu", [](ui::WallboardScreenState& s, ShotWallboard&) {
      s.showParkedMenu(s.parked()[1].toMap()["key"].toString(), 500, 380);
    });
    ok &= shoot_wallboard_screen(folder, dark, "wallboard-participants", [](ui::WallboardScreenState& s, ShotWallboard&) {
      // Index 3 is the conference, the only call in the snapshot with participant details. The
      // menu is opened first because menuClosed passes just the name of the chosen entry, without
      // saying which call it was for.
      s.showCallMenu(s.calls()[3].toMap()["key"].toString(), 600, 300);
      s.menuClosed("participants");
    });
    ok &= shoot_wallboard_screen(folder, dark, "wallboard-destination", [](ui::WallboardScreenState& s, ShotWallboard&) {
      // The first parked row, slot 701, is the one marked canRetrieveToConference; the menu shot
      // above uses the second row, which has no such field.
      s.showParkedMenu(s.parked()[0].toMap()["key"].toString(), 600, 300);
      s.menuClosed("retrieve_to");
      s.targetSelect("+1 555 0142");
    });
    ok &= shoot_wallboard_screen(folder, dark, "wallboard-confirm", [](ui::WallboardScreenState& s, ShotWallboard&) {
      s.showCallMenu(s.calls()[0].toMap()["key"].toString(), 600, 300);
      s.menuClosed("drop");
    });
    ok &= shoot_wallboard_screen(folder, dark, "wallboard-quality", [](ui::WallboardScreenState& s, ShotWallboard& r) {
      // Set before the entry is chosen, because act hands out the reply as it is at that moment.
      // The values mix forms: jitterMs is a string among numbers, and side b has only a mos that
      // isn't a number, so the dialog has to show gaps as well as figures.
      r.reply = {{"ok", true},
                 {"a", {{"mos", 4.3}, {"qualityPct", 92}, {"jitterMs", "12.5"}, {"rttMs", 38}, {"packetsLost", 3}}},
                 {"b", {{"mos", "n/a"}}}};
      s.showCallMenu(s.calls()[0].toMap()["key"].toString(), 600, 300);
      s.menuClosed("quality");
    });
  }
  return ok;
}

}  // namespace quillon::screenshots
