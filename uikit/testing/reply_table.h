#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "uikit/endpoint.h"

namespace quillon::uikit::testing {

struct LoggedCall {
  std::string channel;
  MethodCall call;
  std::thread::id thread;
};

// Scripted answers of one end: a fixed reply or a handler per method name,
// and the log of every call received. Methods not in the table answer not
// implemented. May be scripted and read from any thread.
class ReplyTable {
 public:
  void set_reply(const std::string& method, MethodReply reply);
  void set_handler(const std::string& method, MethodHandler handler);
  void remove(const std::string& method);

  void handle(const std::string& channel, const MethodCall& call, std::unique_ptr<MethodResult> result);

  std::vector<LoggedCall> calls() const;
  size_t count(const std::string& method) const;

  // Answers nothing more and waits for the handlers running now, so that what
  // they use may be destroyed after.
  void close();

 private:
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  bool closed_ = false;
  int running_ = 0;
  std::map<std::string, std::variant<MethodReply, MethodHandler>> entries_;
  std::vector<LoggedCall> log_;
};

}  // namespace quillon::uikit::testing
