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
#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/controls/snack_bar_messenger.h"
#include "ui/desktop/desktop_list_context_menu_state.h"
#include "ui/dialer/dialer_screen_state.h"
#include "ui/domain/recents_grouping.h"
#include "ui/platform/app_lifecycle.h"
#include "ui/platform/hosted_call_history_repository.h"
#include "ui/platform/snapshot_repository.h"
#include "ui/recents/recording_player_state.h"

namespace quillon::ui {

class RecentDetailState;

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
  Q_PROPERTY(QString searchText READ search_text NOTIFY textsChanged)
  Q_PROPERTY(QString filter READ filter NOTIFY textsChanged)
  Q_PROPERTY(bool deleteAllRunning READ delete_all_running NOTIFY flagsChanged)
  // "loading", "error", "empty" or "rows".
  Q_PROPERTY(QString listState READ list_state NOTIFY flagsChanged)
  Q_PROPERTY(bool merged READ merged NOTIFY flagsChanged)
  Q_PROPERTY(QString emptyText READ empty_text NOTIFY textsChanged)
  // Keyed by `itemKey`: a local row by its id, a merged row by its contact.
  Q_PROPERTY(quillon::ui::KeyedListModel* rows READ row_model CONSTANT)
  Q_PROPERTY(bool selecting READ selecting NOTIFY flagsChanged)
  Q_PROPERTY(QString destinationIcon READ destination_icon NOTIFY textsChanged)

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
  KeyedListModel* row_model() { return &row_model_; }
  bool selecting() const { return call_destination_ && call_destination_->value().has_value(); }
  QString destination_icon() const;

  // The rows the list shows, in order.
  const std::vector<RecentSummary>& shown_rows() const { return shown_; }

  Q_INVOKABLE void setSearchText(const QString& text);
  Q_INVOKABLE void setFilter(const QString& filter);
  Q_INVOKABLE void refreshHistory();
  Q_INVOKABLE void refreshLocal();
  Q_INVOKABLE void deleteAllRecents();
  // The row of that `itemKey`, wherever it is now; a row that is gone does nothing.
  Q_INVOKABLE void tapKey(const QString& key);
  // The swipe of a merged row.
  Q_INVOKABLE void swipeDelete(const QString& key);
  Q_INVOKABLE void showAllRecents();
  // The row's context menu state, owned by the view; its actions find the
  // row by key when they run.
  Q_INVOKABLE quillon::ui::DesktopListContextMenuState* makeRowMenu(const QString& key);
  Q_INVOKABLE void dispose();

  // The row's context-menu actions.
  DesktopListActions recent_actions(const RecentSummary& row);
  // The key a row of the current list is known by.
  std::string row_key(const RecentSummary& row) const;
  // The row of the current list (filtered or not) with that key.
  std::optional<RecentSummary> row_with_key(const std::string& key) const;
  // Deletes the row of that key as it is now; a row that went meanwhile
  // fails, so that nothing else is deleted in its place.
  void delete_key(const std::string& key, std::function<void(Status)> done);
  void call(const RecentSummary& row, bool video, std::function<void()> done = {});
  // Deletes one row on every side it exists.
  void delete_row(const RecentSummary& row, std::function<void(Status)> done);
  void realtime_change(const QString& table);
  // The shell's inputs changed (a new hosted repository moves the listener).
  void set_hosted(HostedCallHistoryRepository* hosted);

 signals:
  void textsChanged();
  void flagsChanged();

 private:
  bool alive() const { return !disposed_; }
  bool route_current() const { return !inputs_.route_current || inputs_.route_current(); }
  void loadLocal();
  void loadHosted();
  void rebuild();
  // Tells the view what changed since the last time.
  void publish();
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
  KeyedListModel row_model_{QStringLiteral("itemKey"),
                            {"itemKey", "id", "key", "title", "displayName", "name", "number", "numberLabel",
                             "subtitle", "compactSubtitle", "avatarUrl", "type", "typeIcon", "typeLabel", "missed",
                             "connected", "duration", "dateLabel", "hasRecording"}};
  ChangeNotice texts_, flags_;
  // The detail page open from this list, kept up to date by its key.
  QPointer<RecentDetailState> detail_;
  std::string detail_key_;
};

}  // namespace quillon::ui
