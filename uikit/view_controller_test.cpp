/*
 * Runs the view controller against real shared libraries copied into a temporary data folder:
 * first creations that must fail, then the tiny app from loading to a saved picture. In that run a
 * ScriptedNativeEnd plays the native program, so a call travels from the app's channel to a reply
 * table on the host thread and back into a property of the QML root, where the test reads it.
 * Whatever depends on a frame, the window system or the host thread is awaited with wait_until,
 * which keeps the GUI thread's events running.
 */
#include "uikit/view_controller.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "uikit/testing/host_thread.h"
#include "uikit/testing/scripted_ends.h"

namespace quillon::uikit {
namespace {

namespace fs = std::filesystem;
using testing::HostThread;
using testing::ScriptedNativeEnd;
using testing::wait_until;

// A data folder of its own for each test.
class ViewControllerTest : public ::testing::Test {
 protected:
  ViewControllerTest() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test's name keep tests that run at the same time apart: process 42
    // gets quillon_uikit_42_ plus the name. The data folder sits one level below, so removing the
    // parent clears everything.
    data_ = fs::temp_directory_path() / ("quillon_uikit_" + std::to_string(::getpid()) + "_" + info->name()) / "data";
    fs::remove_all(data_.parent_path());
    fs::create_directories(data_ / "assets");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(data_ / "assets" / "hello.txt") << "asset read from data/assets";
    project_.data_folder = data_;
    project_.arguments = {"--wallboard-window", "tel:1"};
  }
  ~ViewControllerTest() override { fs::remove_all(data_.parent_path()); }

  // The copy gets the fixed name the controller loads. copy_file throws when the target exists, so
  // an earlier app.so must be removed first.
  void install(const char* library) { fs::copy_file(library, data_ / "app.so"); }

  fs::path data_;
  Project project_;
};

TEST_F(ViewControllerTest, AMissingAppOrEntryFailsToCreateTheViewController) {
  // Null stands for no library at all; the other one loads but has no entry. The cast gives both
  // elements of the list the same type.
  for (const char* library : {static_cast<const char*>(nullptr), QUILLON_NO_ENTRY_APP}) {
    SCOPED_TRACE(library ? library : "no app.so");
    fs::remove(data_ / "app.so");
    if (library) install(library);
    std::string error;
    ::testing::internal::CaptureStderr();
    auto controller = ViewController::create(project_, 420, 650, error);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(controller, nullptr);
    EXPECT_EQ(error, "Failed to create view controller.");
    EXPECT_NE(printed.find("Failed to create view controller.\n"), std::string::npos) << printed;
  }
}

// Takes the place as fractions of the size: 0.02 and 0.02 in a picture of 420 by 650 is pixel 8,
// 13. Both must stay below 1, as 1 would be just past the edge.
QRgb pixel_at(const QImage& image, double x, double y) {
  return image.pixel(static_cast<int>(x * image.width()), static_cast<int>(y * image.height()));
}

TEST_F(ViewControllerTest, TheTinyAppStartsReportsItsFirstFrameAndShowsTheHostsReply) {
  install(QUILLON_TINY_APP);
  std::string error;
  auto controller = ViewController::create(project_, 420, 650, error);
  ASSERT_NE(controller, nullptr) << error;

  // Declared after the controller and before the native end, so that on leaving the test the
  // native end goes first, while the host thread it needs for its clean-up still exists.
  HostThread host;
  ScriptedNativeEnd native(controller->messenger(), host);
  native.table().set_handler("greeting", [&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    EXPECT_EQ(QThread::currentThread(), host.thread());
    // The question mark stands in for a missing or wrongly typed name, so that the mistake shows
    // up in the text compared below.
    const Value* from = call.arguments.find("from");
    result->success("Hello " + (from && from->is_string() ? from->as_string() : std::string("?")) +
                    ", from the host thread");
  });

  // Plugins register once, before the entry runs.
  PluginRegistry plugins;
  std::vector<std::string> order;
  ASSERT_TRUE(plugins.add({"probe",
                           [&](PluginContext& context, std::string&) {
                             EXPECT_EQ(context.engine, controller->view().engine());
                             // No root item yet proves that the app's entry has not run when
                             // plugins register.
                             EXPECT_EQ(controller->view().root_item(), nullptr);
                             order.push_back("probe");
                             return true;
                           },
                           {}},
                          error));
  ASSERT_TRUE(controller->start(plugins, error)) << error;
  // The second start must succeed without running the plugin or the entry again: order keeps its
  // single element, and the call count further down stays at two.
  ASSERT_TRUE(controller->start(plugins, error)) << error;
  EXPECT_EQ(order, std::vector<std::string>{"probe"});

  View& view = controller->view();
  QQuickItem* root = view.root_item();
  ASSERT_NE(root, nullptr);
  // Complete while hidden; the window is shown afterwards.
  EXPECT_FALSE(view.window()->isVisible());
  EXPECT_EQ(root->property("argumentsText").toString(), "--wallboard-window tel:1");
  EXPECT_EQ(root->property("assetText").toString(), "asset read from data/assets");
  // No wait is needed: set_root_item sizes the root to the window at once, even while it is
  // hidden.
  EXPECT_EQ(root->width(), 420);
  EXPECT_EQ(root->height(), 650);

  bool host_saw_frame = false;
  // The app's own callback is already waiting. Both run for the same frame in the order they were
  // added, so this flag is set before the host's reply can be shown.
  view.on_next_frame([&] { host_saw_frame = true; });
  view.window()->show();
  view.request_redraw();
  // This text is the last link of the chain frame, firstFrame, its reply, greeting, its reply.
  // Once it is there, the checks that follow can read their values without waiting.
  ASSERT_TRUE(wait_until([&] {
    return root->property("replyText").toString() == "Hello tiny app, from the host thread";
  })) << root->property("replyText").toString().toStdString();
  EXPECT_TRUE(host_saw_frame);
  // The native program answers firstFrame as not implemented (no entry in
  // the table), which the app reads as a missing handler.
  EXPECT_EQ(root->property("firstFrameText").toString(), "first frame reported");
  const auto calls = native.table().calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].call.method, "firstFrame");
  const Value* start = calls[0].call.arguments.find("startUs");
  const Value* first = calls[0].call.arguments.find("firstFrameUs");
  ASSERT_TRUE(start && first && start->is_int64() && first->is_int64());
  // Equality is allowed because both times come from a millisecond clock.
  EXPECT_LE(start->as_int64(), first->as_int64());
  EXPECT_EQ(calls[1].call.method, "greeting");

  // Activation gives the root item the keyboard focus.
  view.window()->requestActivate();
  ASSERT_TRUE(wait_until([&] { return root->hasActiveFocus(); }));

  // The window follows a resize, and its root with it.
  view.window()->resize(500, 700);
  ASSERT_TRUE(wait_until([&] { return root->width() == 500 && root->height() == 700; }));
  view.window()->resize(420, 650);
  ASSERT_TRUE(wait_until([&] { return root->width() == 420; }));

  // A picture for a person to look at.
  bool drawn = false;
  view.on_next_frame([&] { drawn = true; });
  view.request_redraw();
  // Waits for a frame requested after the resizes, so the picture is taken of a scene that has
  // been drawn again.
  ASSERT_TRUE(wait_until([&] { return drawn; }));
  const QString png = QString::fromStdString(std::string(QUILLON_BINARY_DIR) + "/uikit/tiny_app.png");
  ASSERT_TRUE(view.grab_png(png, error)) << error;
  QImage image(png);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 420);
  // The background colour, and more colours than one where the text is.
  EXPECT_EQ(pixel_at(image, 0.02, 0.02) & 0xffffff, 0x0f172au);
  std::set<QRgb> colours;
  // Every second pixel in both directions is enough: 210 by 325 samples for 420 by 650. An empty
  // window would give one colour, while smoothed text edges give many shades.
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 10u);
}

}  // namespace
}  // namespace quillon::uikit
