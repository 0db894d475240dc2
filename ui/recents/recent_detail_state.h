#pragma once

// One recents row's page: the contact, call-back actions, every call of the
// row with its direction, time, duration, review and recordings, and Delete.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>

#include "ui/controls/keyed_list_model.h"
#include "ui/controls/snack_bar_messenger.h"
#include "ui/dialer/dialer_screen_state.h"
#include "ui/domain/ui_snapshot.h"
#include "ui/platform/app_error.h"
#include "ui/recents/recording_player_state.h"

namespace quillon::ui {

struct RecentDetailInputs {
  RecentSummary row;
  std::function<void(std::function<void(Status)>)> on_delete;
  std::function<void(bool video)> on_call;
  ObservableCall* call_destination = nullptr;
  SnackBarMessenger* messenger = nullptr;
  RecordingPlayerInputs player;
};

class RecentDetailState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString displayName READ display_name NOTIFY rowChanged)
  // Empty when it reads as the display name.
  Q_PROPERTY(QString numberLabel READ number_label NOTIFY rowChanged)
  Q_PROPERTY(QString lineText READ line_text NOTIFY rowChanged)
  Q_PROPERTY(QString name READ name NOTIFY rowChanged)
  Q_PROPERTY(QString number READ number NOTIFY rowChanged)
  Q_PROPERTY(QString avatarUrl READ avatar_url NOTIFY rowChanged)
  Q_PROPERTY(bool selecting READ selecting NOTIFY changed)
  Q_PROPERTY(QString callActionLabel READ call_action_label NOTIFY changed)
  Q_PROPERTY(QString callActionIcon READ call_action_icon NOTIFY changed)
  Q_PROPERTY(QString historyTitle READ history_title NOTIFY rowChanged)
  // Keyed by the call's start and direction: an open leg stays open while
  // calls are added to the row.
  Q_PROPERTY(quillon::ui::KeyedListModel* legs READ leg_model CONSTANT)
  Q_PROPERTY(bool deleting READ deleting NOTIFY changed)

 public:
  explicit RecentDetailState(RecentDetailInputs inputs, QObject* parent = nullptr);

  QString display_name() const;
  QString number_label() const;
  QString line_text() const;
  QString name() const { return QString::fromStdString(inputs_.row.name); }
  QString number() const { return QString::fromStdString(inputs_.row.number); }
  QString avatar_url() const { return QString::fromStdString(inputs_.row.avatar_url); }
  bool selecting() const { return destination_ && destination_->value().has_value(); }
  QString call_action_label() const;
  QString call_action_icon() const;
  QString history_title() const;
  QVariantList legs() const;
  KeyedListModel* leg_model() { return &leg_model_; }
  bool deleting() const { return deleting_; }
  // The legs shown: the row's, or one made from the row.
  std::vector<CallLeg> shown_legs() const;

  // The row as the list has it now (a call made from the page adds to it).
  void set_row(const RecentSummary& row);

  Q_INVOKABLE void callBack(bool video);
  Q_INVOKABLE void deleteRow();
  // The state of one recording's player, owned by the view.
  Q_INVOKABLE quillon::ui::RecordingPlayerState* makePlayer(const QString& path, const QString& label);
  // The page is gone: answers arriving later do nothing.
  Q_INVOKABLE void dispose() { disposed_ = true; }

 signals:
  void changed();
  void rowChanged();
  // Close the page with this result.
  void closeRequested(bool result);

 private:
  RecentDetailInputs inputs_;
  QPointer<ObservableCall> destination_;
  bool deleting_ = false;
  bool disposed_ = false;
  KeyedListModel leg_model_{QStringLiteral("key"),
                            {"key", "type", "icon", "title", "date", "duration", "hasRecording", "disposition", "notes",
                             "recordings"}};
};

// The date and time of a call, or empty without one.
std::string leg_date(const std::optional<DateTime>& date);

}  // namespace quillon::ui
