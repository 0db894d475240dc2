// A list row's context menu and the deletion question, drawn under the
// offscreen platform.

#include <QQmlContext>
#include <QQmlExpression>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "host/xvfb_server_test.h"
#include "ui/app/app_main.h"
#include "ui/desktop/desktop_list_context_menu_state.h"
#include "ui/desktop/list_deletion.h"
#include "ui/shell/shell_factory.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/scripted_channel.h"
#include "ui/theme/theme_qml.h"

namespace quillon::ui {
namespace {

using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

using testing::find_item;

// The item's Accessible.name, read as its own QML would read it.
QString accessible_name(QQuickItem* item) {
  // Attached properties such as Accessible.name can't be read with QObject::property(), so the
  // name is evaluated as an expression in the item's own QML context. The item must therefore have
  // been created by a QML engine.
  QQmlExpression expression(qmlContext(item), item, QStringLiteral("Accessible.name"));
  return expression.evaluate().toString();
}

// Scene coordinates serve as window coordinates for QTest's mouse calls. The result is right only
// for an item that has already been laid out, so the tests wait for that first.
QPoint centre_of(QQuickItem* item) {
  return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Rows over a parent that records the keys the rows let pass.
constexpr char kRows[] = R"(
import QtQuick
Item {
  id: page
  required property QtObject rowState
  property var passed: []
  Keys.onPressed: function(e) { page.passed = page.passed.concat([e.key]) }
  DesktopListContextMenu {
    objectName: "row"
    menuState: page.rowState
    x: 20; y: 30; width: 500; height: 56
    Rectangle { anchors.fill: parent; color: "#eef"; Text { x: 12; y: 18; text: "Bob Example" } }
  }
}
)";

// How often each kind of entry was run. The entries hold raw pointers to these fields, so a Counts
// must stay in place for as long as the entries can be chosen.
struct Counts {
  int call = 0, parent = 0, work = 0, removed = 0;
};

// A null `runs` leaves onSelected empty, and that is what makes the entry a disabled one.
// Otherwise the callback counts the run and reports success before it returns.
DesktopListAction item(std::string label, int* runs, bool destructive = false) {
  DesktopListAction a;
  a.label = std::move(label);
  if (runs) {
    a.onSelected = [runs](std::function<void(Status)> done) {
      ++*runs;
      done(Ok{});
    };
  }
  a.destructive = destructive;
  return a;
}

// A window with one row, its state and its loader. The order of the fields matters: the state is
// declared after the messenger and the counters it points to, so it is destroyed before them. The
// QML root goes earlier still, in the destructor's body.
struct RowSheet {
  QQuickWindow window;
  Counts counts;
  int loads = 0;
  SnackBarMessenger messenger;
  std::unique_ptr<DesktopListContextMenuState> state;
  QQuickItem* root = nullptr;
  QQuickItem* row = nullptr;
  QObject* menu = nullptr;

  explicit RowSheet(bool long_press = false) {
    state = std::make_unique<DesktopListContextMenuState>(
        [this](std::function<void(Result<DesktopListActions>)> done) {
          // The answer is given inside the call, so a load is over before the trigger that started
          // it returns. `loads` thus counts the requests that got through.
          ++loads;
          DesktopListAction with = item("Call with", &counts.parent);
          // This entry has both a callback and a child, so that a test can show the callback stays
          // unused when there are children.
          with.children = {item("Work", &counts.work)};
          // The tests address the entries by position: 0 is the plain call, 1 the submenu, 2 the
          // disabled entry and 3 the destructive one. Keep this order, or change the indexes in
          // the tests with it.
          done(DesktopListActions{item("Call <b>Bob</b>", &counts.call), with, item("Block", nullptr),
                                  item("Delete", &counts.removed, true)});
        },
        &messenger, long_press);
    QQmlComponent component(&testing::shared_qml_engine());
    // The QML text imports nothing but QtQuick, so the URL matters: QML looks for further type
    // names, such as DesktopListContextMenu, in the folder of the document.
    component.setData(kRows, QUrl("qrc:/qt/qml/Quillon/Shell/rows.qml"));
    // rowState is a required property, so it has to be given at creation; setting it afterwards
    // would be too late and the object would not be created.
    QObject* object = component.createWithInitialProperties({{"rowState", QVariant::fromValue<QObject*>(state.get())}});
    root = qobject_cast<QQuickItem*>(object);
    if (!root) {
      // A fatal assertion can't be used in a constructor. The failure is recorded here, and `row`
      // and `menu` stay null, which stops the tests at their first ASSERT.
      ADD_FAILURE() << component.errorString().toStdString();
      delete object;
      return;
    }
    window.resize(600, 400);
    // This sets the visual parent but not the QObject owner, so the root still has to be deleted
    // by the destructor.
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(600, 400));
    window.show();
    wait_for([&] { return window.isExposed(); });
    row = find_item(root, "row");
    menu = row ? row->property("menu").value<QObject*>() : nullptr;
  }
  ~RowSheet() { delete root; }

  bool menu_open() const { return menu && menu->property("visible").toBool(); }
  // Where the menu lies, in the row's coordinates.
  QPointF menu_at() const {
    return QPointF(menu->property("x").toDouble(), menu->property("y").toDouble());
  }
  // The menu is known here only as a QObject, so itemAt is called by name. The result stays null
  // when the call fails or no item has that index.
  QQuickItem* menu_item(QObject* m, int i) const {
    QQuickItem* out = nullptr;
    QMetaObject::invokeMethod(m, "itemAt", Q_RETURN_ARG(QQuickItem*, out), Q_ARG(int, i));
    return out;
  }
  // Waits until the menu is really gone, so that a following check for an open menu can't be met
  // by this one.
  void close_menu() {
    QMetaObject::invokeMethod(menu, "close");
    wait_for([&] { return !menu_open(); }, 3000);
  }
  QVariantList passed() const { return root->property("passed").toList(); }
  // A menu places its items a frame after it opens.
  bool wait_laid_out(QObject* m) const {
    return wait_for([&] {
      // Unplaced items lie on top of each other, so the last one's top must have reached the first
      // one's bottom. With two items 40 high, 0 >= 40 fails before the layout and 40 >= 40 holds
      // after it. A single item can't be compared and counts as placed; an empty menu doesn't.
      const int n = m->property("count").toInt();
      if (n < 2) return n == 1;
      QQuickItem* first = menu_item(m, 0);
      QQuickItem* last = menu_item(m, n - 1);
      return first && last && last->mapToScene({0, 0}).y() >= first->mapToScene({0, first->height()}).y();
    }, 20000);
  }
};

TEST(DesktopListContextMenuQml, RightClickOpensTheMenuAtThePointer) {
  RowSheet s;
  ASSERT_TRUE(s.row && s.menu);
  EXPECT_TRUE(s.state->on_screen());
  // The row lies at (20, 30) in the window, so this click at (160, 47) is the point (140, 17) of
  // the row, which is where the menu is expected below.
  QTest::mouseClick(&s.window, Qt::RightButton, {}, QPoint(20 + 140, 30 + 17));
  ASSERT_TRUE(wait_for([&] { return s.menu_open(); }, 5000));
  EXPECT_EQ(s.loads, 1);
  EXPECT_EQ(s.menu_at(), QPointF(140, 17));
  // Top-level entries only: the child of the second entry belongs to the submenu's own count.
  ASSERT_EQ(s.menu->property("count").toInt(), 4);

  // Labels from outside stay text.
  QQuickItem* call = s.menu_item(s.menu, 0);
  ASSERT_TRUE(call);
  auto* label = call->property("contentItem").value<QQuickItem*>();
  ASSERT_TRUE(label);
  // The markup must come through letter for letter, both in the drawn label and in the accessible
  // name; rich text would swallow the tags.
  EXPECT_EQ(label->property("text").toString(), "Call <b>Bob</b>");
  EXPECT_EQ(label->property("textFormat").toInt(), Qt::PlainText);
  EXPECT_EQ(accessible_name(call), "Call <b>Bob</b>");

  // No action: disabled. Destructive: the error colour.
  EXPECT_FALSE(s.menu_item(s.menu, 2)->isEnabled());
  EXPECT_TRUE(s.menu_item(s.menu, 3)->isEnabled());
  const QColor error = theme_qml().scheme()["error"].value<QColor>();
  auto colour_of = [&](int i) {
    return s.menu_item(s.menu, i)->property("contentItem").value<QQuickItem*>()->property("color").value<QColor>();
  };
  EXPECT_EQ(colour_of(3), error);
  EXPECT_NE(colour_of(0), error);
  // The disabled entry has a colour of its own to show, but it must not be mistaken for the
  // destructive one.
  EXPECT_NE(colour_of(2), error);

  // The entry with children opens its submenu; its own callback never runs.
  QQuickItem* with = s.menu_item(s.menu, 1);
  ASSERT_TRUE(with);
  EXPECT_EQ(with->property("text").toString(), "Call with");
  auto* sub = with->property("subMenu").value<QObject*>();
  ASSERT_TRUE(sub);
  // The click goes to a position, not to an item, so it would miss the entry if the menu had not
  // yet placed its items.
  ASSERT_TRUE(s.wait_laid_out(s.menu));
  QTest::mouseClick(&s.window, Qt::LeftButton, {}, centre_of(with));
  ASSERT_TRUE(wait_for([&] { return sub->property("visible").toBool(); }, 5000));
  EXPECT_EQ(s.counts.parent, 0);
  QQuickItem* work = s.menu_item(sub, 0);
  ASSERT_TRUE(work);
  ASSERT_TRUE(s.wait_laid_out(sub));
  QTest::mouseClick(&s.window, Qt::LeftButton, {}, centre_of(work));
  ASSERT_TRUE(wait_for([&] { return s.counts.work == 1; }, 5000));
  EXPECT_EQ(s.counts.parent, 0);
  // Choosing an entry in the submenu closes the outer menu as well, which lets the next right
  // click reach the row.
  EXPECT_TRUE(wait_for([&] { return !s.menu_open(); }, 5000));

  // Another opening, at another spot, and the destructive entry.
  QTest::mouseClick(&s.window, Qt::RightButton, {}, QPoint(20 + 300, 30 + 40));
  ASSERT_TRUE(wait_for([&] { return s.menu_open(); }, 5000));
  // The entries are loaded afresh for the second opening instead of being kept from the first.
  EXPECT_EQ(s.loads, 2);
  EXPECT_EQ(s.menu_at(), QPointF(300, 40));
  ASSERT_TRUE(s.wait_laid_out(s.menu));
  QTest::mouseClick(&s.window, Qt::LeftButton, {}, centre_of(s.menu_item(s.menu, 3)));
  ASSERT_TRUE(wait_for([&] { return s.counts.removed == 1; }, 5000));
  EXPECT_EQ(s.counts.call + s.counts.parent, 0);
}

TEST(DesktopListContextMenuQml, ARowGoneOrGivenAnotherStateIsOffScreen) {
  RowSheet s;
  ASSERT_TRUE(s.row);
  EXPECT_TRUE(s.state->on_screen());
  // A second state whose loader never answers, since only its on-screen flag is of interest. It is
  // declared after the sheet and so destroyed before it; the row is handed back its first state
  // below, before that happens.
  DesktopListContextMenuState other([](auto) {}, nullptr, false);
  // Swapping the state must clear the flag on the old one and set it on the new one. Otherwise a
  // late answer to the old state could still open a menu on this row.
  s.row->setProperty("menuState", QVariant::fromValue<QObject*>(&other));
  EXPECT_FALSE(s.state->on_screen());
  EXPECT_TRUE(other.on_screen());
  s.row->setProperty("menuState", QVariant::fromValue<QObject*>(s.state.get()));
  delete s.root;
  // The sheet's destructor deletes `root` too, so it must be null after the delete above. `row`
  // points into the deleted tree from here on and is not used again.
  s.root = nullptr;
  EXPECT_FALSE(s.state->on_screen());
  EXPECT_FALSE(other.on_screen());
}

TEST(DesktopListContextMenuQml, MenuKeyAndShiftF10OpenAtTheCornerAndAreConsumed) {
  RowSheet s;
  ASSERT_TRUE(s.row && s.menu);
  // Key events go to the item with active focus. The open menu takes the focus, so it is given
  // back to the row before each further key.
  s.row->forceActiveFocus();
  ASSERT_TRUE(s.row->hasActiveFocus());

  QTest::keyClick(&s.window, Qt::Key_Menu);
  ASSERT_TRUE(wait_for([&] { return s.menu_open(); }, 5000));
  EXPECT_EQ(s.menu_at(), QPointF(24, 24));
  s.close_menu();
  s.row->forceActiveFocus();
  // QTest presses Shift as a key of its own before F10, which is why the page's record below holds
  // Key_Shift although the shortcut was consumed.
  QTest::keyClick(&s.window, Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(wait_for([&] { return s.menu_open(); }, 5000));
  EXPECT_EQ(s.menu_at(), QPointF(24, 24));
  s.close_menu();
  EXPECT_EQ(s.loads, 2);
  // Both consumed: only the Shift key itself reached the page.
  EXPECT_EQ(s.passed(), (QVariantList{int(Qt::Key_Shift)}));

  // F10 alone and a held Menu key pass on to the page.
  s.row->forceActiveFocus();
  QTest::keyClick(&s.window, Qt::Key_F10);
  // The last argument marks the event as an auto-repeat, which is how a held key looks. It is
  // built by hand and sent to the window, because keyClick makes ordinary presses.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier, QString(), true);
  QCoreApplication::sendEvent(&s.window, &repeat);
  // The condition is never met, so this just runs the event loop for 100 ms and gives an unwanted
  // opening the time to show itself.
  wait_for([] { return false; }, 100);
  EXPECT_FALSE(s.menu_open());
  EXPECT_EQ(s.loads, 2);
  // The page's record is never cleared, so the Shift from the earlier shortcut still comes first.
  EXPECT_EQ(s.passed(), (QVariantList{int(Qt::Key_Shift), int(Qt::Key_F10), int(Qt::Key_Menu)}));
}

TEST(DesktopListContextMenuQml, LongPressOpensOnlyWhenTheListAsks) {
  for (const bool long_press : {false, true}) {
    SCOPED_TRACE(long_press);
    RowSheet s(long_press);
    ASSERT_TRUE(s.row && s.menu);
    const QPoint at(20 + 60, 30 + 20);
    QTest::mousePress(&s.window, Qt::LeftButton, {}, at);
    const int hold = QGuiApplication::styleHints()->mousePressAndHoldInterval();
    // When long presses are off, this waits out the whole hold interval plus three seconds with
    // the button down, so a press that is merely slow can't pass for one that was ignored.
    const bool loaded = wait_for([&] { return s.loads > 0; }, hold + 3000);
    QTest::mouseRelease(&s.window, Qt::LeftButton, {}, at);
    EXPECT_EQ(loaded, long_press);
    if (!long_press) continue;
    ASSERT_TRUE(wait_for([&] { return s.menu_open(); }, 5000));
    EXPECT_EQ(s.menu_at(), QPointF(60, 20));
  }
}

// The same row on a real X server: the pointer is moved and clicked by
// xdotool, so the click comes the way a user's does. The test runs itself
// again with the xcb platform under a private Xvfb.
constexpr char kOnXChild[] = "QUILLON_LIST_MENU_ON_X";

// The shell's own lookup is used: exit status 0 means that the program was found in the PATH.
bool installed(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Takes screen coordinates and an X button number: 1 is left, 3 is right. A failed ASSERT leaves
// just this function; the caller goes on and then fails at its own wait for the click's effect.
void xdotool(QPoint at, int button) {
  const std::string command = "xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                              " click " + std::to_string(button) + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The body of the test in the child process, where the window is a real X client. It is a void
// function so that its ASSERTs can return early.
void right_click_on_x() {
  RowSheet s;
  ASSERT_TRUE(s.row && s.menu);
  s.window.setPosition(40, 50);
  // xdotool works in screen coordinates, so the click is sent only when the window is exposed and
  // reports the position it was given.
  ASSERT_TRUE(wait_for([&] { return s.window.isExposed() && s.window.position() == QPoint(40, 50); }, 10000));
  const auto global = [&](QQuickItem* item, QPointF at) { return s.window.mapToGlobal(item->mapToScene(at).toPoint()); };
  xdotool(global(s.row, QPointF(140, 17)), 3);
  ASSERT_TRUE(wait_for([&] { return s.menu_open(); }, 20000));
  EXPECT_EQ(s.loads, 1);
  // The point passes through whole screen pixels on its way to the menu, hence the tolerance of
  // one.
  EXPECT_NEAR(s.menu_at().x(), 140, 1);
  EXPECT_NEAR(s.menu_at().y(), 17, 1);
  QQuickItem* remove = s.menu_item(s.menu, 3);
  ASSERT_TRUE(remove);
  ASSERT_TRUE(s.wait_laid_out(s.menu));
  xdotool(global(remove, QPointF(remove->width() / 2, remove->height() / 2)), 1);
  ASSERT_TRUE(wait_for([&] { return s.counts.removed == 1; }, 20000));
  EXPECT_EQ(s.counts.call + s.counts.parent + s.counts.work, 0);
}

TEST(DesktopListContextMenuOnX, RightClickFromTheServerOpensTheMenuThere) {
  // The variable is set only in the child's environment. It splits the two roles of this test and
  // keeps the child from starting another server and another child.
  if (qEnvironmentVariableIsSet(kOnXChild)) return right_click_on_x();
  for (const char* p : {"Xvfb", "xdotool"}) {
    if (!installed(p)) GTEST_SKIP() << p << " is not installed";
  }
  // The server sets DISPLAY for this process; later tests here must not see
  // it (libdbus would try to start a bus on that display).
  const char* display = std::getenv("DISPLAY");
  struct Restore {
    // A copy, because the pointer from getenv may not survive a change of the environment; no
    // value means that DISPLAY was unset. The object is declared before the server, so it restores
    // DISPLAY after the server's destructor has run, also when the test returns early.
    std::optional<std::string> value;
    ~Restore() { value ? ::setenv("DISPLAY", value->c_str(), 1) : ::unsetenv("DISPLAY"); }
  } restore{display ? std::optional<std::string>(display) : std::nullopt};
  host::testing::XvfbServer xvfb("1024x768x24");
  if (xvfb.display().empty()) GTEST_SKIP() << "Xvfb did not start";
  // On Linux this link names the running program, so the child is the same binary whatever the
  // working directory is.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // This file's path as the compiler saw it: relative to the build folder,
  // two levels above this program's folder.
  std::filesystem::path source = __FILE__;
  // For a program /w/b/ui/desktop/t the three steps up give /w/b. A source path of
  // ../ui/desktop/x.cpp then becomes /w/b/../ui/desktop/x.cpp.
  if (source.is_relative()) source = std::filesystem::path(self).parent_path().parent_path().parent_path() / source;
  // The path is normalised first, so that stepping up can't stop at a "..": /w/ui/desktop/x.cpp
  // loses its file name and two folders and leaves /w, the folder that holds host/.
  const std::filesystem::path top =
      std::filesystem::weakly_canonical(source).parent_path().parent_path().parent_path();
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The X11 keymap library reads atom names without a final NUL.
  const std::string asan_options = (asan ? std::string(asan) + ":" : "") + "strict_string_checks=0";
  const std::string lsan_options = "suppressions=" + (top / "host/lsan_third_party.supp").string();
  // Everything exec needs is made before the fork.
  std::vector<std::string> env = {std::string(kOnXChild) + "=1", "QT_QPA_PLATFORM=xcb",
                                  "ASAN_OPTIONS=" + asan_options, "LSAN_OPTIONS=" + lsan_options};
  // The four names set above are left out here, since with a name listed twice it is open which
  // value the child would see. DISPLAY comes along in this loop, so the server must already be
  // running at this point.
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name != kOnXChild && name != "QT_QPA_PLATFORM" && name != "ASAN_OPTIONS" && name != "LSAN_OPTIONS") {
      env.push_back(entry);
    }
  }
  // These pointers lead into the strings of `env`, which must not change from here until the exec.
  // The null pointer marks the end of the list for execve.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=DesktopListContextMenuOnX.*";
  char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
  const pid_t child = ::fork();
  if (child == 0) {
    ::execve(self.c_str(), argv, envp.data());
    ::_exit(127);
  }
  // A negative value means that the fork failed and there is no child to wait for.
  ASSERT_GT(child, 0);
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  // With WNOHANG, waitpid answers 0 while the child still runs, so the loop can look at the clock
  // every 100 ms. After 180 seconds the child is killed and then reaped, so that no zombie is left
  // behind.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "the run under Xvfb did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // A child ended by a signal stops the test here. An exit status of 127 below would mean that the
  // exec itself failed; other non-zero values come from the child's own run.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the run under Xvfb failed (its output is above)";
}

// The app's root with its dialog, as the program shows it.
struct AppRoot {
  // The channel and the folder are declared before the app that uses them, so they outlive it.
  testing::ScriptedChannel channel;
  QTemporaryDir dir;
  std::unique_ptr<StartupApp> app;
  QQuickWindow window;
  QQuickItem* root = nullptr;

  AppRoot() {
    // The app starts against scripted answers: no accounts, no pending link, and a permission
    // query that is taken but gets no result.
    channel.table().set_reply("uiSnapshot", MethodReply::success(Value(R"({"accounts": [], "hostedProfiles": []})")));
    channel.table().set_reply("takePendingProvisioningLink", MethodReply::success());
    channel.table().set_handler("permissionStatuses",
                                [](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult>) {});
    AppOptions options;
    options.follow_application_state = false;
    // Preferences and data folders lie in the temporary folder, which is removed with this object,
    // so runs share no state with each other or with the user's files.
    options.preferences_path = dir.filePath("prefs.json").toStdString();
    options.dependencies.folders = {dir.filePath("s").toStdString(), dir.filePath("c").toStdString()};
    app = std::make_unique<StartupApp>(*channel.ui, testing::shared_qml_engine(), options);
    std::string error;
    root = app->create_root(error);
    if (!root) {
      ADD_FAILURE() << error;
      return;
    }
    window.resize(600, 500);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(600, 500));
    window.show();
    wait_for([&] { return window.isExposed(); });
  }
  ~AppRoot() {
    // The items are deleted first and the app after them, both while the window and the channel
    // still exist. Left to the order of the fields, the window would go before the app.
    delete root;
    app.reset();
  }
  QObject* dialog() const { return root->findChild<QObject*>("confirmDialog"); }
  // A popup's `opened` turns true when its opening has finished, while `visible` is already true
  // during the transition. Clicks need the former.
  bool dialog_open() const { return dialog() && dialog()->property("opened").toBool(); }
  QQuickItem* in_dialog(const char* name) const {
    // A dialog keeps its header, content and footer as separate items, so they are searched in
    // turn. The dialog must exist when this is called.
    for (const char* part : {"header", "contentItem", "footer"}) {
      if (QQuickItem* found = find_item(dialog()->property(part).value<QQuickItem*>(), name)) return found;
    }
    return nullptr;
  }
};

TEST(DesktopListDeletionQml, OnlyDeleteAnswersYes) {
  AppRoot a;
  ASSERT_TRUE(a.root && a.dialog());
  const std::string title = "Delete <i>conversation</i>?";
  const std::string text = "This deletes the conversation history on this device.";
  struct Case {
    const char* name;
    std::function<void(AppRoot&)> act;
    bool answer;
  } const cases[] = {
      {"cancel", [](AppRoot& r) { QTest::mouseClick(&r.window, Qt::LeftButton, {}, centre_of(r.in_dialog("confirmNo"))); },
       false},
      {"delete",
       [](AppRoot& r) { QTest::mouseClick(&r.window, Qt::LeftButton, {}, centre_of(r.in_dialog("confirmYes"))); },
       true},
      {"escape", [](AppRoot& r) { QTest::keyClick(&r.window, Qt::Key_Escape); }, false},
      {"outside", [](AppRoot& r) { QTest::mouseClick(&r.window, Qt::LeftButton, {}, QPoint(8, 8)); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empty until the callback runs, so that "no answer yet" can be told from the answer no. The
    // callback refers to this variable, so the round has to see its answer before it ends.
    std::optional<bool> answer;
    confirmListDeletion(a.app->pages(), title, text, [&](bool yes) { answer = yes; });
    ASSERT_TRUE(wait_for([&] { return a.dialog_open(); }, 5000));
    QQuickItem* shown_title = a.in_dialog("confirmTitle");
    ASSERT_TRUE(shown_title);
    EXPECT_EQ(shown_title->property("text").toString().toStdString(), title);
    EXPECT_EQ(shown_title->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_EQ(a.in_dialog("confirmText")->property("text").toString().toStdString(), text);
    QQuickItem* no = a.in_dialog("confirmNo");
    QQuickItem* yes = a.in_dialog("confirmYes");
    ASSERT_TRUE(no && yes);
    EXPECT_EQ(no->property("text").toString(), "Cancel");
    EXPECT_EQ(yes->property("text").toString(), "Delete");
    EXPECT_LT(no->x(), yes->x());
    const QColor destructive = theme_qml().buttonStyle("destructiveText")["foreground"].value<QColor>();
    EXPECT_EQ(yes->property("ink").value<QColor>(), destructive);
    // The button box lays its buttons out a frame after the dialog opens.
    ASSERT_TRUE(wait_for([&] {
      // The button counts as placed once its centre lies within the dialog's width: with the
      // dialog at 100 and 400 wide, between 100 and 500. A click before that could land outside
      // and be taken for a dismissal.
      const double left = a.dialog()->property("x").toDouble();
      const double x = centre_of(no).x();
      return x > left && x < left + a.dialog()->property("width").toDouble();
    }, 5000));
    c.act(a);
    ASSERT_TRUE(wait_for([&] { return answer.has_value(); }, 5000));
    EXPECT_EQ(*answer, c.answer);
    // The dialog must be gone before the next round, or that round would find the old one still
    // open.
    ASSERT_TRUE(wait_for([&] { return !a.dialog()->property("visible").toBool(); }, 5000));
  }
  EXPECT_EQ(a.app->pages().pending_dialogs(), 0);

  // An ordinary question keeps the accent.
  a.app->pages().confirm("Set up?", "Text", "No", "Yes", [](bool) {});
  ASSERT_TRUE(wait_for([&] { return a.dialog_open(); }, 5000));
  // The same button is drawn for both kinds of question, so this shows that the destructive colour
  // of the earlier rounds does not stick.
  EXPECT_NE(a.in_dialog("confirmYes")->property("ink").value<QColor>(),
            theme_qml().buttonStyle("destructiveText")["foreground"].value<QColor>());
  QTest::keyClick(&a.window, Qt::Key_Escape);
}

}  // namespace
}  // namespace quillon::ui
