#pragma once

// Keeps one notification and one popup per ringing call in step with the
// calls list, and queues the user's choices (answer, video, decline,
// open) for the host thread. Lives on the host thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/alert_platform.h"
#include "host/host_services.h"

namespace quillon::host {

// "&quot;", "&amp;", "&apos;", "&lt;", "&gt;"; bytes below 0x20 other than
// tab and line feed are dropped.
std::string xml_escape(const std::string& text);

struct ToastTexts {
  std::string title;
  std::string second_line;
};
// The title is the caller, else the number; the second line adds the
// number before the call type when it differs from the title.
ToastTexts toast_texts(const IncomingCallAlert& alert, const std::string& separator = " - ");

class IncomingCallToasts {
 public:
  // The queue of choices, shared with every toast and popup callback.
  struct Actions {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> pending;
    std::function<void()> notify;  // posts the toast-action event; empty once the toasts are gone
  };

  struct Platform {
    std::unique_ptr<NotificationService> notifications;
    MakeCallPopup make_popup;  // none: no popups
    std::function<void()> bring_window_to_front;
    // Registers the notification identity; false with an error name.
    std::function<bool(std::string& error)> register_identity;
    std::function<void(const std::string& line)> write_line;
    std::string images_folder;  // "<program folder>/Images"
  };

  IncomingCallToasts(Platform platform, std::function<void()> notify);
  ~IncomingCallToasts();
  IncomingCallToasts(const IncomingCallToasts&) = delete;
  IncomingCallToasts& operator=(const IncomingCallToasts&) = delete;

  void update(const std::vector<IncomingCallAlert>& alerts);
  void clear() { update({}); }

  // Appends a choice and posts the event; nothing once the queue is gone.
  static void queue_action(const std::weak_ptr<Actions>& actions, const std::string& call_id,
                           const std::string& action);
  std::vector<std::pair<std::string, std::string>> take_actions();

  void write_line(const std::string& line) { platform_.write_line(line); }
  const std::string& application_id() const { return application_id_; }
  size_t popup_count() const { return popups_.size(); }

 private:
  void show_toast(const IncomingCallAlert& alert);
  bool send_toast(const IncomingCallAlert& alert, std::string& error);

  Platform platform_;
  std::shared_ptr<Actions> actions_;
  std::set<std::string> ringing_ids_;
  std::map<std::string, uint32_t> shown_;  // call id -> notification id
  std::map<std::string, std::unique_ptr<CallPopup>> popups_;
  std::set<std::string> attempted_;
  std::string application_id_;
};

}  // namespace quillon::host
