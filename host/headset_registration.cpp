#include "host/headset_registration.h"

#include <QDBusConnection>

#include <utility>

namespace quillon::host {

namespace {

constexpr char kLogindService[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kLogindManager[] = "org.freedesktop.login1.Manager";

// PrepareForSleep(false) of logind, delivered on the owner's thread.
class ResumeWatch : public QObject {
  Q_OBJECT

 public:
  ResumeWatch(std::function<void()> on_resume, QObject* parent)
      : QObject(parent), on_resume_(std::move(on_resume)) {}

  bool connect_bus() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return false;
    connected_ = bus.connect(kLogindService, kLogindPath, kLogindManager, "PrepareForSleep", this,
                             SLOT(prepare_for_sleep(bool)));
    return connected_;
  }
  ~ResumeWatch() override {
    if (connected_) {
      QDBusConnection::systemBus().disconnect(kLogindService, kLogindPath, kLogindManager, "PrepareForSleep", this,
                                              SLOT(prepare_for_sleep(bool)));
    }
  }

 public slots:
  void prepare_for_sleep(bool going_to_sleep) {
    if (!going_to_sleep) on_resume_();
  }

 private:
  std::function<void()> on_resume_;
  bool connected_ = false;
};

}  // namespace

HeadsetRegistration::HeadsetRegistration(uikit::NativeEnd& end, Options options) {
  PostToHost poster = [this](std::function<void()> fn) { post(std::move(fn)); };
  backend_ = options.make_backend ? options.make_backend(std::move(poster))
                                  : std::make_unique<headsets::HidrawBackend>(std::move(poster));
  headsets::HeadsetEventHub& hub = options.hub ? *options.hub : headsets::HeadsetEventHub::instance();
  channel_ = std::make_unique<uikit::NativeChannel>(end, headsets::HeadsetChannel::kChannelName);
  uikit::NativeChannel* to_ui = channel_.get();
  headset_ = std::make_unique<headsets::HeadsetChannel>(
      *backend_, hub, [to_ui](const std::string& method, uikit::Value argument) {
        to_ui->invoke_method(method, std::move(argument));
      });
  // Posted to this object, the call is dropped once it is gone.
  headset_->push_event_arrivals([this](std::function<void()> fn) { post(std::move(fn)); });
  channel_->set_method_call_handler([this](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> result) {
    result->answer(headset_->handle_method_call(call.method, call.arguments));
  });
  if (options.watch_resume) {
    auto* watch = new ResumeWatch([this] { resumed(); }, this);
    if (watch->connect_bus()) {
      resume_watch_ = watch;
    } else {
      delete watch;
    }
  }
}

HeadsetRegistration::~HeadsetRegistration() {
  delete resume_watch_;
  resume_watch_ = nullptr;
  channel_->set_method_call_handler({});
  headset_.reset();
  channel_.reset();
  // Joins the reader thread; reports it posted and this object's other
  // queued work go with this object.
  backend_.reset();
}

void HeadsetRegistration::post(std::function<void()> fn) {
  QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void HeadsetRegistration::resumed() { headset_->notify_devices_changed(); }

std::unique_ptr<HeadsetRegistration> register_headset_channel(uikit::NativeEnd& end) {
  return std::make_unique<HeadsetRegistration>(end, HeadsetRegistration::Options());
}

}  // namespace quillon::host

#include "headset_registration.moc"
