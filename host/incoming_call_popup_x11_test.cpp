// The incoming-call popups on a real X server (a private Xvfb, 1600 x 1040):
// placement, buttons, focus, keyboard, dismissal, and PNGs of a voice and
// a video popup under build/screenshots.

#include "host/incoming_call_popup.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>

#include "host/incoming_call_toasts.h"
#include "host/xvfb_server_test.h"
#include "uikit/testing/host_thread.h"

namespace quillon::host {
namespace {

using uikit::testing::HostThread;
using uikit::testing::wait_until;

const QString kImages = QStringLiteral(QUILLON_SOURCE_DIR "/host/images");

// Waits up to a minute without running this program's event loop, so the popup handles no events
// meanwhile. A program that cannot be started gives an empty string.
QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The window's frame on the X server, in device pixels.
QRect x_geometry(QWidget* w) {
  const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(w->winId())});
  // Takes the number after the first colon of the first line that starts with the name, so "Width:
  // 360" gives 360. A missing line gives -1, which matches no expected size, so a caller that
  // polls tries again.
  auto field = [&](const char* name) {
    for (const QString& line : info.split('\n')) {
      if (line.trimmed().startsWith(QLatin1String(name))) return line.section(':', 1).trimmed().toInt();
    }
    return -1;
  };
  return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")};
}

// Position and size are rounded separately. At a ratio of 1.5 a 360 x 224 popup becomes 540 x 336.
QRect device(const QRect& logical, qreal ratio) {
  return {qRound(logical.x() * ratio), qRound(logical.y() * ratio), qRound(logical.width() * ratio),
          qRound(logical.height() * ratio)};
}

TEST(PopupPlacementTest, ColumnsFillUpwardThenLeft) {
  const QRect tall(0, 0, 1600, 1040);
  // The 800 x 600 area ends at x = 900 and y = 650 and has room for two rows. Slot 1 is the upper
  // one, at 900 - 376 and 650 - 476, and slot 2 starts the next column at 900 - 752 = 148. In the
  // area 200 high the popup is taller than the space, so its top lies at 200 - 240 = -40.
  struct Case {
    QRect area;
    int slot;
    QPoint at;
  } cases[] = {
      {tall, 0, {1224, 800}},  {tall, 1, {1224, 564}}, {tall, 3, {1224, 92}},
      {tall, 4, {848, 800}},   // (1040 - 16) / 236 = 4 rows: the fifth starts a column 376 further left
      {QRect(100, 50, 800, 600), 1, {524, 650 - 476}},
      {QRect(100, 50, 800, 600), 2, {148, 410}},  // two rows of 236 in 600 - 16
      {QRect(0, 0, 800, 200), 0, {424, -40}},  // too low for one: still one row per column
      {QRect(0, 0, 800, 200), 1, {48, -40}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(popup_position(c.area, c.slot), c.at) << c.slot << " in " << c.area.height();
  }
}

// The second case passes the number as the name too, as happens for a caller without a name, and
// expects it not to be shown twice.
TEST(PopupTextTest, SubtitleNamesTheNumberOnlyWhenItDiffers) {
  EXPECT_EQ(popup_subtitle("Ann", "100", false), QStringLiteral("100  \u00B7  Incoming voice call"));
  EXPECT_EQ(popup_subtitle("100", "100", true), QStringLiteral("Incoming video call"));
  EXPECT_EQ(popup_subtitle("Ann", "", false), QStringLiteral("Incoming voice call"));
}

// Makes popups without an owner window, so they are placed on the primary screen, and collects the
// words they report. The popups are locals of the tests and die before choices_, which their
// callbacks write to.
class PopupX11Test : public ::testing::Test {
 protected:
  std::unique_ptr<IncomingCallPopupWindow> make(bool video, const QString& name = "Ann Example",
                                                const QString& number = "+44 20 7946 0018") {
    auto w = std::make_unique<IncomingCallPopupWindow>(nullptr, name, number, video, kImages,
                                                       [this](const std::string& a) { choices_.push_back(a); });
    return w;
  }
  std::vector<std::string> choices_;
};

TEST_F(PopupX11Test, ButtonsAndPlacementFollowTheTableAtTheScreensScale) {
  QScreen* screen = QGuiApplication::primaryScreen();
  const qreal ratio = screen->devicePixelRatio();
  const QRect area = screen->availableGeometry();
  // These popups are never repositioned, so this part checks the buttons without a window being
  // shown.
  for (bool video : {false, true}) {
    auto w = make(video);
    const auto specs = popup_buttons(video);
    ASSERT_EQ(specs.size(), video ? 4u : 3u);
    for (const auto& spec : specs) {
      QAbstractButton* b = w->button(spec.id);
      ASSERT_NE(b, nullptr) << spec.id;
      EXPECT_EQ(b->geometry(), QRect(spec.x, spec.y, spec.diameter, spec.diameter)) << spec.id;
      EXPECT_EQ(b->accessibleName(), QString::fromLatin1(spec.accessible_name));
      EXPECT_FALSE(b->mask().contains(QPoint(1, 1))) << "round: the corner is outside";
      EXPECT_TRUE(b->mask().contains(QPoint(spec.diameter / 2, spec.diameter / 2)));
    }
    EXPECT_EQ(w->button(101)->x(), video ? 60 : 100);
    EXPECT_EQ(w->button(103)->x(), video ? 252 : 212);
    // button() returns null for an id that is not in the table, which is how a voice popup shows
    // that it has no video button.
    EXPECT_EQ(w->button(102) != nullptr, video);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Incoming call from Ann Example"));
  }
  std::vector<std::unique_ptr<IncomingCallPopupWindow>> popups;
  // Six slots are enough to fill a column of four on the 1040 high screen and begin a second one.
  // Voice and video popups alternate to show that the kind has no effect on the placement.
  for (int slot = 0; slot < 6; ++slot) {
    popups.push_back(make(slot % 2 == 1));
    popups.back()->reposition(slot);
  }
  for (int slot = 0; slot < 6; ++slot) {
    SCOPED_TRACE(slot);
    const QRect expected = device(QRect(popup_position(area, slot), QSize(360, 224)), ratio);
    // The X server and the window manager, if there is one, apply a move some time after the
    // request, so the geometry is polled rather than read once.
    ASSERT_TRUE(wait_until([&] { return x_geometry(popups[slot].get()) == expected; }))
        << "at " << x_geometry(popups[slot].get()).x() << "," << x_geometry(popups[slot].get()).y() << " "
        << x_geometry(popups[slot].get()).width() << " wide";
  }
  // The fixed figures hold just for an unscaled screen whose work area has the full height; the
  // loop above covers the others.
  if (ratio == 1.0 && area.height() == 1040) {
    EXPECT_EQ(x_geometry(popups[4].get()), QRect(848, 800, 360, 224)) << "the fifth, one column left";
  }
  if (ratio == 1.5) {
    EXPECT_EQ(x_geometry(popups[0].get()).size(), QSize(540, 336));
  }
}

TEST_F(PopupX11Test, ShowsWithoutFocusThenTheKeyboardWorksAfterAClick) {
  auto w = make(false);
  w->reposition(0);
  ASSERT_TRUE(wait_until([&] { return w->isVisible() && x_geometry(w.get()).width() > 0; }));
  const QString id = QString::number(w->winId());
  EXPECT_NE(run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}), id);
  // This is the X side of Qt::WindowDoesNotAcceptFocus: the window tells the window manager that
  // it does not want the input focus.
  EXPECT_TRUE(run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("WM_HINTS")})
                  .contains(QStringLiteral("Client accepts input or input focus: False")));
  EXPECT_FALSE(w->isActiveWindow());

  // A click on the popup's background hands it the focus.
  run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), id, QStringLiteral("200"),
                                  QStringLiteral("30"), QStringLiteral("click"), QStringLiteral("1")});
  // The point 200, 30 lies left of the dismiss button and above the others, so the press reaches
  // the window's own mousePressEvent. No button has the focus yet, and take_focus therefore picks
  // the first, 101.
  ASSERT_TRUE(wait_until([&] { return w->isActiveWindow() && w->focusWidget() == w->button(101); }));
  auto key = [&](const char* k) {
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--window"), id, QString::fromLatin1(k)});
  };
  // A voice popup has the buttons 101, 103 and 104 in that order, so three steps forward return to
  // the first.
  key("Tab");
  ASSERT_TRUE(wait_until([&] { return w->focusWidget() == w->button(103); }));
  key("Tab");
  ASSERT_TRUE(wait_until([&] { return w->focusWidget() == w->button(104); }));
  key("Tab");
  ASSERT_TRUE(wait_until([&] { return w->focusWidget() == w->button(101); })) << "Tab wraps round";
  // Going back from index 0 gives (0 + 2) % 3 = 2, which is button 104.
  key("shift+Tab");
  ASSERT_TRUE(wait_until([&] { return w->focusWidget() == w->button(104); }));
  key("shift+Tab");
  ASSERT_TRUE(wait_until([&] { return w->focusWidget() == w->button(103); }));
  // The focus is on 103 now, so Return clicks the decline button through the event filter.
  key("Return");
  ASSERT_TRUE(wait_until([&] { return !choices_.empty(); }));
  EXPECT_EQ(choices_, std::vector<std::string>{"decline"});
  EXPECT_TRUE(w->isVisible()) << "a choice leaves the popup to the toasts";
  // Choosing left the popup open, and Escape hides it by the same dismiss() as the cross does.
  key("Escape");
  ASSERT_TRUE(wait_until([&] { return !w->isVisible(); }));
  EXPECT_TRUE(w->dismissed());
  w->reposition(0);
  EXPECT_FALSE(w->isVisible()) << "a dismissed popup stays hidden";
}

TEST_F(PopupX11Test, TheToastsSteerPopupsFromTheHostThread) {
  // Declared first and so destroyed last, which keeps the PopupHost alive longer than the handles
  // that post to it.
  PopupHost popups(nullptr, kImages);
  HostThread host;
  std::unique_ptr<IncomingCallToasts> toasts;
  std::vector<std::pair<std::string, std::string>> chosen;
  host.run([&] {
    IncomingCallToasts::Platform platform;
    platform.make_popup = popups.maker();
    // Setting write_line keeps the constructor from installing its default, which prints to
    // stderr.
    platform.write_line = [](const std::string&) {};
    toasts = std::make_unique<IncomingCallToasts>(std::move(platform), [] {});
  });
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  auto at_slot = [&](IncomingCallPopupWindow* w, int slot) {
    return w->isVisible() && w->pos() == popup_position(area, slot);
  };
  // The second call has no name, so its number has to take the place of one in the title checked
  // below.
  host.run([&] { toasts->update({{"c1", "Ann", "100", false}, {"c2", "", "200", true}}); });
  ASSERT_TRUE(wait_until([&] {
    auto ws = popups.windows();
    return ws.size() == 2 && at_slot(ws[0], 0) && at_slot(ws[1], 1);
  }));
  auto windows = popups.windows();
  EXPECT_EQ(windows[1]->windowTitle(), QStringLiteral("Incoming call from 200")) << "the number stands for the name";
  // Dismissed: hidden, and its slot is kept through later placements.
  windows[0]->button(104)->click();
  EXPECT_FALSE(windows[0]->isVisible());
  // The same calls again create no new popups but queue a reposition for both, which must not
  // bring back the dismissed one.
  host.run([&] { toasts->update({{"c1", "Ann", "100", false}, {"c2", "", "200", true}}); });
  ASSERT_TRUE(wait_until([&] { return at_slot(windows[1], 1); }));
  // The second popup was already in its slot, so the wait above may end at once. This delivers
  // repositions still queued before the hidden window is checked.
  QCoreApplication::processEvents();
  EXPECT_FALSE(windows[0]->isVisible());
  EXPECT_EQ(windows[0]->slot(), 0);
  // When c1 stops ringing its popup goes and c2 moves into slot 0.
  host.run([&] { toasts->update({{"c2", "", "200", true}}); });
  ASSERT_TRUE(wait_until([&] {
    // The list is fetched afresh on each try, because the popup of c1 gets deleted and the
    // pointers in windows would then be stale.
    auto ws = popups.windows();
    return ws.size() == 1 && at_slot(ws[0], 0);
  }));
  // The toasts are destroyed on the host thread that used them. Their popups go a little later,
  // when the GUI thread runs the queued deletions, hence the wait.
  host.run([&] { toasts.reset(); });
  ASSERT_TRUE(wait_until([&] { return popups.windows().empty(); }));
}

TEST_F(PopupX11Test, SavesPicturesOfAVoiceAndAVideoPopup) {
  const QString folder = QStringLiteral(QUILLON_BINARY_DIR "/screenshots");
  QDir().mkpath(folder);
  for (bool video : {false, true}) {
    auto w = make(video, video ? "Bo Video" : "Ann Example", video ? "200" : "+44 20 7946 0018");
    w->reposition(0);
    ASSERT_TRUE(wait_until([&] { return w->isVisible(); }));
    const QImage shot = w->grab().toImage();
    // A scaled run saves under another name, so it does not overwrite the pictures taken at scale
    // 1.
    const QString scale = shot.devicePixelRatio() == 1.0 ? QString() : QStringLiteral("_scaled");
    const QString path = folder + (video ? "/popup_video" : "/popup_voice") + scale + ".png";
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
    const qreal r = shot.devicePixelRatio();
    // Takes logical coordinates like those in the button table and converts them to pixels of the
    // picture, so the checks hold at other scales.
    auto at = [&](int x, int y) { return shot.pixel(qRound(x * r), qRound(y * r)); };
    EXPECT_EQ(at(5, 200), 0xFF202329u) << "background";
    EXPECT_EQ(at(0, 100), 0xFF393E48u) << "border";
    // The point is on the button's vertical centre line, 6 below its top at 136. The pictogram
    // starts 13 below the top, so this pixel has the plain fill colour.
    EXPECT_EQ(at(video ? 84 : 124, 142), 0xFF20915Eu) << "green answer button";
    EXPECT_EQ(at(video ? 276 : 236, 142), 0xFFD13141u) << "red decline button";
    if (video) {
      EXPECT_EQ(at(180, 142), 0xFF3075CEu) << "blue video button";
    }
  }
}

}  // namespace
}  // namespace quillon::host

// Qt's platform plugin keeps a buffer of the D-Bus library to the end.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  bool listing = false;
  // Listing the tests needs no X server, so it also works on a machine without Xvfb.
  for (int i = 1; i < argc; ++i) listing |= std::strcmp(argv[i], "--gtest_list_tests") == 0;
  // Declared before the QApplication, so the server is still running when the application shuts
  // down and closes its connection.
  std::unique_ptr<quillon::host::testing::XvfbServer> x;
  if (!listing) {
    x = std::make_unique<quillon::host::testing::XvfbServer>("1600x1040x24");
    if (x->display().empty()) {
      std::fprintf(stderr, "no Xvfb\n");
      return 1;
    }
  }
  // Qt reads this variable when the application object is built, so it has to be set before that.
  // For a listing the next line replaces it with a platform that needs no display.
  qputenv("QT_QPA_PLATFORM", "xcb");
  if (listing) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
