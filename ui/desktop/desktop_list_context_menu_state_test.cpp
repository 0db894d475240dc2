// The rules of a list row's context menu, without a window.

#include "ui/desktop/desktop_list_context_menu_state.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::wait_for;
using Loaded = std::function<void(Result<DesktopListActions>)>;

// A loader whose answers the test gives, as late as it likes.
struct Loader {
  // Counts the loads and keeps their callbacks in the order of the requests, so that a test can
  // look at the state while a load is still open.
  int calls = 0;
  std::vector<Loaded> pending;
  DesktopListActionsLoader fn() {
    // The function refers to this loader, which therefore must not move and must outlive the calls
    // made through it.
    return [this](Loaded done) {
      ++calls;
      pending.push_back(std::move(done));
    };
  }
  void answer(Result<DesktopListActions> r) {
    ASSERT_FALSE(pending.empty());
    // The callback is taken out of the list before it is run, so the list is already in order if
    // the callback leads to another load.
    Loaded done = std::move(pending.front());
    pending.erase(pending.begin());
    done(std::move(r));
  }
};

// Without a counter the entry gets no callback, which makes it a disabled one unless the test adds
// a callback or children.
DesktopListAction action(std::string label, int* runs = nullptr, bool destructive = false) {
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

// The loader and the messenger are declared before the state that refers to them and so outlive
// it. The spy comes last, since it needs a state to watch.
struct Menu {
  Loader loader;
  SnackBarMessenger messenger;
  std::unique_ptr<DesktopListContextMenuState> state;
  std::unique_ptr<QSignalSpy> opened;
  explicit Menu(bool long_press = false) {
    state = std::make_unique<DesktopListContextMenuState>(loader.fn(), &messenger, long_press);
    // There is no view here to set the flag. Without it the state would drop each answer and open
    // nothing.
    state->set_on_screen(true);
    opened = std::make_unique<QSignalSpy>(state.get(), &DesktopListContextMenuState::openRequested);
  }
  // Settles the frame after an answer; true when the menu opened.
  bool opened_at(double x, double y) {
    if (!wait_for([&] { return opened->count() > 0; }, 2000)) return false;
    // Taking the signal out of the spy lets a later stays_closed() or opened_at() see new openings
    // alone. The checks below are EXPECTs because a fatal assertion can't return from a function
    // with a result.
    const auto args = opened->takeFirst();
    EXPECT_EQ(args.at(0).toDouble(), x);
    EXPECT_EQ(args.at(1).toDouble(), y);
    return true;
  }
  bool stays_closed() {
    // The condition is never met; the 50 ms let the event loop run the zero timer through which an
    // opening would come.
    wait_for([] { return false; }, 50);
    return opened->isEmpty();
  }
};

TEST(DesktopListContextMenuState, TriggersOpenAtThePointerOrTheKeyboardCorner) {
  struct Case {
    const char* name;
    bool long_press_enabled;
    // Pointer triggers have nothing to answer and return false, so `consumed` is meaningful for
    // the key cases alone. Where `loads` is false, the coordinates are not looked at.
    std::function<bool(DesktopListContextMenuState&)> trigger;  // answers "consumed" for keys
    bool loads;
    bool consumed;
    double x, y;
  } const cases[] = {
      {"right click", false, [](auto& s) { s.secondaryClick(31.5, 7); return false; }, true, false, 31.5, 7},
      {"long press, enabled", true, [](auto& s) { s.longPress(12, 40); return false; }, true, false, 12, 40},
      {"long press, not enabled", false, [](auto& s) { s.longPress(12, 40); return false; }, false, false, 0, 0},
      {"menu key", false, [](auto& s) { return s.keyPressed(Qt::Key_Menu, 0, false); }, true, true, 24, 24},
      {"shift f10", false, [](auto& s) { return s.keyPressed(Qt::Key_F10, Qt::ShiftModifier, false); }, true, true,
       24, 24},
      {"shift ctrl f10", false,
       [](auto& s) { return s.keyPressed(Qt::Key_F10, Qt::ShiftModifier | Qt::ControlModifier, false); }, true, true,
       24, 24},
      {"f10 alone", false, [](auto& s) { return s.keyPressed(Qt::Key_F10, 0, false); }, false, false, 0, 0},
      {"menu key repeat", false, [](auto& s) { return s.keyPressed(Qt::Key_Menu, 0, true); }, false, false, 0, 0},
      {"shift f10 repeat", false, [](auto& s) { return s.keyPressed(Qt::Key_F10, Qt::ShiftModifier, true); }, false,
       false, 0, 0},
      {"another key", false, [](auto& s) { return s.keyPressed(Qt::Key_Delete, 0, false); }, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Menu m(c.long_press_enabled);
    EXPECT_EQ(c.trigger(*m.state), c.consumed);
    EXPECT_EQ(m.loader.calls, c.loads ? 1 : 0);
    if (!c.loads) continue;
    // The loader is holding its answer, so the state is still busy here; it stops being busy
    // within the call that delivers the answer, before the menu opens.
    EXPECT_TRUE(m.state->busy());
    m.loader.answer(DesktopListActions{action("Call")});
    EXPECT_FALSE(m.state->busy());
    EXPECT_TRUE(m.opened_at(c.x, c.y));
  }
}

TEST(DesktopListContextMenuState, ARequestDuringASlowLoadIsDropped) {
  Menu m;
  m.state->secondaryClick(10, 20);
  m.state->secondaryClick(50, 60);
  EXPECT_TRUE(m.state->keyPressed(Qt::Key_Menu, 0, false));  // still consumed
  EXPECT_EQ(m.loader.calls, 1);
  m.loader.answer(DesktopListActions{action("Call")});
  // The menu opens at the point of the first request, (10, 20); the dropped click at (50, 60) does
  // not move it.
  EXPECT_TRUE(m.opened_at(10, 20));
  EXPECT_TRUE(m.stays_closed());  // once
  // After the load a request loads again.
  m.state->secondaryClick(50, 60);
  EXPECT_EQ(m.loader.calls, 2);
}

TEST(DesktopListContextMenuState, EmptyOrLateAnswersOpenNothing) {
  Menu m;
  int runs = 0;
  m.state->secondaryClick(1, 1);
  m.loader.answer(DesktopListActions{action("Call", &runs)});
  ASSERT_TRUE(m.opened_at(1, 1));
  m.state->secondaryClick(2, 2);
  // An empty list is a successful answer, so it ends the load without a menu and without a
  // message, and does not replace the entries already held.
  m.loader.answer(DesktopListActions{});
  EXPECT_FALSE(m.state->busy());
  EXPECT_TRUE(m.stays_closed());
  EXPECT_EQ(m.messenger.shown_count(), 0);
  ASSERT_EQ(m.state->actions().size(), 1u);  // the last opening's entries stay

  // The row left the screen while loading: no menu, no message.
  m.state->secondaryClick(3, 3);
  m.state->set_on_screen(false);
  m.loader.answer(DesktopListActions{action("Other")});
  // A row off screen can still start a load; the flag is looked at when the answer comes. So both
  // a list and a failure arrive here, and neither may show anything.
  m.state->secondaryClick(3, 3);
  m.loader.answer(AppError::platform("x", "Gone."));
  EXPECT_TRUE(m.stays_closed());
  EXPECT_EQ(m.messenger.shown_count(), 0);
  EXPECT_FALSE(m.state->busy());

  // ... or between the answer and the next frame.
  m.state->set_on_screen(true);
  m.state->secondaryClick(4, 4);
  m.loader.answer(DesktopListActions{action("Call")});
  // The answer has been accepted and the opening is already waiting in the event loop. It is the
  // second look at the flag that stops it.
  m.state->set_on_screen(false);
  EXPECT_TRUE(m.stays_closed());

  // A state gone before its answer.
  m.state->secondaryClick(5, 5);
  // The loader still holds a callback made by the state that is destroyed here. The answer below
  // must return without touching it, which a memory checker would notice.
  m.state.reset();
  m.loader.answer(DesktopListActions{action("Call")});
}

TEST(DesktopListContextMenuState, FailuresShowTheUserFacingSentence) {
  struct Case {
    AppError error;
    const char* shown;
  } const cases[] = {
      {AppError::platform("contact_missing", "  The contact was removed.  "),
       "Unable to complete action: The contact was removed."},
      {AppError::platform("x", "std::runtime_error exception at 0x7ffe12345678"),
       "Unable to complete action: Please try again. If the problem continues, contact support."},
      {AppError::platform("not_registered", ""),
       "Unable to complete action: This account is not registered. Wait for it to connect, then try again."},
      {AppError::of(AppError::Kind::kTimeout, "timed out"),
       "Unable to complete action: Please try again. If the problem continues, contact support."},
  };
  // Each error goes through both ways to the messenger, a failed load and a failed action, and
  // must give the same sentence. The cases cover a text that is trimmed, a technical text that is
  // replaced, a missing text with a known code, and a timeout.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Menu m;
    m.state->secondaryClick(1, 1);
    m.loader.answer(c.error);
    EXPECT_FALSE(m.state->busy());
    EXPECT_TRUE(m.stays_closed());
    EXPECT_EQ(m.messenger.text().toStdString(), c.shown);

    // The same for an entry whose action fails.
    Menu e;
    DesktopListAction failing = action("Delete");
    // The action reports its failure before it returns, so the message can be checked right after
    // choose(), without waiting.
    failing.onSelected = [error = c.error](std::function<void(Status)> done) { done(error); };
    e.state->secondaryClick(1, 1);
    e.loader.answer(DesktopListActions{failing});
    ASSERT_TRUE(e.opened_at(1, 1));
    e.state->choose("0");
    EXPECT_EQ(e.messenger.text().toStdString(), c.shown);
  }
}

TEST(DesktopListContextMenuState, EntriesBecomeItemsAndSubmenus) {
  Menu m;
  int call = 0, parent = 0, work = 0, deep = 0, removed = 0;
  DesktopListAction submenu = action("Call with", &parent);  // its own callback is never used
  submenu.children = {action("Work", &work), action("More", nullptr)};
  // A second level of children, to show that paths and lookups go deeper than one submenu.
  submenu.children[1].children = {action("Deep", &deep)};
  m.state->secondaryClick(1, 1);
  m.loader.answer(DesktopListActions{action("Call", &call), submenu, action("Disabled"),
                                     action("Delete", &removed, true)});
  ASSERT_TRUE(m.opened_at(1, 1));

  const QVariantList entries = m.state->entries();
  ASSERT_EQ(entries.size(), 4);
  struct Want {
    const char* label;
    const char* path;
    bool enabled, destructive;
    // Direct children only: "Call with" has two, and the entry below "More" is not counted.
    int children;
  } const want[] = {{"Call", "0", true, false, 0},
                    {"Call with", "1", true, false, 2},
                    {"Disabled", "2", false, false, 0},
                    {"Delete", "3", true, true, 0}};
  for (int i = 0; i < 4; ++i) {
    const QVariantMap e = entries[i].toMap();
    EXPECT_EQ(e["label"].toString(), want[i].label);
    EXPECT_EQ(e["path"].toString(), want[i].path);
    EXPECT_EQ(e["enabled"].toBool(), want[i].enabled) << want[i].label;
    EXPECT_EQ(e["destructive"].toBool(), want[i].destructive) << want[i].label;
    EXPECT_EQ(e["children"].toList().size(), want[i].children) << want[i].label;
  }
  // Follows entry 1, then its child 1, down to the one entry there, whose path must list the same
  // steps: "1/1/0".
  const QVariantList more = entries[1].toMap()["children"].toList()[1].toMap()["children"].toList();
  ASSERT_EQ(more.size(), 1);
  EXPECT_EQ(more[0].toMap()["path"].toString(), "1/1/0");

  // None of these may run anything: "1" and "1/1" are submenus, "2" has no callback, "9" and "1/7"
  // are out of range, and "x" and the empty path are not numbers.
  for (const char* path : {"1", "1/1", "2", "9", "1/7", "x", ""}) m.state->choose(path);
  EXPECT_EQ(parent, 0);
  EXPECT_EQ(call + work + deep + removed, 0);
  m.state->choose("1/1/0");
  m.state->choose("1/0");
  m.state->choose("3");
  EXPECT_EQ(deep, 1);
  EXPECT_EQ(work, 1);
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(parent, 0);
  // Actions that succeed leave no message, and neither do the paths that led nowhere.
  EXPECT_EQ(m.messenger.shown_count(), 0);
}

}  // namespace
}  // namespace quillon::ui
