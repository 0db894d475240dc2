#pragma once

// What the incoming-call toasts need of the desktop: a notification
// service and the popup windows. Both are used from the host thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillon::host {

struct Notification {
  std::string summary;
  std::string body;
  // (key, label) pairs in the order shown.
  std::vector<std::pair<std::string, std::string>> actions;
  std::string desktop_entry;
  std::string image_path;
  int expire_ms = 0;
  // Straight to the notification list, without a banner: a popup window
  // alerts the user already.
  bool quiet = false;
};

class NotificationService {
 public:
  virtual ~NotificationService() = default;
  // The server's id, or false with the error name of the failure.
  virtual bool notify(const Notification& notification, uint32_t& id, std::string& error) = 0;
  // Hides the notification and removes it; errors are ignored.
  virtual void close(uint32_t id) = 0;
  // A fresh connection to the service, after a lost one.
  virtual void reconnect() = 0;
  // Called on the host thread for every action the server reports.
  std::function<void(uint32_t id, const std::string& action_key)> on_action;
};

// One popup window; lives on the GUI thread, steered from the host thread.
class CallPopup {
 public:
  virtual ~CallPopup() = default;
  virtual bool has_window() const = 0;
  virtual void reposition(int slot) = 0;
};

struct PopupRequest {
  std::string display_name;
  std::string number;
  bool video = false;
  // Called with "answer", "video" or "decline", on any thread.
  std::function<void(const std::string& action)> choice;
};

using MakeCallPopup = std::function<std::unique_ptr<CallPopup>(PopupRequest request)>;

}  // namespace quillon::host
