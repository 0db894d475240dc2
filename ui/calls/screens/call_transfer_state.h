#pragma once

// Blind and attended transfer of the active call screen's calls. The view
// opens the typed-target dialog and the call chooser when asked and answers
// through the invokables; everything else is decided here.

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>
#include <vector>

#include "ui/calls/call_session.h"
#include "ui/calls/native_call_gateway.h"
#include "ui/controls/snack_bar_messenger.h"

#include "ui/controls/keyed_list_model.h"

namespace quillon::ui {

struct CallTransferInputs {
  NativeCallGateway* gateway = nullptr;
  SnackBarMessenger* messenger = nullptr;
  // The screen's shown call and its last ungrouped call list.
  std::function<std::optional<CallSession>()> session;
  std::function<std::vector<CallSession>()> last_calls;
  std::function<bool()> mounted;
  // The shell's destination pick; without it the view asks for the target.
  std::function<void(const CallSession&)> on_select_destination;
  bool has_on_finished = false;
  std::function<bool(bool user_dismissed)> close_page;
  // The screen's add-call action for a call (holds it and leaves).
  std::function<void(const CallSession&)> add_call;
};

// Not parked, not a conference of either kind.
bool transferable(const CallSession& call);
// Transferable and connected or held: may take part in an attended transfer.
bool attended_transfer_eligible(const CallSession& call);

class CallTransferState : public QObject {
  Q_OBJECT
  // The chooser's rows: key, callId, name, number, title, subtitle; keyed by key.
  Q_PROPERTY(quillon::ui::KeyedListModel* candidates READ candidate_model CONSTANT)

 public:
  explicit CallTransferState(CallTransferInputs inputs, QObject* parent = nullptr);

  void promptBlind(std::optional<CallSession> call = std::nullopt);
  void attended(const CallSession& call);

  QVariantList candidates() const { return candidate_model_.rows(); }
  KeyedListModel* candidate_model() { return &candidate_model_; }
  bool blindPromptOpen() const { return blind_.has_value(); }

  // The typed-target dialog's answer; empty when it was cancelled.
  Q_INVOKABLE void blindTransferTo(const QString& typed);
  Q_INVOKABLE void cancelBlindTransfer() { blind_.reset(); }
  // The chooser's answer; empty when it was cancelled.
  Q_INVOKABLE void chooseTarget(const QString& call_id);
  Q_INVOKABLE void cancelChoice() { chooseTarget({}); }

 signals:
  void blindTransferRequested();
  void targetChoiceRequested();

 private:
  bool mounted() const { return !inputs_.mounted || inputs_.mounted(); }
  void say(const std::string& english, const std::string& arg = {});
  void send_attended(const std::string& source_id, const std::string& target_id);
  std::optional<CallSession> listed(const std::string& id) const;

  CallTransferInputs inputs_;
  std::optional<CallSession> blind_;
  std::optional<CallSession> choosing_for_;
  KeyedListModel candidate_model_{QStringLiteral("key"), {"key", "callId", "name", "number", "title", "subtitle"}};
};

}  // namespace quillon::ui
