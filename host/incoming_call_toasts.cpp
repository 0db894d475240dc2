/*
 * Turns the list of ringing calls into popups and desktop notifications, and collects what the
 * user chooses in them. Each update compares the new list with the popups and toasts that exist,
 * drops those whose call has ended and adds what is new. Choices from both go through queue_action
 * into one locked list, and notify tells the owner to fetch them with take_actions. That list is
 * shared, so a popup button pressed late finds it gone or closed and does nothing.
 */
#include "host/incoming_call_toasts.h"

#include <QUrl>

#include "host/permission_setup.h"

namespace quillon::host {

namespace {

constexpr char kPrefix[] = "QV_INCOMING_TOAST ";

// These errors mean that the service or the connection was missing, where connecting again may
// help. Other errors are not retried.
bool reconnect_error(const std::string& name) {
  return name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NoReply" ||
         name == "org.freedesktop.DBus.Error.Disconnected";
}

}  // namespace

std::string xml_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Reading bytes as unsigned matters: the bytes of a UTF-8 letter are 0x80 or more, and as signed
  // values they would be negative and dropped as control characters below. "A & <B>" becomes "A
  // &amp; &lt;B&gt;".
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        if (c < 0x20 && c != '\t' && c != '\n') break;
        out += static_cast<char>(c);
    }
  }
  return out;
}

ToastTexts toast_texts(const IncomingCallAlert& alert, const std::string& separator) {
  ToastTexts t;
  t.title = alert.caller.empty() ? alert.caller_number : alert.caller;
  const std::string type = alert.video ? "Incoming video call" : "Incoming voice call";
  // Compared with the title and not the name, so a caller shown by number does not get the number
  // again in the second line.
  t.second_line = !alert.caller_number.empty() && alert.caller_number != t.title
                      ? alert.caller_number + separator + type
                      : type;
  return t;
}

IncomingCallToasts::IncomingCallToasts(Platform platform, std::function<void()> notify)
    : platform_(std::move(platform)), actions_(std::make_shared<Actions>()) {
  actions_->notify = std::move(notify);
  if (!platform_.write_line) {
    platform_.write_line = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  }
  if (platform_.notifications) {
    platform_.notifications->on_action = [this](uint32_t id, const std::string& key) {
      // Only the actions of a toast still shown count; "default" is a
      // click on its body.
      for (const auto& [call_id, shown_id] : shown_) {
        if (shown_id != id) continue;
        const std::string action = key == "default" ? "open" : key;
        if (action == "answer" || action == "video" || action == "decline" || action == "open") {
          queue_action(actions_, call_id, action);
        }
        return;
      }
    };
  }
}

IncomingCallToasts::~IncomingCallToasts() {
  clear();
  // The handler captures this, and the notifications object may live on, so the handler is
  // removed.
  if (platform_.notifications) platform_.notifications->on_action = nullptr;
  std::lock_guard lock(actions_->mutex);
  // Cleared under the lock that queue_action holds while it calls notify, so no call is under way
  // once this is done and none follows.
  actions_->notify = nullptr;
}

void IncomingCallToasts::queue_action(const std::weak_ptr<Actions>& weak, const std::string& call_id,
                                      const std::string& action) {
  const std::shared_ptr<Actions> actions = weak.lock();
  if (!actions) return;
  std::lock_guard lock(actions->mutex);
  if (!actions->notify) return;
  // Stored before notify is called, so whoever is woken finds the action in the list.
  actions->pending.emplace_back(call_id, action);
  actions->notify();
}

std::vector<std::pair<std::string, std::string>> IncomingCallToasts::take_actions() {
  std::lock_guard lock(actions_->mutex);
  return std::exchange(actions_->pending, {});
}

void IncomingCallToasts::update(const std::vector<IncomingCallAlert>& alerts) {
  std::set<std::string> ids;
  for (const auto& a : alerts) ids.insert(a.call_id);
  bool new_call = false;
  for (const auto& id : ids) {
    if (!ringing_ids_.count(id)) new_call = true;
  }
  ringing_ids_ = ids;
  if (new_call && platform_.bring_window_to_front) platform_.bring_window_to_front();

  // Ended calls go before the slots are handed out, so the remaining popups close the gaps.
  std::erase_if(popups_, [&](const auto& entry) { return !ids.count(entry.first); });
  if (platform_.make_popup) {
    for (const auto& a : alerts) {
      if (popups_.count(a.call_id)) continue;
      std::weak_ptr<Actions> weak = actions_;
      const std::string call_id = a.call_id;
      PopupRequest request;
      request.display_name = a.caller.empty() ? a.caller_number : a.caller;
      request.number = a.caller_number;
      request.video = a.video;
      // Holds the call id and a weak pointer rather than this, because the button is pressed on
      // another thread and perhaps after this object is gone.
      request.choice = [weak, call_id](const std::string& action) { queue_action(weak, call_id, action); };
      auto popup = platform_.make_popup(std::move(request));
      // Without a popup nothing is stored, so the next update tries to make one again.
      if (popup && popup->has_window()) popups_.emplace(a.call_id, std::move(popup));
    }
  }
  int slot = 0;
  for (auto& [id, popup] : popups_) popup->reposition(slot++);

  // Forgetting ended calls lets an id that rings again have a new toast.
  std::erase_if(attempted_, [&](const std::string& id) { return !ids.count(id); });

  if (application_id_.empty() && !alerts.empty()) {
    std::string error;
    if (platform_.register_identity && !platform_.register_identity(error)) {
      // Tried again at the next update.
      platform_.write_line(std::string(kPrefix) + "error=" + error);
      return;
    }
    application_id_ = kNotificationIdentity;
  }
  for (auto it = shown_.begin(); it != shown_.end();) {
    if (ids.count(it->first)) {
      ++it;
      continue;
    }
    const uint32_t id = it->second;
    // Removed from shown_ before closing, so an action that still arrives for this toast matches
    // nothing and is ignored.
    it = shown_.erase(it);
    if (platform_.notifications) platform_.notifications->close(id);
  }
  for (const auto& a : alerts) {
    if (shown_.count(a.call_id) || attempted_.count(a.call_id)) continue;
    // Marked before sending, so a toast that fails is not tried again at every update while the
    // call rings.
    attempted_.insert(a.call_id);
    show_toast(a);
  }
}

// Tries at most twice, and a second time just after a connection error. The error is cleared in
// between so that the last line reports the second attempt.
void IncomingCallToasts::show_toast(const IncomingCallAlert& alert) {
  std::string error;
  if (send_toast(alert, error)) return;
  if (reconnect_error(error)) {
    platform_.write_line(std::string(kPrefix) + "reconnect=" + error);
    if (platform_.notifications) platform_.notifications->reconnect();
    error.clear();
    if (send_toast(alert, error)) return;
  }
  platform_.write_line(std::string(kPrefix) + "send_failed=" + error);
}

bool IncomingCallToasts::send_toast(const IncomingCallAlert& alert, std::string& error) {
  if (!platform_.notifications) {
    error = "org.freedesktop.DBus.Error.ServiceUnknown";
    return false;
  }
  const ToastTexts texts = toast_texts(alert);
  Notification n;
  n.summary = texts.title;
  // Notification bodies may contain markup, so a "<" from the caller's data must be escaped; the
  // summary is plain text and is passed as it is.
  n.body = xml_escape(texts.second_line);
  n.actions.emplace_back("answer", "Answer");
  if (alert.video) n.actions.emplace_back("video", "Video");
  n.actions.emplace_back("decline", "Decline");
  n.actions.emplace_back("default", "Open");
  n.desktop_entry = application_id_;
  if (!platform_.images_folder.empty()) {
    n.image_path = QUrl::fromLocalFile(QString::fromStdString(platform_.images_folder + "/logo.png"))
                       .toString(QUrl::FullyEncoded)
                       .toStdString();
  }
  n.expire_ms = 300000;
  // The popup already announces the call, so its toast is marked quiet; without a popup it is not.
  n.quiet = popups_.count(alert.call_id) > 0;
  uint32_t id = 0;
  if (!platform_.notifications->notify(n, id, error)) return false;
  shown_[alert.call_id] = id;
  platform_.write_line(std::string(kPrefix) + "shown");
  return true;
}

}  // namespace quillon::host
