/*
 * Answers calls from a table keyed by method name; the channel is logged but plays no part in the
 * choice. The entry is copied under the lock and used after its release, so a script may change
 * the table while a handler runs. A count of running handlers lets close wait for them.
 */
#include "uikit/testing/reply_table.h"

namespace quillon::uikit::testing {

void ReplyTable::set_reply(const std::string& method, MethodReply reply) {
  std::lock_guard lock(mutex_);
  entries_[method] = std::move(reply);
}

void ReplyTable::set_handler(const std::string& method, MethodHandler handler) {
  std::lock_guard lock(mutex_);
  entries_[method] = std::move(handler);
}

void ReplyTable::remove(const std::string& method) {
  std::lock_guard lock(mutex_);
  entries_.erase(method);
}

void ReplyTable::handle(const std::string& channel, const MethodCall& call, std::unique_ptr<MethodResult> result) {
  std::variant<std::monostate, MethodReply, MethodHandler> entry;
  {
    std::lock_guard lock(mutex_);
    // After closing, the result is destroyed unanswered and the call is not logged.
    if (closed_) return;
    // Logged before the lookup, so calls to methods without an entry are counted too.
    log_.push_back({channel, call, std::this_thread::get_id()});
    auto it = entries_.find(call.method);
    if (it != entries_.end()) {
      if (auto* reply = std::get_if<MethodReply>(&it->second)) entry = *reply;
      if (auto* handler = std::get_if<MethodHandler>(&it->second)) {
        entry = *handler;
        // Counted under the lock that also covers the closed check: close either waits for this
        // handler or keeps it from starting.
        ++running_;
      }
    }
  }
  // Handlers run without the table's lock.
  if (auto* handler = std::get_if<MethodHandler>(&entry)) {
    (*handler)(call, std::move(result));
    std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  } else if (auto* reply = std::get_if<MethodReply>(&entry)) {
    result->answer(*reply);
  } else {
    result->not_implemented();
  }
}

void ReplyTable::close() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  // A handler must not call close itself, as its own run keeps the count above 0.
  idle_.wait(lock, [this] { return running_ == 0; });
}

std::vector<LoggedCall> ReplyTable::calls() const {
  std::lock_guard lock(mutex_);
  return log_;
}

size_t ReplyTable::count(const std::string& method) const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& logged : log_) n += logged.call.method == method;
  return n;
}

}  // namespace quillon::uikit::testing
