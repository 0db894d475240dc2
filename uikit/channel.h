#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "uikit/endpoint.h"

namespace quillon::uikit {

// What a call of the UI receives.
struct UiReply {
  enum class Kind : uint8_t { kSuccess, kPlatformError, kMissingHandler };
  // Both read as a missing handler; the reason tells them apart.
  enum class MissingReason : uint8_t { kNoHandler, kNotImplemented };

  Kind kind = Kind::kMissingHandler;
  Value result;                        // success
  std::string code;                    // platform error
  std::optional<std::string> message;  // platform error
  Value details;                       // platform error
  MissingReason reason = MissingReason::kNoHandler;

  static UiReply from(bool no_handler, const MethodReply& reply);
};

// A named channel on one end. It must be destroyed before its end; destroying
// it removes its handler and drops the replies still to come for its calls.
class Channel {
 public:
  Channel(Endpoint& end, std::string name);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  const std::string& name() const { return name_; }

  // May be installed, replaced and removed (empty handler) at any time.
  void set_method_call_handler(MethodHandler handler);

 protected:
  void send(std::string method, Value arguments, Endpoint::RawReply on_reply);
  Endpoint& end() const { return end_; }
  std::weak_ptr<void> alive() const { return alive_; }

 private:
  Endpoint& end_;
  std::string name_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// A channel of the native program, on the host thread.
class NativeChannel : public Channel {
 public:
  using ReplyHandler = std::function<void(const MethodReply& reply)>;

  NativeChannel(NativeEnd& end, std::string name) : Channel(end, std::move(name)) {}

  // Returns at once. Without on_reply the UI's answer is not sent back; with
  // it, a UI without a handler for the channel answers not implemented.
  void invoke_method(std::string method, Value arguments = {}, ReplyHandler on_reply = {});
};

// A channel of `app`, on the GUI thread.
class UiChannel : public Channel {
 public:
  using ReplyHandler = std::function<void(const UiReply& reply)>;

  UiChannel(UiEnd& end, std::string name) : Channel(end, std::move(name)) {}

  // Returns at once; on_reply runs once, later, on the GUI thread.
  void invoke_method(std::string method, Value arguments, ReplyHandler on_reply);

  // Calls answered from the last reply, the native end's counter unmoved.
  size_t reused_replies() const { return reused_replies_; }

 private:
  struct Reusable {
    uint64_t counter = 0;
    UiReply reply;
  };
  std::map<std::string, Reusable, std::less<>> reusable_;
  size_t reused_replies_ = 0;
};

}  // namespace quillon::uikit
