#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "uikit/codec/method_codec.h"
#include "uikit/messenger.h"

namespace quillon::uikit {

// The answer to one incoming call. It answers once; it may be moved into a
// job and answered later from any thread. A second answer is a fault of the
// caller (asserted in debug builds) and is ignored. Destroyed unanswered, it
// sends nothing: the caller's reply handler then never runs.
class MethodResult {
 public:
  MethodResult(std::weak_ptr<Messenger> messenger, Side reply_to, std::string channel, uint64_t id);
  ~MethodResult();
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  void success(Value result = {});
  void error(std::string code, std::optional<std::string> message = std::nullopt, Value details = {});
  void not_implemented();
  void answer(MethodReply reply);

  bool answered() const { return answered_.load(); }
  // False for a call whose caller asked for no reply: answering it sends nothing.
  bool reply_wanted() const { return id_ != 0; }

 private:
  std::weak_ptr<Messenger> messenger_;
  Side reply_to_;
  std::string channel_;
  uint64_t id_;
  std::atomic<bool> answered_{false};
};

}  // namespace quillon::uikit
