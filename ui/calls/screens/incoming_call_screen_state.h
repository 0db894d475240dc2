#pragma once

// The page of one ringing incoming call: answer (with video when offered),
// forward, decline. It follows the call every poll, closes when the call is
// gone, and once the call is answered (here or elsewhere) hands it to the
// active call screen in its place. Embedded in the active call screen for a
// waiting second call it does not poll: that screen feeds it the call.

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "ui/calls/call_session.h"
#include "ui/calls/native_call_gateway.h"
#include "ui/controls/snack_bar_messenger.h"
#include "ui/platform/app_error.h"

#include "ui/controls/change_notice.h"

Q_MOC_INCLUDE("ui/calls/screens/active_call_screen_state.h")

namespace quillon::ui {

class ActiveCallScreenState;

struct IncomingCallInputs {
  NativeCallGateway* gateway = nullptr;
  SnackBarMessenger* messenger = nullptr;
  std::function<void(const AppError&, const std::string& title, std::function<void()> done)> show_call_error;
  // The shell's destination pick; the shell then forwards the call.
  std::function<void(const CallSession&)> on_select_destination;
  std::chrono::milliseconds poll{250};
  bool embedded = false;
  // The active call screen's state for the answered call (answeredCall),
  // started; without it one is made from these inputs.
  std::function<ActiveCallScreenState*(const QVariantMap& call)> make_answered_screen;
};

class IncomingCallScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name NOTIFY textsChanged)
  Q_PROPERTY(QString number READ number NOTIFY textsChanged)
  // The caller as the call list gives it, for the caller lookup.
  Q_PROPERTY(QString partyNumber READ party_number NOTIFY textsChanged)
  Q_PROPERTY(QString partyName READ party_name NOTIFY textsChanged)
  Q_PROPERTY(QString statusText READ status_text CONSTANT)
  // "Line: " and the line the call came in on, or empty.
  Q_PROPERTY(QString lineText READ line_text NOTIFY textsChanged)
  Q_PROPERTY(bool videoAnswer READ video_answer NOTIFY flagsChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY flagsChanged)
  Q_PROPERTY(bool answered READ answered NOTIFY answeredChanged)
  // The answered call in the form the active call screen is pushed with.
  Q_PROPERTY(QVariantMap answeredCall READ answered_call NOTIFY answeredChanged)
  // The state of the active call screen that shows the answered call in this
  // page's place; this state's own, null until the call is answered.
  Q_PROPERTY(quillon::ui::ActiveCallScreenState* answeredScreen READ answered_screen NOTIFY answeredChanged)
  Q_PROPERTY(bool embedded READ embedded CONSTANT)

 public:
  IncomingCallScreenState(IncomingCallInputs inputs, CallSession call, QObject* parent = nullptr);
  ~IncomingCallScreenState() override;

  void start();
  QString name() const;
  QString number() const;
  QString party_number() const { return QString::fromStdString(ringing_.remote.number); }
  QString party_name() const { return QString::fromStdString(ringing_.remote.displayName); }
  QString status_text() const { return QStringLiteral("Incoming call"); }
  QString line_text() const;
  bool video_answer() const { return ringing_.videoOffered && ringing_.videoEnabled; }
  bool busy() const { return busy_; }
  bool answered() const { return answered_.has_value(); }
  QVariantMap answered_call() const;
  ActiveCallScreenState* answered_screen() const { return answered_screen_; }
  bool closing() const { return closing_; }
  bool embedded() const { return inputs_.embedded; }
  bool forward_dialog_open() const { return forward_dialog_open_; }
  const std::string& call_id() const { return ringing_.callId; }
  // Embedded: the latest state of the waiting call.
  void setCall(const CallSession& call);

  Q_INVOKABLE void answer(bool video);
  Q_INVOKABLE void decline();
  Q_INVOKABLE void forward();
  // The forward dialog's answers (without a destination pick).
  Q_INVOKABLE void forwardTo(const QString& target);
  Q_INVOKABLE void cancelForward();
  Q_INVOKABLE void dispose();
  // The call's statistics as a page above this one on navigator.
  Q_INVOKABLE void openStatistics(QObject* navigator);
  void poll();

 signals:
  void textsChanged();
  void flagsChanged();
  void answeredChanged();
  void closeRequested();
  // Without a destination pick the view asks for the target and answers
  // forwardTo or cancelForward.
  void forwardDialogRequested();
  // The call stopped ringing: the view removes an open forward dialog.
  void forwardDialogDismissed();

 private:
  void respond(bool answer, bool video);
  void send(bool answer, bool video);
  void close();
  void dismiss_forward_dialog();
  ActiveCallScreenState* make_answered_screen();
  bool alive() const { return !disposed_; }
  // Tells the view what changed since the last time.
  void publish();

  IncomingCallInputs inputs_;
  CallSession ringing_;
  std::optional<CallSession> answered_;
  ActiveCallScreenState* answered_screen_ = nullptr;  // a child
  QTimer poll_timer_;
  bool polling_ = false;
  bool busy_ = false;
  bool closing_ = false;
  bool disposed_ = false;
  bool forward_dialog_open_ = false;
  ChangeNotice texts_, flags_, answered_told_;
};

}  // namespace quillon::ui
