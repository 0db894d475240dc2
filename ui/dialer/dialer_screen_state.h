#pragma once

// The Phone tab's state: the typed number, the keypad, the call buttons,
// the recall of the last outbound number and the destination pick.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "ui/calls/call_session.h"
#include "ui/calls/native_call_gateway.h"
#include "ui/controls/snack_bar_messenger.h"
#include "ui/platform/app_error.h"

namespace quillon::ui {

// A listenable value: the call whose destination is being picked.
class ObservableCall : public QObject {
  Q_OBJECT
 public:
  const std::optional<CallSession>& value() const { return value_; }
  // Every set of a call (or the first clear) is a new value.
  void set(std::optional<CallSession> call);
  int generation() const { return generation_; }
 signals:
  void changed();

 private:
  std::optional<CallSession> value_;
  int generation_ = 0;
};

// A listenable slot: a number from a dial link for the Phone tab.
class DialLinkSlot : public QObject {
  Q_OBJECT
 public:
  const std::optional<std::string>& value() const { return value_; }
  void set(std::optional<std::string> value) {
    value_ = std::move(value);
    emit changed();
  }
  std::optional<std::string> take() {
    auto v = std::move(value_);
    value_.reset();
    return v;
  }
 signals:
  void changed();

 private:
  std::optional<std::string> value_;
};

struct DialerInputs {
  NativeCallGateway* gateway = nullptr;
  std::function<bool()> video_enabled;
  std::function<void(std::function<void(Result<std::optional<std::string>>)>)> last_outbound_number;
  ObservableCall* pending_destination = nullptr;
  std::function<void(const std::string&, std::function<void(Status)>)> complete_call_destination;
  // Pushes the call page of a call just dialled; done when it closes.
  std::function<void(const CallSession&, std::function<void(Status)>)> present_dialled_call;
  std::function<void(const AppError&)> show_call_error;
  SnackBarMessenger* messenger = nullptr;
  DialLinkSlot* dial_link_input = nullptr;
};

class DialerScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString number READ number WRITE setNumber NOTIFY numberChanged)
  Q_PROPERTY(bool backspaceEnabled READ backspace_enabled NOTIFY numberChanged)
  Q_PROPERTY(bool recalling READ recalling NOTIFY changed)
  Q_PROPERTY(bool videoButtonVisible READ video_button_visible NOTIFY changed)
  Q_PROPERTY(QString callButtonLabel READ call_button_label NOTIFY changed)
  Q_PROPERTY(QString callButtonIcon READ call_button_icon NOTIFY changed)
  Q_PROPERTY(bool callButtonEnabled READ call_button_enabled NOTIFY changed)

 public:
  explicit DialerScreenState(DialerInputs inputs, QObject* parent = nullptr);
  ~DialerScreenState() override;

  QString number() const { return number_; }
  // The field's whole text after an edit.
  void setNumber(const QString& number);
  bool backspace_enabled() const { return !number_.isEmpty(); }
  bool recalling() const { return recalling_; }
  bool video_button_visible() const;
  QString call_button_label() const;
  QString call_button_icon() const;
  bool call_button_enabled() const;

  Q_INVOKABLE void append(const QString& text);
  Q_INVOKABLE void backspace();
  Q_INVOKABLE void makeCall(bool video);
  Q_INVOKABLE void dispose();
  // The accessibility label of a key in the app's current language.
  Q_INVOKABLE QString keyLabel(const QString& key) const;
  // The number's font size for a field of that width: from 30 down to 18 in
  // steps of 0.5 while the laid-out number is wider than width - 4.
  Q_INVOKABLE double numberFontSize(const QString& text, double width, const QString& family) const;
  // Moves the dial-link subscription to another slot (the shell handed a new one).
  void set_dial_link_input(DialLinkSlot* slot);

  // Called when the shell rebuilds (its inputs may have changed).
  void inputsChanged() { emit changed(); }

 signals:
  void numberChanged();
  void changed();

 private:
  void receiveDialLinkInput();
  bool alive() const { return !disposed_; }

  DialerInputs inputs_;
  QString number_;
  bool recalling_ = false;
  bool disposed_ = false;
  QPointer<DialLinkSlot> slot_;
  QPointer<ObservableCall> pending_;
};

}  // namespace quillon::ui
