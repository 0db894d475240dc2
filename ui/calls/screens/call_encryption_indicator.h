#pragma once

// How a running call's media are protected, as the call header and the call
// cards show it, and the ZRTP code check behind the "Verify ZRTP" button.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <string>

#include "ui/calls/call_session.h"
#include "ui/controls/snack_bar_messenger.h"
#include "uikit/channel.h"

namespace quillon::ui {

bool encryption_indicator_visible(const CallSession& call);

// What the indicator draws: kind "" (nothing), "label" (padlock and label)
// or "zrtp"; for "zrtp" either a button (sas set: text, sas, verified) or the
// status text. tooltip is the accessible label of either. Texts translated.
QVariantMap encryption_indicator(const CallSession& call);

class ZrtpVerificationState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool verifying READ verifying NOTIFY verifyingChanged)
  // The code kept for the open dialog, and whether it offers the reset.
  Q_PROPERTY(QString keptSas READ kept_sas NOTIFY keptChanged)
  Q_PROPERTY(bool canReset READ can_reset NOTIFY keptChanged)

 public:
  ZrtpVerificationState(uikit::UiChannel& channel, SnackBarMessenger* messenger, QObject* parent = nullptr);

  bool verifying() const { return verifying_; }
  QString kept_sas() const { return QString::fromStdString(kept_sas_); }
  bool can_reset() const { return kept_verified_; }

  // Keeps the call as it is now and asks the view for the dialog.
  void compare(const CallSession& call);
  // The dialog's answer: 1 codes match, 0 reset, anything else none.
  Q_INVOKABLE void answer(int verdict);
  Q_INVOKABLE void dispose() { disposed_ = true; }

 signals:
  void verifyingChanged();
  void keptChanged();
  void dialogRequested();

 private:
  uikit::UiChannel& channel_;
  QPointer<SnackBarMessenger> messenger_;
  std::string kept_id_, kept_sas_;
  bool kept_verified_ = false;
  bool open_ = false;
  bool verifying_ = false;
  bool disposed_ = false;
};

}  // namespace quillon::ui
