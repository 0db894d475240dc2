#pragma once

// The native end of "co.quillon/headset" in the host: the headset channel,
// its HID backend, whose reader thread posts reports to the host thread, and
// the resume watch that has the devices read again after sleep.

#include <QObject>

#include <functional>
#include <memory>

#include "headsets/event_hub.h"
#include "headsets/headset_channel.h"
#include "headsets/hidraw_backend.h"
#include "headsets/telephony_hid_backend.h"
#include "uikit/channel.h"

namespace quillon::host {

class HeadsetRegistration : public QObject {
 public:
  using PostToHost = headsets::HidrawBackend::PostToHost;
  using MakeBackend = std::function<std::unique_ptr<headsets::TelephonyHidBackend>(PostToHost)>;

  struct Options {
    MakeBackend make_backend;                  // HidrawBackend when empty
    headsets::HeadsetEventHub* hub = nullptr;  // HeadsetEventHub::instance() when null
    // logind's PrepareForSleep(false) on the system bus; nothing happens
    // when there is no system bus.
    bool watch_resume = true;
  };

  // Made on the host thread, after the native end exists; destroyed there,
  // before the end.
  HeadsetRegistration(uikit::NativeEnd& end, Options options);
  ~HeadsetRegistration() override;
  HeadsetRegistration(const HeadsetRegistration&) = delete;
  HeadsetRegistration& operator=(const HeadsetRegistration&) = delete;

  headsets::HeadsetChannel& channel() { return *headset_; }
  // Queues fn to the host thread; callable from any thread.
  void post(std::function<void()> fn);
  // A resume from sleep: the devices are read again.
  void resumed();
  // Whether the resume watch is connected to logind.
  bool watching_resume() const { return resume_watch_ != nullptr; }

 private:
  std::unique_ptr<headsets::TelephonyHidBackend> backend_;
  std::unique_ptr<uikit::NativeChannel> channel_;
  std::unique_ptr<headsets::HeadsetChannel> headset_;
  QObject* resume_watch_ = nullptr;  // a child of this object
};

// The program's registration: the hidraw backend and the process-wide hub.
std::unique_ptr<HeadsetRegistration> register_headset_channel(uikit::NativeEnd& end);

}  // namespace quillon::host
