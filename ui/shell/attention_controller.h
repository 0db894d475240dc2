#pragma once

// The counts that tell the user something waits: unread messages, missed
// calls, voicemail and XMPP invitations not yet shown. Without an active
// hosted profile they come from the native messaging summary and the XMPP
// snapshot; with one from the hosted portal, fetched at most every 15 s
// unless forced or announced by the realtime feed.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/messaging/sip_simple_service.h"
#include "ui/platform/snapshot_repository.h"
#include "ui/shell/shell_services.h"
#include "ui/xmpp/xmpp_service.h"
#include "uikit/channel.h"

namespace quillon::ui {

class AttentionController : public QObject {
  Q_OBJECT
  Q_PROPERTY(int unreadCount READ unread_count NOTIFY changed)
  Q_PROPERTY(int missedCount READ missed_count NOTIFY changed)
  Q_PROPERTY(int voicemailCount READ voicemail_count NOTIFY changed)
  Q_PROPERTY(bool voicemailWaiting READ voicemail_waiting NOTIFY changed)

 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  struct Options {
    std::chrono::milliseconds refresh{2000};
    std::chrono::seconds hosted_interval{15};
    Clock now = [] { return std::chrono::steady_clock::now(); };
  };

  AttentionController(uikit::UiChannel& channel, NativeUiSnapshotRepository& snapshots, const ShellServices& services,
                      Options options, QObject* parent = nullptr);
  AttentionController(uikit::UiChannel& channel, NativeUiSnapshotRepository& snapshots, const ShellServices& services,
                      QObject* parent = nullptr)
      : AttentionController(channel, snapshots, services, Options{}, parent) {}
  ~AttentionController() override;

  void start();
  // done runs when the refresh ends, applied or not (also when skipped).
  void refresh(bool force_hosted = false, std::function<void()> done = {});
  void seeMissedCalls(int64_t row_id, std::function<void(Status)> done);
  void dispose();
  // One name of the realtime feed.
  void realtimeChanged(const std::string& table);

  int unread_count() const { return static_cast<int>(unread_count_); }
  int missed_count() const { return static_cast<int>(missed_count_); }
  int voicemail_count() const { return static_cast<int>(voicemail_count_); }
  bool voicemail_waiting() const { return voicemail_waiting_; }
  bool foreground() const { return foreground_; }
  void set_foreground(bool foreground) { foreground_ = foreground; }
  const std::vector<XmppInvitation>& pending_invitations() const { return pending_invitations_; }
  bool refreshing() const { return refreshing_; }

 signals:
  // A pass brought counts or invitations other than those shown.
  void changed();
  // A pass was applied, changed or not.
  void refreshed();

 private:
  struct Pass;
  void hosted_step(std::shared_ptr<Pass> pass);
  void native_step(std::shared_ptr<Pass> pass);
  void registration_step(std::shared_ptr<Pass> pass);
  void apply_step(std::shared_ptr<Pass> pass);
  void finish(std::shared_ptr<Pass> pass);

  uikit::UiChannel& channel_;
  NativeUiSnapshotRepository& snapshots_;
  ShellServices services_;
  Options options_;
  SipSimpleService sip_simple_;
  XmppService xmpp_;
  int64_t unread_count_ = 0, missed_count_ = 0, voicemail_count_ = 0;
  bool voicemail_waiting_ = false;
  bool foreground_ = true;
  std::vector<XmppInvitation> pending_invitations_;
  bool refreshing_ = false;
  bool disposed_ = false;
  std::optional<std::chrono::steady_clock::time_point> last_hosted_fetch_;
  int64_t hosted_unread_ = 0, hosted_voicemail_unread_ = 0;
  std::optional<std::string> account_key_;
  QTimer timer_;
};

// A JSON number as an integer, fractions cut; 0 for anything else.
int64_t json_int(const nlohmann::json& value);

}  // namespace quillon::ui
