// The entry of `app` (data/app.so).

#include <QDateTime>
#include <QtGlobal>
#include <QQuickItem>

#include <cstdio>

#include "ui/app/app_main.h"
#include "ui/desktop/wallboard/wallboard_factory.h"
#include "ui/shell/shell_factory.h"
#include "uikit/app_entry.h"
#include "uikit/channel.h"
#include "uikit/view.h"

namespace {

using namespace quillon;

// The first frame's report; the native program may answer it not implemented.
void report_first_frame(uikit::UiChannel& channel, int64_t start_us, int64_t now_us) {
  // The reply callback is empty because nothing waits for the answer, so a refusal changes nothing
  // here.
  channel.invoke_method("firstFrame",
                        uikit::Value(uikit::ValueMap{{"uiEntryUs", start_us}, {"firstFrameUs", now_us}}),
                        [](const uikit::UiReply&) {});
}

}  // namespace

// False is returned with the error text set and no root handed to the view; true means the view
// has its root item.
extern "C" bool quillon_app_entry(uikit::AppContext& context, std::string& error) {
  if (context.version != uikit::kAppEntryVersion) {
    error = "The context is of another version.";
    return false;
  }
  // Taken before the modules are registered, so their loading counts towards the time to the first
  // frame.
  const int64_t start_us = ui::ui_start_time_us();
  std::printf("QV_STARTUP ui_entry_us=%lld\n", static_cast<long long>(start_us));
  std::fflush(stdout);
  ui::register_app_modules(*context.engine, context.assets.root().string());
  QQuickItem* root = nullptr;
  uikit::UiChannel* reporter = nullptr;
  if (ui::wants_wallboard(context.arguments)) {
    ui::WallboardOptions options;
    options.screen = ui::wallboard_screen_factory();
    auto* app = new ui::WallboardApp(*context.ui, *context.engine, options);
    root = app->create_root(error);
    if (!root) {
      delete app;
      return false;
    }
    // The root owns the app from here on, so destroying the root also destroys the app. Until this
    // call nothing owns it, which is why the failure path above deletes it by hand.
    app->setParent(root);
    reporter = &app->channel();
  } else {
    ui::AppOptions options;
    options.shell = ui::dialer_shell_factory();
#ifdef QUILLON_TEST_HOOKS
    // A whole-program test on a loaded machine may start the engine later
    // than the snapshot's usual tries allow.
    bool ok = false;
    // An unset or non-numeric variable leaves ok false, and zero or a negative number is ignored
    // too, so the default attempts stay in place.
    const int attempts = qEnvironmentVariableIntValue("QUILLON_TEST_SNAPSHOT_ATTEMPTS", &ok);
    if (ok && attempts > 0) options.dependencies.snapshots.attempts = attempts;
#endif
    auto* app = new ui::StartupApp(*context.ui, *context.engine, options);
    root = app->create_root(error);
    if (!root) {
      delete app;
      return false;
    }
    app->setParent(root);
    reporter = &app->channel();
  }
  context.view->set_root_item(root);
  // The reporter points at the channel inside the app, which lives as long as the root does.
  context.view->on_next_frame([reporter, start_us] {
    // The clock counts milliseconds, so both times are multiples of 1000: a start of 5000000 and a
    // frame at 5412000 print "412.0".
    const int64_t now_us = QDateTime::currentMSecsSinceEpoch() * 1000;
    std::printf("QV_STARTUP first_frame_us=%lld ui_entry_to_first_frame_ms=%s\n", static_cast<long long>(now_us),
                ui::milliseconds_text(now_us - start_us).c_str());
    std::fflush(stdout);
    report_first_frame(*reporter, start_us, now_us);
  });
  return true;
}
