#pragma once

// The advanced SIP settings page's state: the account's video settings, read
// only, and the way to its auto-answer rules. Save writes nothing.

#include <QObject>
#include <QString>

#include <cstdint>

#include "ui/platform/snapshot_repository.h"
#include "ui/settings/pages/sip_account_details_state.h"

namespace quillon::ui {

class AdvancedSipState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool videoAllowed READ video_allowed NOTIFY changed)
  Q_PROPERTY(bool videoEnabled READ video_enabled NOTIFY changed)

 public:
  AdvancedSipState(NativeUiSnapshotRepository& repository, int64_t account_id, PagePusher push,
                   QObject* parent = nullptr);

  bool loading() const { return loading_; }
  QString error() const { return error_; }
  bool video_allowed() const { return video_allowed_; }
  bool video_enabled() const { return video_enabled_; }

  Q_INVOKABLE void start();
  Q_INVOKABLE void retry() { load(); }
  // Closes with true; nothing here is editable.
  Q_INVOKABLE void save();
  Q_INVOKABLE void openAutoAnswer();
  Q_INVOKABLE void dispose() { disposed_ = true; }

 signals:
  void changed();
  void closeRequested(const QVariant& result);

 private:
  void load();
  void failed();

  NativeUiSnapshotRepository& repository_;
  int64_t account_id_;
  PagePusher push_;
  bool loading_ = true;
  bool started_ = false;
  bool disposed_ = false;
  bool video_allowed_ = false;
  bool video_enabled_ = false;
  QString error_;
  int generation_ = 0;
};

}  // namespace quillon::ui
