#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "uikit/channel.h"
#include "uikit/testing/host_thread.h"
#include "uikit/testing/reply_table.h"

namespace quillon::uikit::testing {

inline const std::vector<std::string> kAllChannels = {kStartupChannel, kHeadsetChannel, kOutlookChannel};

// A native program made of reply tables, on a host thread: for tests of the
// UI. Made and destroyed on the GUI thread; its end and channels live on the
// host thread.
class ScriptedNativeEnd {
 public:
  ScriptedNativeEnd(std::shared_ptr<Messenger> messenger, HostThread& host,
                    std::vector<std::string> channels = kAllChannels);
  ~ScriptedNativeEnd();

  ReplyTable& table(const std::string& channel = kStartupChannel);
  // Closes every table: see ReplyTable::close.
  void close();

  // A call of the native program into the UI, sent from the host thread.
  // With want_reply its answer is kept; see replies().
  void invoke(const std::string& channel, const std::string& method, Value arguments = {}, bool want_reply = false);
  std::vector<MethodReply> replies() const;

 private:
  HostThread& host_;
  std::unique_ptr<NativeEnd> end_;
  std::map<std::string, std::unique_ptr<NativeChannel>> channels_;
  std::map<std::string, std::unique_ptr<ReplyTable>> tables_;
  mutable std::mutex mutex_;
  std::vector<MethodReply> replies_;
};

// A UI made of reply tables, on the calling (GUI) thread: for tests of the
// host. Every call it makes keeps its reply under the number invoke returns.
class ScriptedUiEnd {
 public:
  explicit ScriptedUiEnd(std::shared_ptr<Messenger> messenger, std::vector<std::string> channels = kAllChannels);
  ~ScriptedUiEnd();

  // Answers the native program's calls on that channel.
  ReplyTable& table(const std::string& channel = kStartupChannel);
  // Without a handler the channel's calls from the native program are dropped.
  void remove_handler(const std::string& channel);

  int invoke(const std::string& channel, const std::string& method, Value arguments = {});
  const std::optional<UiReply>& reply(int call) const { return replies_.at(call); }
  // Waits (running this thread's events) for that call's reply.
  bool wait_reply(int call, int limit_ms = 60000);

  UiEnd& end() { return *end_; }

 private:
  std::unique_ptr<UiEnd> end_;
  std::map<std::string, std::unique_ptr<UiChannel>> channels_;
  std::map<std::string, std::unique_ptr<ReplyTable>> tables_;
  std::vector<std::optional<UiReply>> replies_;
};

}  // namespace quillon::uikit::testing
