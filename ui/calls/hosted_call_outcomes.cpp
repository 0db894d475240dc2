#include "ui/calls/hosted_call_outcomes.h"

#include <QByteArray>
#include <QPointer>

#include <algorithm>

namespace quillon::ui {
namespace {

bool same_profile(const HostedProfileSummary& a, const HostedProfileSummary& b) {
  return a.extension_id == b.extension_id && a.api_url == b.api_url;
}

}  // namespace

int64_t outcome_review_version(const nlohmann::json& record) {
  if (!record.is_object()) return 0;
  const auto review = record.find("review");
  if (review == record.end() || !review->is_object()) return 0;
  const auto version = review->find("version");
  if (version == review->end() || !version->is_number()) return 0;
  return version->is_number_float() ? static_cast<int64_t>(version->get<double>()) : version->get<int64_t>();
}

int64_t CallOutcomeDraft::version() const { return outcome_review_version(call); }

std::string CallOutcomeDraft::cdrId() const {
  if (!call.is_object()) return {};
  const auto id = call.find("cdrId");
  return id != call.end() && id->is_string() ? id->get<std::string>() : std::string();
}

std::optional<HostedProfileSummary> outcomeProfile(const CallSession& call,
                                                   const std::vector<HostedProfileSummary>& profiles) {
  if (call.direction != CallDirection::kOutgoing || call.observer || call.profileId <= 0) return std::nullopt;
  std::optional<HostedProfileSummary> found;
  for (const auto& p : profiles) {
    if (p.sip_profile_id != call.profileId || p.api_url.empty() || p.extension_id.empty()) continue;
    if (found) return std::nullopt;  // two profiles claim it: nobody's
    found = p;
  }
  return found;
}

std::string outcome_lookup_path(const std::string& call_id) {
  QByteArray encoded = QByteArray::fromStdString(call_id).toPercentEncoding();
  encoded.replace("%20", "+");
  return "/call-outcomes/lookup?sipCallId=" + encoded.toStdString();
}

HostedProfile hosted_profile_of(const HostedProfileSummary& p) {
  return {p.active, p.extension_id, p.api_url, p.extension};
}

struct HostedCallOutcomes::Pass {
  std::vector<std::function<void()>> finished;
  std::vector<CallSession> calls;
  std::vector<HostedProfileSummary> profiles;
  std::set<std::string> active;
  std::vector<std::string> order;  // candidate ids to visit
  size_t next = 0;
};

HostedCallOutcomes::HostedCallOutcomes(HostedApiClient& hosted_api, NativeCallGateway& calls,
                                       HostedProfilesRead profiles, LastEndedCallRead last_ended,
                                       std::chrono::milliseconds refresh, QObject* parent)
    : QObject(parent),
      hosted_api_(hosted_api),
      calls_(calls),
      profiles_(std::move(profiles)),
      last_ended_(std::move(last_ended)) {
  timer_.setInterval(refresh);
  connect(&timer_, &QTimer::timeout, this, [this] { this->refresh(); });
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

bool HostedCallOutcomes::isCandidate(const std::string& call_id) const {
  return std::any_of(candidates_.begin(), candidates_.end(), [&](const Candidate& c) { return c.id == call_id; });
}

void HostedCallOutcomes::collection(const std::vector<CallSession>& calls) {
  if (disposed_) return;
  has_active_calls_ = !calls.empty();
  emit changed();
  refresh();
}

void HostedCallOutcomes::add_candidate(const CallSession& call, const HostedProfileSummary& profile) {
  if (isCandidate(call.callId)) return;
  candidates_.push_back({call.callId, call, profile, 0});
}

void HostedCallOutcomes::refresh(std::function<void()> finished) {
  if (refreshing_ || disposed_) {
    if (finished) finished();
    return;
  }
  refreshing_ = true;
  auto pass = std::make_shared<Pass>();
  if (finished) pass->finished.push_back(std::move(finished));
  calls_.activeCalls([this, guard = QPointer(this), pass](Result<std::vector<CallSession>> calls) {
    if (!guard) return;
    if (disposed_ || !calls.ok()) return finish(pass, false);
    pass->calls = calls.value();
    has_active_calls_ = !pass->calls.empty();
    emit changed();
    after_calls(pass);
  });
}

void HostedCallOutcomes::after_calls(std::shared_ptr<Pass> pass) {
  if (!profiles_) return finish(pass);
  profiles_([this, guard = QPointer(this), pass](Result<std::vector<HostedProfileSummary>> profiles) {
    if (!guard) return;
    if (disposed_ || !profiles.ok()) return finish(pass, false);
    pass->profiles = profiles.value();
    for (const auto& call : pass->calls) {
      if (call.callId.empty() || handled_.count(call.callId)) continue;
      if (const auto profile = outcomeProfile(call, pass->profiles)) add_candidate(call, *profile);
    }
    if (!last_ended_) return after_last_ended(pass, std::nullopt);
    last_ended_([this, guard, pass](Result<std::optional<CallSession>> last) {
      if (!guard) return;
      if (disposed_) return finish(pass);
      // The native side may not keep an ended call; that is no call.
      after_last_ended(pass, last.ok() ? last.value() : std::nullopt);
    });
  });
}

void HostedCallOutcomes::after_last_ended(std::shared_ptr<Pass> pass, std::optional<CallSession> last) {
  // The first pass only notes the last ended call: one that ended before
  // start-up is never wrapped up.
  if (seeded_ && last && last->callId != last_ended_call_id_ && !handled_.count(last->callId)) {
    if (const auto profile = outcomeProfile(*last, pass->profiles)) add_candidate(*last, *profile);
  }
  seeded_ = true;
  if (last) last_ended_call_id_ = last->callId;
  for (const auto& call : pass->calls) pass->active.insert(call.callId);
  for (const auto& c : candidates_) pass->order.push_back(c.id);
  next_candidate(pass);
}

void HostedCallOutcomes::next_candidate(std::shared_ptr<Pass> pass) {
  while (pass->next < pass->order.size()) {
    const std::string id = pass->order[pass->next++];
    auto it = std::find_if(candidates_.begin(), candidates_.end(), [&](const Candidate& c) { return c.id == id; });
    if (it == candidates_.end() || pass->active.count(id)) continue;
    const bool profile_listed = std::any_of(pass->profiles.begin(), pass->profiles.end(), [&](const auto& p) {
      return same_profile(p, it->profile) && p.sip_profile_id == it->call.profileId;
    });
    if (!profile_listed) {
      candidates_.erase(it);
      continue;
    }
    ++it->attempts;
    hosted_api_.getForProfile(hosted_profile_of(it->profile), outcome_lookup_path(id),
                              [this, guard = QPointer(this), pass, id](JsonResult answer) {
                                if (!guard) return;
                                if (disposed_) return finish(pass);
                                accept_lookup(id, answer);
                                next_candidate(pass);
                              });
    return;
  }
  drafts_.erase(std::remove_if(drafts_.begin(), drafts_.end(),
                               [&](const CallOutcomeDraftPtr& d) {
                                 return std::none_of(pass->profiles.begin(), pass->profiles.end(),
                                                     [&](const auto& p) { return same_profile(p, d->profile); });
                               }),
                drafts_.end());
  finish(pass);
}

void HostedCallOutcomes::accept_lookup(const std::string& id, const JsonResult& answer) {
  auto it = std::find_if(candidates_.begin(), candidates_.end(), [&](const Candidate& c) { return c.id == id; });
  if (it == candidates_.end()) return;
  const auto settle = [&] {
    handled_.insert(id);
    candidates_.erase(it);
  };
  if (answer.ok() && answer.value().is_object()) {
    const auto& body = answer.value();
    const auto prompt = body.find("promptEnabled");
    if (prompt == body.end() || *prompt != true) return settle();
    const auto call = body.find("call");
    if (call != body.end() && call->is_object()) {
      const auto cdr = call->find("cdrId");
      if (cdr != call->end() && cdr->is_string() && !cdr->get<std::string>().empty()) {
        const auto review = call->find("review");
        if (review == call->end() || review->is_null()) {
          auto draft = std::make_shared<CallOutcomeDraft>();
          draft->profile = it->profile;
          draft->call = *call;
          drafts_.push_back(std::move(draft));
        }
        return settle();
      }
    }
  }
  // Anything else is retried on the next pass, up to the limit.
  if (it->attempts >= kMaxLookups) settle();
}

void HostedCallOutcomes::finish(std::shared_ptr<Pass> pass, bool notify) {
  refreshing_ = false;
  if (notify && !disposed_) emit changed();
  for (auto& done : pass->finished) done();
}

void HostedCallOutcomes::complete(const CallOutcomeDraftPtr& draft) {
  const auto it = std::find(drafts_.begin(), drafts_.end(), draft);
  if (it != drafts_.end()) drafts_.erase(it);
  if (!disposed_) emit changed();
}

}  // namespace quillon::ui
