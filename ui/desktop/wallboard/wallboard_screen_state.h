#pragma once

// The supervisor wallboard's one page: polls the portal's supervisor
// snapshot every 3 s and on realtime changes, ticks every second so that
// elapsed times run, and carries out the supervisor actions of its menus.
// The view shows the lists made here and the dialogs this state asks for.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/controls/call_contact_resolver.h"
#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/controls/snack_bar_messenger.h"
#include "ui/desktop/wallboard/call_quality_dialog.h"
#include "ui/platform/contacts_services.h"
#include "ui/platform/hosted_wallboard_repository.h"

namespace quillon::ui {

inline constexpr char kWallboardUnavailable[] = "Wallboard unavailable. Check your connection and supervisor access.";
inline constexpr char kSupervisorActionAccepted[] = "Supervisor action accepted.";
inline constexpr char kSupervisorActionRefused[] = "Supervisor action failed. Refresh the wallboard and try again.";

// Why a parked call may not go to `destination`; empty when it may.
std::string wallboardRetrieveError(const nlohmann::json& parked, const std::string& destination);
// Seconds as minutes and two-digit seconds, held between 0 and 999999 s.
std::string wallboardElapsedText(int64_t seconds);
// The agent grid for a width: columns and card width.
std::pair<int, double> wallboardGridColumns(double width);
// The directory member (else the signed-in member) whose extension or
// extension id is the key.
void resolveWallboardAgent(NativeHostedDirectoryRepository& directory, const QString& key,
                           std::function<void(std::optional<CallContact>)> done);

struct WallboardTimings {
  std::chrono::milliseconds tick{1000};
  std::chrono::milliseconds target_release{250};
};

struct WallboardInputs {
  WallboardRepository* repository = nullptr;
  std::string own_extension;
  std::function<void()> close;
  SnackBarMessenger* messenger = nullptr;
  // Unix seconds; the system clock when unset.
  std::function<int64_t()> now;
  WallboardTimings timings;
  // Tests tick by hand.
  bool run_timer = true;
};

struct WallboardMenuItem {
  WallboardMenuItem() = default;
  WallboardMenuItem(std::string v, std::string l, bool e = true, std::string n = {})
      : value(std::move(v)), label(std::move(l)), enabled(e), note(std::move(n)) {}
  std::string value;
  std::string label;
  bool enabled = true;
  std::string note;  // shown under a disabled item
};

class WallboardScreenState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the wallboard application for its screen.")
  Q_PROPERTY(QString body READ body NOTIFY flagsChanged)
  Q_PROPERTY(QString errorText READ error_text NOTIFY textsChanged)
  Q_PROPERTY(bool hasSnapshot READ has_snapshot NOTIFY flagsChanged)
  Q_PROPERTY(QString summary READ summary NOTIFY textsChanged)
  // The panels' rows, each keyed by what it is about: a queue by its name,
  // an agent by extension, a call by its call id, a parked call by its slot.
  // The calls' and parked calls' times run with every tick.
  Q_PROPERTY(quillon::ui::KeyedListModel* queues READ queue_model CONSTANT)
  Q_PROPERTY(quillon::ui::KeyedListModel* agents READ agent_model CONSTANT)
  Q_PROPERTY(quillon::ui::KeyedListModel* calls READ call_model CONSTANT)
  Q_PROPERTY(quillon::ui::KeyedListModel* parked READ parked_model CONSTANT)
  // The participants dialog's rows, keyed by `key`: id, name, detail, items.
  Q_PROPERTY(quillon::ui::KeyedListModel* participants READ participant_model CONSTANT)
  // Moves on with each new snapshot: the agent grid measures itself again.
  Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
  Q_PROPERTY(bool menuOpen READ menu_open NOTIFY menuOpenChanged)

 public:
  explicit WallboardScreenState(WallboardInputs inputs, QObject* parent = nullptr);
  ~WallboardScreenState() override;

  void initState();
  void dispose();

  // "panels", "loading" or "error".
  QString body() const;
  QString error_text() const { return QString::fromStdString(error_text_.value_or("")); }
  bool has_snapshot() const { return snapshot_.has_value(); }
  QString summary() const;
  QVariantList queues() const { return queue_model_.rows(); }
  QVariantList agents() const { return agent_model_.rows(); }
  QVariantList calls() const { return call_model_.rows(); }
  QVariantList parked() const { return parked_model_.rows(); }
  KeyedListModel* queue_model() { return &queue_model_; }
  KeyedListModel* agent_model() { return &agent_model_; }
  KeyedListModel* call_model() { return &call_model_; }
  KeyedListModel* parked_model() { return &parked_model_; }
  KeyedListModel* participant_model() { return &participant_model_; }
  int revision() const { return revision_; }
  bool loading() const { return loading_; }
  bool acting() const { return acting_; }
  bool menu_open() const { return menu_open_; }
  int tick_count() const { return tick_count_; }

  Q_INVOKABLE void refresh();
  Q_INVOKABLE void close();
  void tick();
  void tableChanged(const QString& table);

  // Menus: the view shows the items at the pointer and answers with the
  // chosen value, or "" when dismissed. A row is named by its key (see the
  // lists); one that has gone from the snapshot opens nothing.
  Q_INVOKABLE void showCallMenu(const QString& key, qreal x, qreal y);
  Q_INVOKABLE void showParkedMenu(const QString& key, qreal x, qreal y);
  Q_INVOKABLE void menuClosed(const QString& value);
  // Dialog answers.
  Q_INVOKABLE void confirmAnswered(bool yes);
  // Selects a destination: the error to show in the field, or "" once the
  // dialog may close (an empty text does nothing and answers "").
  Q_INVOKABLE QString targetSelect(const QString& text);
  Q_INVOKABLE void targetCancelled();
  Q_INVOKABLE void participantChosen(const QString& value, const QString& participantId);
  Q_INVOKABLE void qualityClosed();
  // {columns, cardWidth, nameHeight, statusHeight} of the agent grid.
  Q_INVOKABLE QVariantMap gridLayout(qreal width);

  // The rules, for the view and the tests.
  std::string name(const nlohmann::json& value) const;
  std::vector<WallboardMenuItem> callMenuItems(const nlohmann::json& row) const;
  std::vector<WallboardMenuItem> parkedMenuItems(const nlohmann::json& row) const;
  std::vector<WallboardMenuItem> participantItems(const nlohmann::json& participant) const;
  int64_t elapsed(const nlohmann::json& row, const char* member) const;
  const std::optional<nlohmann::json>& snapshot() const { return snapshot_; }
  // Carries out one action (an action name or "retrieve_to" /
  // "retrieve_conference") about a row.
  void act(const std::string& value, const nlohmann::json& row, const std::optional<std::string>& participant = {},
           const std::optional<std::string>& sub = {});
  // The quality dialog while one shows.
  CallQualityDialog* quality() const { return quality_.get(); }
  // How many distinct lines the grid has measured.
  size_t measurements() const { return measured_.size(); }

 signals:
  void flagsChanged();
  void textsChanged();
  void revisionChanged();
  void menuOpenChanged();
  void menuRequested(const QVariantList& items, qreal x, qreal y);
  void confirmRequested(const QString& title, const QString& message);
  // agents: [{extension, name}]; parked: the retrieve field checks the party.
  void targetRequested(const QVariantList& agents);
  void targetClosed();
  // A destination the retrieve check refused: the field's error.
  void targetRejected(const QString& error);
  // The participants dialog opens over `participants`.
  void participantsRequested();
  void qualityRequested(quillon::ui::CallQualityDialog* dialog);

 private:
  void rebuild();
  void rebuildTimes();
  void finishAct(QPointer<WallboardScreenState> guard, std::optional<std::string> snack);
  void send(const std::string& value, nlohmann::json row, std::optional<std::string> participant,
            std::optional<std::string> sub, std::optional<std::string> destination);
  QVariantMap callEntry(const nlohmann::json& row) const;
  // Tells the view of the header's texts and flags that changed.
  void publish();
  std::map<std::string, nlohmann::json> monitors() const;
  double measure(const std::string& text, double width, bool title);

  WallboardInputs in_;
  std::optional<nlohmann::json> snapshot_;
  QTimer timer_;
  bool loading_ = false;
  bool acting_ = false;
  bool menu_open_ = false;
  std::optional<std::string> error_text_;
  int tick_count_ = 0;
  int revision_ = 0;
  bool disposed_ = false;
  KeyedListModel queue_model_{QStringLiteral("name"), {"name", "waiting", "longest", "agents", "totals"}};
  KeyedListModel agent_model_{QStringLiteral("extension"),
                              {"extension", "nameLine", "statusLine", "avatarName", "icon", "dotColor"}};
  KeyedListModel call_model_{
      QStringLiteral("key"),
      {"key", "conference", "title", "subtitle", "state", "stateColor", "monitor", "monitorColor"}};
  KeyedListModel parked_model_{QStringLiteral("key"), {"key", "title", "subtitle"}};
  KeyedListModel participant_model_{QStringLiteral("key"), {"key", "id", "name", "detail", "items"}};
  ChangeNotice flags_, texts_;
  // The open menu's row and kind.
  nlohmann::json menu_row_;
  bool menu_parked_ = false;
  nlohmann::json participants_row_;
  std::function<void(bool)> pending_confirm_;
  std::function<void(std::optional<std::string>)> pending_target_;
  std::optional<nlohmann::json> target_parked_;
  std::function<void()> pending_quality_;
  std::unique_ptr<CallQualityDialog> quality_;
  // Line heights by text and width, so a large grid is measured once.
  std::map<std::pair<std::string, int64_t>, double> measured_;
};

}  // namespace quillon::ui
