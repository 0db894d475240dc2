#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "uikit/codec/method_codec.h"
#include "uikit/messenger.h"
#include "uikit/method_result.h"

namespace quillon::uikit {

inline constexpr char kStartupChannel[] = "co.quillon/startup";
inline constexpr char kHeadsetChannel[] = "co.quillon/headset";
inline constexpr char kOutlookChannel[] = "co.quillon/outlook";

// Code of the error reply sent when a message cannot be encoded or decoded.
inline constexpr char kCodecErrorCode[] = "channel_codec_error";

using MethodHandler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

// One end of the messenger, living on the thread that creates it: the channel
// handlers of this side and the calls it waits on. Every function but the
// destructor's clean-up runs on that thread only; handlers run there with no
// lock held.
class Endpoint : public QObject {
 public:
  ~Endpoint() override;

  Side side() const { return side_; }
  const std::shared_ptr<Messenger>& messenger() const { return messenger_; }

  // Installs (or, with an empty handler, removes) the handler of a channel.
  // owner names the channel object, so that it removes only its own.
  void set_handler(const std::string& channel, const void* owner, MethodHandler handler);
  void remove_handler(const std::string& channel, const void* owner);
  bool has_handler(const std::string& channel) const;

  // The reply of a call: no_handler when the other end had no handler for
  // the channel, else what the handler answered.
  using RawReply = std::function<void(bool no_handler, const MethodReply& reply)>;

  // Sends a call. on_reply (when given) runs later on this thread, once,
  // unless caller_alive has expired by then or the messenger closed first.
  void send(const std::string& channel, const MethodCall& call, std::weak_ptr<void> caller_alive, RawReply on_reply);

  // Calls sent and not yet answered.
  size_t pending_calls() const { return pending_.size(); }

 protected:
  Endpoint(std::shared_ptr<Messenger> messenger, Side side);
  bool event(QEvent* event) override;

 private:
  struct Pending {
    std::weak_ptr<void> caller_alive;
    RawReply on_reply;
  };
  struct Handler {
    const void* owner;
    MethodHandler handler;
  };

  void receive_call(Packet& packet);
  void receive_reply(Packet& packet);

  std::shared_ptr<Messenger> messenger_;
  Side side_;
  uint64_t next_id_ = 1;
  std::unordered_map<uint64_t, Pending> pending_;
  std::map<std::string, Handler, std::less<>> handlers_;
};

// The end of the native program, on the host thread.
class NativeEnd : public Endpoint {
 public:
  explicit NativeEnd(std::shared_ptr<Messenger> messenger) : Endpoint(std::move(messenger), Side::kNative) {}
};

// The end of `app`, on the GUI thread.
class UiEnd : public Endpoint {
 public:
  explicit UiEnd(std::shared_ptr<Messenger> messenger) : Endpoint(std::move(messenger), Side::kUi) {}
};

}  // namespace quillon::uikit
