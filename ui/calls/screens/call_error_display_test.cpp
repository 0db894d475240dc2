/*
 * Checks which display showCallError picks for an error and when it calls done. Each case gets a
 * fresh Display, which holds a page stack, a recorder of the pages pushed on it, a message bar and
 * a counter for done. Errors without a dialog must complete at once, while a dialog must hold done
 * back until its page is closed.
 */
#include "ui/calls/screens/call_error_display.h"

#include <gtest/gtest.h>

#include "ui/shell/shell_test_fixture.h"

namespace quillon::ui {
namespace {

using testing::PageRecorder;
using testing::wait_for;

// recorder takes pages by its constructor, so pages has to be declared before it.
struct Display {
  PageStack pages;
  PageRecorder recorder{pages};
  SnackBarMessenger messenger;
  int done = 0;
  void show(const AppError& e, const std::string& title = "Unable to call") {
    showCallError(messenger, pages, e, title, [this] { ++done; });
  }
};

// The expected bars show which error texts reach the user: the one for call_start_timeout appears
// word for word, while those with "HRESULT" are replaced by general advice.
TEST(ShowCallError, ChoosesNothingADialogOrAMessageBar) {
  struct Case {
    AppError error;
    const char* title;
    const char* bar;  // empty: none
  } const kCases[] = {
      {AppError::platform("call_ended", "The call ended."), "Unable to call", ""},
      {AppError::platform("dial_failed", "x"), "Unable to call", ""},
      {AppError::platform("not_registered", "Not registered."), "Unable to call",
       "Unable to call: This account is not registered. Wait for it to connect, then try again."},
      {AppError::platform("call_start_timeout", "Call could not start promptly. Please try again."), "Unable to call",
       "Unable to call: Call could not start promptly. Please try again."},
      {AppError::platform("call_failed", "HRESULT 5"), "Unable to answer call",
       "Unable to answer call: The call operation could not be completed. Check that the calls are still connected, "
       "then try again."},
      {AppError::platform("boom", "Failed with HRESULT 0x80004005"), "Unable to call",
       "Unable to call: Please try again. If the problem continues, contact support."},
      {AppError::of(AppError::Kind::kTimeout, "late"), "Unable to call",
       "Unable to call: Please try again. If the problem continues, contact support."},
  };
  for (const auto& c : kCases) {
    Display d;
    d.show(c.error, c.title);
    EXPECT_EQ(d.done, 1) << c.error.code;
    EXPECT_EQ(d.messenger.text().toStdString(), c.bar) << c.error.code;
    // Reads the first character of bar: an empty string starts with the terminator, which counts
    // as false, so no message is expected.
    EXPECT_EQ(d.messenger.shown_count(), *c.bar ? 1 : 0) << c.error.code;
    EXPECT_TRUE(d.recorder.pages.empty());
  }
}

TEST(ShowCallError, ADialogCompletesOnlyWhenClosed) {
  Display d;
  d.show(AppError::platform("camera_missing",
                            "No camera was found. Connect a camera to send your video. You can still watch the other "
                            "person\u2019s video without a camera."));
  ASSERT_EQ(d.recorder.pages.size(), 1u);
  const auto& page = d.recorder.pages[0];
  EXPECT_EQ(page.route, QString(kCallErrorRoute));
  EXPECT_EQ(page.properties.value("title").toString(), "Camera not found");
  EXPECT_EQ(page.properties.value("text").toString().toStdString(),
            "No camera was found. Connect a camera to send your video. You can still watch the other person\u2019s "
            "video without a camera.");
  // The page is up but still open, so done has not run yet.
  EXPECT_EQ(d.done, 0);
  d.recorder.close(d.recorder.pages[0]);
  // The close is waited for, as the callback need not have run when close returns.
  ASSERT_TRUE(wait_for([&] { return d.done == 1; }));

  Display mic;
  // The error's message is empty here, so the text expected below has to come from the error code.
  mic.show(AppError::platform("microphone_missing", ""));
  ASSERT_EQ(mic.recorder.pages.size(), 1u);
  EXPECT_EQ(mic.recorder.pages[0].properties.value("title").toString(), "Microphone required");
  EXPECT_EQ(mic.recorder.pages[0].properties.value("text").toString(),
            "Connect a microphone or headset, then try the call again.");
}

}  // namespace
}  // namespace quillon::ui
