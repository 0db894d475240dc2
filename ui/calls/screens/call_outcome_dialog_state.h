#pragma once

// The "Call wrap-up" dialog for one queued draft: loads the provider's
// dispositions and saves the chosen one and a note for the call's record.
// Its texts come from the provider's flow and are shown as written.

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/calls/hosted_call_outcomes.h"
#include "ui/platform/hosted_api_client.h"

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"

namespace quillon::ui {

inline constexpr char kOutcomeLoadError[] =
    "Could not load dispositions. Retry or update this call later in the portal Call Log.";
inline constexpr char kOutcomeStaleError[] =
    "This call already has an updated disposition or note. Check it in the portal Call Log.";
inline constexpr char kOutcomeUnconfirmedError[] =
    "Could not confirm that the disposition and notes were saved. Retry or check the portal Call Log.";

// "/call-outcomes/" with the record id as one path component.
std::string outcome_record_path(const std::string& cdr_id);

struct CallOutcomeDialogInputs {
  CallOutcomeDraftPtr draft;
  HostedApiClient* client = nullptr;
  std::function<void()> on_done;   // saved, skipped or switched off
  std::function<void()> on_saved;  // a wrap-up reached the portal
};

class CallOutcomeDialogState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString heading READ heading CONSTANT)
  // The drop-down's rows, "No disposition" (id "") first: id, label; keyed by id.
  Q_PROPERTY(quillon::ui::KeyedListModel* options READ option_model CONSTANT)
  Q_PROPERTY(bool loaded READ loaded NOTIFY flagsChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY flagsChanged)
  Q_PROPERTY(QString error READ error NOTIFY textsChanged)
  Q_PROPERTY(bool saving READ saving NOTIFY flagsChanged)
  Q_PROPERTY(bool stale READ stale NOTIFY flagsChanged)
  Q_PROPERTY(QString outcomeId READ outcomeId NOTIFY textsChanged)
  Q_PROPERTY(QString note READ note NOTIFY textsChanged)
  Q_PROPERTY(bool canSave READ canSave NOTIFY flagsChanged)
  Q_PROPERTY(bool canRetry READ canRetry NOTIFY flagsChanged)
  Q_PROPERTY(bool editable READ editable NOTIFY flagsChanged)

 public:
  struct Option {
    std::string id;
    std::string label;
  };

  explicit CallOutcomeDialogState(CallOutcomeDialogInputs inputs, QObject* parent = nullptr);

  QString heading() const;
  // The offered options: id, label.
  QVariantList options() const;
  KeyedListModel* option_model() { return &option_model_; }
  const std::optional<std::vector<Option>>& loadedOptions() const { return options_; }
  bool loaded() const { return options_.has_value(); }
  bool loading() const { return !options_ && !error_; }
  QString error() const { return error_ ? QString::fromStdString(*error_) : QString(); }
  bool saving() const { return saving_; }
  bool stale() const { return stale_; }
  QString outcomeId() const;
  QString note() const { return QString::fromStdString(inputs_.draft->note); }
  bool canSave() const;
  bool canRetry() const { return error_.has_value() && !options_; }
  bool editable() const { return !saving_ && !stale_; }
  const CallOutcomeDraft& draft() const { return *inputs_.draft; }

  Q_INVOKABLE void load();
  // The empty id is "No disposition".
  Q_INVOKABLE void selectOutcome(const QString& id);
  Q_INVOKABLE void setNote(const QString& note);
  Q_INVOKABLE void save();
  Q_INVOKABLE void skip();
  // The view is gone: late answers change nothing.
  Q_INVOKABLE void dispose() { disposed_ = true; }

 signals:
  void flagsChanged();
  void textsChanged();

 private:
  // Tells the view what changed since the last time.
  void publish();
  bool has_content() const;
  void done();
  void after_failed_save();

  CallOutcomeDialogInputs inputs_;
  std::optional<std::vector<Option>> options_;
  std::optional<std::string> error_;
  bool saving_ = false;
  bool stale_ = false;
  bool disposed_ = false;
  uint64_t load_generation_ = 0;
  KeyedListModel option_model_{QStringLiteral("id"), {"id", "label"}};
  ChangeNotice flags_, texts_;
};

}  // namespace quillon::ui
