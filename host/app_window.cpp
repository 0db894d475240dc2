/*
 * Builds the main window on the GUI thread and a second thread that holds the native end of the
 * UI's channels and the objects on it. Work crosses between the two by post_to, which queues a
 * call and returns, or by run_on, which waits for it. The services are filled in first and then
 * moved into AppChannel, so those that touch the window post back to the GUI thread. CloseFilter,
 * the signals and the close service share one function that ends the event loop, after which the
 * setup is undone: link server, channels, host thread, controller.
 */
#include "host/app_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QProcess>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <memory>

#include "host/headset_registration.h"
#include "host/incoming_call_popup.h"
#include "host/native_video_window.h"
#include "host/outlook_channel.h"
#include "host/single_instance.h"
#include "uikit/view_controller.h"

namespace quillon::host {

namespace {

// Runs fn on the thread of ctx and waits for it.
void run_on(QObject* ctx, const std::function<void()>& fn) {
  // A blocking queued call to the caller's own thread would wait for itself forever, so that case
  // runs fn directly.
  if (QThread::currentThread() == ctx->thread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(ctx, fn, Qt::BlockingQueuedConnection);
}

void post_to(QObject* ctx, std::function<void()> fn) { QMetaObject::invokeMethod(ctx, std::move(fn), Qt::QueuedConnection); }

// Close requests of the window: the normal window minimises, the
// wallboard's ends the program. Without a tray the normal window has two
// ways out: a close of the window already minimised (a task bar's or
// window list's "Close") and the desktop's quit key (Ctrl+Q).
class CloseFilter : public QObject {
 public:
  CloseFilter(bool wallboard, std::function<void()> on_close) : wallboard_(wallboard), on_close_(std::move(on_close)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      // The cast is unchecked: install this filter on a QWindow only.
      auto* window = static_cast<QWindow*>(watched);
      // Ignoring the event and returning true keeps Qt from closing the window itself. A first
      // close of the normal window minimises it; a second, while it is still minimised, calls
      // on_close_.
      event->ignore();
      if (wallboard_ || (window->windowStates() & Qt::WindowMinimized)) {
        on_close_();
      } else {
        window->showMinimized();
      }
      return true;
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Quit)) {
      on_close_();
      return true;
    }
    return false;
  }

 private:
  bool wallboard_;
  std::function<void()> on_close_;
};

// SIGTERM and SIGINT end the program through the window's own close, so
// that SIP unregisters: the handler only writes a byte the GUI thread reads.
int signal_pipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write are allowed: no Qt
// calls, locks or allocation here.
void on_signal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(signal_pipe[1], &byte, 1);
}

}  // namespace

WindowGeometry window_geometry(bool wallboard) {
  if (wallboard) return {10, 10, 1100, 700, 860, 540};
  return {};
}

int run_main_window(const uikit::Project& project, const MainWindowOptions& options) {
  const bool wallboard = options.wallboard;
  const WindowGeometry geometry = window_geometry(wallboard);
  LaunchLinkQueues links;
  if (!wallboard) {
    // Links on the command line are queued before the channel object exists; it gets the same
    // queues by pointer later.
    for (const auto& argument : project.arguments) {
      if (is_launch_link(argument)) links.enqueue(argument);
    }
  }
  std::string error;
  std::unique_ptr<uikit::ViewController> controller =
      uikit::ViewController::create(project, geometry.width, geometry.height, error);
  if (!controller) return 1;
  QQuickWindow* window = controller->view().window();
  QObject gui;  // work queued to the GUI thread

  // Written by the two connections below on the GUI thread and read by AppChannel::window_eligible
  // during the call poll.
  WindowState state;
  QObject::connect(window, &QWindow::activeChanged, &gui, [&] { state.foreground = window->isActive(); });
  QObject::connect(window, &QWindow::windowStateChanged, &gui,
                   [&](Qt::WindowState s) { state.minimized = s == Qt::WindowMinimized; });

  // Touched only inside the posted call, so on the GUI thread alone. It makes repeated close
  // requests, say Ctrl+Q followed by SIGTERM, exit the loop once.
  bool closing = false;
  auto close_window = [&gui, &closing] {
    post_to(&gui, [&closing] {
      if (closing) return;
      closing = true;
      QCoreApplication::exit(0);
    });
  };

  HostServices services = default_host_services();
  services.close_window = close_window;
  services.beep = [&gui] { post_to(&gui, [] { QApplication::beep(); }); };
  // Returns true at once; the outcome comes later through done, on the GUI thread. Cancelling
  // gives done(true, ""), a chosen file gives done(false, path).
  services.save_sip_log_dialog = [&gui, window](std::function<void(bool, const std::string&)> done) {
    post_to(&gui, [window, done] {
      QFileDialog dialog(nullptr, QStringLiteral("Export SIP log"), QString(), QStringLiteral("Text files (*.txt)"));
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setDefaultSuffix(QStringLiteral("txt"));
      dialog.selectFile(QStringLiteral("siplog.txt"));
      (void)window;
      if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        done(true, {});
        return;
      }
      done(false, dialog.selectedFiles().first().toStdString());
    });
    return true;
  };
  InstancePaths wallboard_paths;
  std::string paths_error;
  // If the paths cannot be worked out, wallboard_running answers false without looking at a lock.
  const bool have_wallboard_paths = instance_paths(true, wallboard_paths, paths_error);
  services.wallboard_running = [=] { return have_wallboard_paths && lock_is_held(wallboard_paths.lock); };
  services.start_wallboard = [](std::string& why) {
    // The link names the running executable, so the wallboard is this same program started with
    // another argument. Detached, it outlives this process.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (program.isEmpty()) {
      why = "The wallboard executable could not be resolved.";
      return false;
    }
    if (!QProcess::startDetached(program, {QString::fromLatin1(kWallboardArgument)})) {
      why = "The supervisor wallboard could not be opened.";
      return false;
    }
    return true;
  };
  PopupHost popups(window, QString::fromStdString(services.images_folder));
  services.make_call_popup = popups.maker();
  services.bring_window_to_front = [&gui, window] {
    post_to(&gui, [window] {
      window->showNormal();
      window->raise();
      window->requestActivate();
    });
  };
  services.make_video_window = [&gui, window] {
    return make_native_video_window([&gui](std::function<void()> fn) { post_to(&gui, std::move(fn)); }, window);
  };
  // Must come before the channel object is made: services is moved into it below, and later
  // changes would not reach it.
  if (options.extend_services) options.extend_services(services);

  // The host thread: the native end and the main channel object.
  QThread host_thread;
  host_thread.setObjectName(QStringLiteral("host"));
  host_thread.start();
  // Has no parent, because Qt refuses to move an object with a parent to another thread. The
  // teardown deletes it on the host thread.
  QObject* host_ctx = new QObject;
  host_ctx->moveToThread(&host_thread);
  std::unique_ptr<uikit::NativeEnd> native;
  std::unique_ptr<AppChannel> channel;
  std::unique_ptr<HeadsetRegistration> headset;
  std::unique_ptr<OutlookChannel> outlook;
  // Blocks until the objects exist, so the lambda can use this function's locals by reference and
  // the channels are in place before the controller starts.
  run_on(host_ctx, [&] {
    native = std::make_unique<uikit::NativeEnd>(controller->messenger());
    AppChannel::Options channel_options;
    channel_options.wallboard = wallboard;
    channel_options.poll_interval_ms = options.poll_interval_ms;
    channel = std::make_unique<AppChannel>(*native, &links, &state, std::move(services), options.bootstrap,
                                           channel_options);
    if (!wallboard) {
      headset = register_headset_channel(*native);          // "co.quillon/headset"
      outlook = std::make_unique<OutlookChannel>(*native);  // "co.quillon/outlook"
    }
  });

  // The channel objects were built on *native, so they go before it, all on the thread that made
  // them. Call this once only: it deletes host_ctx.
  auto teardown = [&] {
    run_on(host_ctx, [&] {
      headset.reset();
      outlook.reset();
      channel.reset();
      native.reset();
      delete host_ctx;
    });
    host_thread.quit();
    // A QThread must have finished before its object is destroyed, and host_thread is a local
    // here.
    host_thread.wait();
    // The video window's destruction, queued by the channel's end.
    QCoreApplication::sendPostedEvents(&gui);
  };

  uikit::PluginRegistry no_plugins;
  if (!controller->start(options.plugins ? *options.plugins : no_plugins, error)) {
    std::fprintf(stderr, "[Quillon] %s\n", error.c_str());
    teardown();
    return 1;
  }

  LinkServer server(
      [&links, wallboard](const std::string& link) { return !wallboard && links.enqueue(link); },
      [&gui, window] {
        post_to(&gui, [window] {
          window->showNormal();
          window->raise();
          window->requestActivate();
        });
      });
  // A socket that cannot be served is reported but not fatal: the window runs on without it. An
  // empty path skips the server.
  if (!options.socket_path.empty() && !server.start(options.socket_path, error)) {
    std::fprintf(stderr, "[Quillon] %s\n", error.c_str());
  }

  std::unique_ptr<QSocketNotifier> signal_notifier;
  // The pair is made once per process and kept: a later run finds signal_pipe[0] set and reuses
  // it. The handlers are installed only when the pair exists, so on_signal has a descriptor to
  // write to.
  if (signal_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) == 0) {
    signal_notifier = std::make_unique<QSocketNotifier>(signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(signal_notifier.get(), &QSocketNotifier::activated, &gui, [close_window] {
      char byte;
      [[maybe_unused]] ssize_t n = ::read(signal_pipe[0], &byte, 1);
      close_window();
    });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
  }

  CloseFilter filter(wallboard, close_window);
  window->installEventFilter(&filter);
  window->setTitle(QString::fromLatin1(window_title(wallboard)));
  window->setMinimumSize(QSize(geometry.min_width, geometry.min_height));
  window->setGeometry(geometry.x, geometry.y, geometry.width, geometry.height);
  window->show();

  const int code = QCoreApplication::exec();
  // With the default action back, a further signal during the shutdown below ends the process at
  // once instead of writing to a pipe without a reader.
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  signal_notifier.reset();
  window->removeEventFilter(&filter);
  window->hide();
  // Stopped before the teardown, while the queues and the GUI context its callbacks use are still
  // there.
  server.stop();
  teardown();
  // Comes after the teardown because the native end was built on the controller's messenger.
  controller.reset();
  return code;
}

}  // namespace quillon::host
