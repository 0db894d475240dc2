#pragma once

// The call history list: the Recents tab (full) and the panel beside the
// dial pad (compact). Local calls from the history snapshot, merged with the
// hosted extension's call history when the portal answers.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "ui/calls/call_session.h"
#include "ui/calls/native_call_gateway.h"
#include "ui/controls/snack_bar_messenger.h"
#include "ui/desktop/desktop_list_context_menu_state.h"
#include "ui/dialer/dialer_screen_state.h"
#include "ui/domain/recents_grouping.h"
#include "ui/platform/app_lifecycle.h"
#include "ui/platform/hosted_call_history_repository.h"
#include "ui/platform/snapshot_repository.h"
#include "ui/recents/recording_player_state.h"

namespace quillon::ui {

struct RecentsInputs {
  NativeUiSnapshotRepository* snapshots = nullptr;
  NativeCallGateway* gateway = nullptr;
  HostedCallHistoryRepository* hosted = nullptr;  // none: local calls only
  AppLifecycleSource* lifecycle = nullptr;
  SnackBarMessenger* messenger = nullptr;
  // Whether the screen's page is the current one (none: always).
  std::function<bool()> route_current;
  // Full mode.
  std::function<void(int64_t)> on_history_shown;
  bool switch_account = true;
  ObservableCall* call_destination = nullptr;
  std::function<void(const std::string&, std::function<void(Status)>)> on_call_destination;
  // Pushes the call page of a call just dialled.
  std::function<void(const CallSession&, std::function<void(Status)>)> present_call;
  std::function<void(const AppError&, const std::string& title)> show_call_error;
  // Pushes a row's detail page (its state given); done with the page's result.
  std::function<void(QObject* detail, std::function<void(bool)>)> push_detail;
  std::function<void(const std::string& title, const std::string& message, std::function<void(bool)>)> confirm_deletion;
  std::function<bool()> video_enabled;
  // Compact mode: its presence selects it.
  std::function<void(const std::string&)> on_pick_number;
  std::function<void()> on_show_all;
  std::chrono::milliseconds reload_interval{3000};
  // What the detail's recording players are made with.
  RecordingPlayerInputs player;
};

// The label of a SIP address or number: no scheme, "%23" as "#", the user part.
std::string sip_message_label(const std::string& text);
// The icon and English text of a call type (0 outgoing, 1 incoming, 2 missed).
const char* call_type_icon(int64_t type);
const char* call_type_text(int64_t type);

class RecentsScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool compact READ compact CONSTANT)
  Q_PROPERTY(bool showAll READ show_all CONSTANT)
  Q_PROPERTY(QString searchText READ search_text NOTIFY changed)
  Q_PROPERTY(QString filter READ filter NOTIFY changed)
  Q_PROPERTY(bool deleteAllRunning READ delete_all_running NOTIFY changed)
  // "loading", "error", "empty" or "rows".
  Q_PROPERTY(QString listState READ list_state NOTIFY changed)
  Q_PROPERTY(bool merged READ merged NOTIFY changed)
  Q_PROPERTY(QString emptyText READ empty_text NOTIFY changed)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(bool selecting READ selecting NOTIFY changed)
  Q_PROPERTY(QString destinationIcon READ destination_icon NOTIFY changed)

 public:
  explicit RecentsScreenState(RecentsInputs inputs, QObject* parent = nullptr);
  ~RecentsScreenState() override;

  bool compact() const { return static_cast<bool>(inputs_.on_pick_number); }
  bool show_all() const { return static_cast<bool>(inputs_.on_show_all); }
  QString search_text() const { return search_; }
  QString filter() const { return filter_; }
  bool delete_all_running() const { return deleting_all_; }
  QString list_state() const;
  bool merged() const { return merged_.has_value(); }
  QString empty_text() const;
  QVariantList rows() const;
  bool selecting() const { return call_destination_ && call_destination_->value().has_value(); }
  QString destination_icon() const;

  // The rows the list shows, in order.
  const std::vector<RecentSummary>& shown_rows() const { return shown_; }

  Q_INVOKABLE void setSearchText(const QString& text);
  Q_INVOKABLE void setFilter(const QString& filter);
  Q_INVOKABLE void refreshHistory();
  Q_INVOKABLE void refreshLocal();
  Q_INVOKABLE void deleteAllRecents();
  // A tap on row `index` of `rows`.
  Q_INVOKABLE void tapRow(int index);
  // The swipe of a merged row.
  Q_INVOKABLE void swipeDelete(int index);
  Q_INVOKABLE void showAllRecents();
  // The row's context menu state, owned by the view.
  Q_INVOKABLE QObject* makeRowMenu(int index);
  Q_INVOKABLE void dispose();

  // The row's context-menu actions.
  DesktopListActions recent_actions(const RecentSummary& row);
  void call(const RecentSummary& row, bool video, std::function<void()> done = {});
  // Deletes one row on every side it exists.
  void delete_row(const RecentSummary& row, std::function<void(Status)> done);
  void realtime_change(const QString& table);
  // The shell's inputs changed (a new hosted repository moves the listener).
  void set_hosted(HostedCallHistoryRepository* hosted);

 signals:
  void changed();

 private:
  bool alive() const { return !disposed_; }
  bool route_current() const { return !inputs_.route_current || inputs_.route_current(); }
  void loadLocal();
  void loadHosted();
  void rebuild();
  void trace();
  void tick();
  bool matches(const RecentSummary& row) const;
  QVariantMap row_map(const RecentSummary& row, int index) const;
  void delete_merged(const RecentSummary& row, std::function<void(Status)> done);
  void delete_local_ids(std::shared_ptr<std::vector<int64_t>> ids, size_t next, std::function<void(Status)> done);
  void finish_delete_all(bool confirmed);
  void show_snack(const std::string& english);
  QObject* make_detail(const RecentSummary& row);

  RecentsInputs inputs_;
  QString search_;
  QString filter_ = QStringLiteral("all");
  bool deleting_all_ = false;
  bool disposed_ = false;
  // The local load: the last completed snapshot, or its failure.
  std::optional<UiSnapshot> local_;
  bool local_failed_ = false;
  int local_generation_ = 0;
  // The hosted load: pending, or done with rows (merged) or nothing.
  bool hosted_pending_ = false;
  std::optional<HostedCallHistory> hosted_;
  int hosted_generation_ = 0;
  std::optional<MergedCallHistory> merged_;
  std::vector<RecentSummary> shown_;
  std::string traced_;
  QPointer<ObservableCall> call_destination_;
  QPointer<HostedCallHistoryRepository> hosted_repo_;
  QTimer timer_;
};

}  // namespace quillon::ui
