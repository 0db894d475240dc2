#include "ui/calls/hosted_call_outcomes.h"

#include <QPointer>

#include <algorithm>

namespace quillon::ui {

HostedCallOutcomes::HostedCallOutcomes(HostedApiClient& hosted_api, NativeCallGateway& calls,
                                       std::chrono::milliseconds refresh, QObject* parent)
    : QObject(parent), hosted_api_(hosted_api), calls_(calls) {
  timer_.setInterval(refresh);
  connect(&timer_, &QTimer::timeout, this, &HostedCallOutcomes::refresh);
}

void HostedCallOutcomes::start() {
  if (started_ || disposed_) return;
  started_ = true;
  connect(&calls_, &NativeCallGateway::callCollection, this, &HostedCallOutcomes::collection);
  timer_.start();
  refresh();
}

void HostedCallOutcomes::dispose() {
  if (disposed_) return;
  disposed_ = true;
  timer_.stop();
  disconnect(&calls_, nullptr, this, nullptr);
}

void HostedCallOutcomes::collection(const std::vector<CallSession>& calls) {
  if (disposed_) return;
  std::set<std::string> now;
  for (const auto& call : calls) {
    if (!call.callId.empty() && call.state >= 1 && call.state <= 5) now.insert(call.callId);
  }
  std::vector<std::string> left;
  for (const auto& id : live_ids_) {
    if (!now.count(id)) left.push_back(id);
  }
  const bool active = !calls.empty();
  const bool changed_active = active != active_call_;
  live_ids_ = std::move(now);
  active_call_ = active;
  for (const auto& id : left) {
    ended_.push_back(id);
    emit callEnded(QString::fromStdString(id));
  }
  if (changed_active || !left.empty()) emit changed();
}

void HostedCallOutcomes::refresh() {
  // The active-call flag also follows the calls list when no push arrives.
  calls_.activeCalls([this, guard = QPointer(this)](Result<std::vector<CallSession>> calls) {
    if (!guard || disposed_ || !calls.ok()) return;
    const bool active = !calls.value().empty();
    if (active == active_call_) return;
    active_call_ = active;
    emit changed();
  });
}

void HostedCallOutcomes::complete(const CallOutcomeDraft& draft) {
  const auto it = std::find(drafts_.begin(), drafts_.end(), draft);
  if (it != drafts_.end()) drafts_.erase(it);
  if (!disposed_) emit changed();
}

void HostedCallOutcomes::addDraft(CallOutcomeDraft draft) {
  if (disposed_) return;
  drafts_.push_back(std::move(draft));
  emit changed();
}

}  // namespace quillon::ui
