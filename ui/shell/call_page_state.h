#pragma once

// The state of the shell's call page, until the calls UI brings its own
// screens: it follows its call every poll interval, answers and ends it,
// starts the destination pick, and asks to close once the call is gone.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <string>

#include "ui/calls/native_call_gateway.h"
#include "uikit/channel.h"

namespace quillon::ui {

class CallPageState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name NOTIFY changed)
  Q_PROPERTY(QString number READ number NOTIFY changed)
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(bool ringing READ ringing NOTIFY changed)
  Q_PROPERTY(bool incoming READ incoming CONSTANT)
  Q_PROPERTY(QString destinationLabel READ destination_label NOTIFY changed)

 public:
  CallPageState(NativeCallGateway& calls, uikit::UiChannel& channel, std::string call_id, bool incoming,
                std::chrono::milliseconds poll, QObject* parent = nullptr);

  void set_remote(const QString& name, const QString& number);
  QString name() const { return name_; }
  QString number() const { return number_; }
  // English source text of the phase.
  QString phase() const;
  bool ringing() const { return incoming_ && phase_ == CallPhase::kRinging; }
  bool incoming() const { return incoming_; }
  QString destination_label() const;

  Q_INVOKABLE void answer();
  Q_INVOKABLE void hangUp();
  Q_INVOKABLE void pickDestination() { emit destinationRequested(QString::fromStdString(call_id_)); }
  Q_INVOKABLE void dispose() { timer_.stop(); }

 signals:
  void changed();
  void closeRequested();
  void destinationRequested(const QString& call_id);

 private:
  void poll();

  NativeCallGateway& calls_;
  uikit::UiChannel& channel_;
  std::string call_id_;
  bool incoming_;
  CallPhase phase_;
  QString name_, number_;
  bool polling_ = false;
  bool seen_ = false;
  QTimer timer_;
};

}  // namespace quillon::ui
