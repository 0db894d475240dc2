/*
 * Puts reply tables behind real channels at either end of a Messenger, so that a test can play the
 * native program or the UI. An incoming call goes from a channel's handler into the table of the
 * same name; an outgoing one goes through invoke, and its answer lands in replies_. The native end
 * does its channel work on the host thread and so guards its replies with a mutex, while the UI
 * end stays on the calling thread and numbers them. Both destroy their channels before the end
 * these were built on.
 */
#include "uikit/testing/scripted_ends.h"

namespace quillon::uikit::testing {

ScriptedNativeEnd::ScriptedNativeEnd(std::shared_ptr<Messenger> messenger, HostThread& host,
                                     std::vector<std::string> channels)
    : host_(host) {
  // The handlers below keep plain pointers to the tables. That works because each table has its
  // own heap allocation, which stays put however the map changes.
  for (const auto& name : channels) tables_[name] = std::make_unique<ReplyTable>();
  // The block captures the constructor's parameters by reference, so it has to finish before run
  // returns.
  host_.run([&] {
    end_ = std::make_unique<NativeEnd>(std::move(messenger));
    for (const auto& name : channels) {
      auto channel = std::make_unique<NativeChannel>(*end_, name);
      ReplyTable* table = tables_[name].get();
      channel->set_method_call_handler([table, name](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        table->handle(name, call, std::move(result));
      });
      channels_[name] = std::move(channel);
    }
  });
}

ScriptedNativeEnd::~ScriptedNativeEnd() {
  host_.run([&] {
    channels_.clear();
    end_.reset();
  });
}

ReplyTable& ScriptedNativeEnd::table(const std::string& channel) { return *tables_.at(channel); }

void ScriptedNativeEnd::close() {
  for (auto& [name, table] : tables_) table->close();
}

void ScriptedNativeEnd::invoke(const std::string& channel, const std::string& method, Value arguments,
                               bool want_reply) {
  // Everything is captured by value, since the block may run after the caller's strings are gone;
  // mutable lets the arguments be moved on.
  host_.post([this, channel, method, arguments = std::move(arguments), want_reply]() mutable {
    NativeChannel::ReplyHandler on_reply;
    if (want_reply) {
      on_reply = [this](const MethodReply& reply) {
        // Runs off the test's thread, hence the lock. Replies are kept in order of arrival and
        // carry no link to their call.
        std::lock_guard lock(mutex_);
        replies_.push_back(reply);
      };
    }
    channels_.at(channel)->invoke_method(method, std::move(arguments), std::move(on_reply));
  });
}

std::vector<MethodReply> ScriptedNativeEnd::replies() const {
  std::lock_guard lock(mutex_);
  return replies_;
}

ScriptedUiEnd::ScriptedUiEnd(std::shared_ptr<Messenger> messenger, std::vector<std::string> channels)
    : end_(std::make_unique<UiEnd>(std::move(messenger))) {
  for (const auto& name : channels) {
    tables_[name] = std::make_unique<ReplyTable>();
    channels_[name] = std::make_unique<UiChannel>(*end_, name);
    ReplyTable* table = tables_[name].get();
    channels_[name]->set_method_call_handler([table, name](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      table->handle(name, call, std::move(result));
    });
  }
}

ScriptedUiEnd::~ScriptedUiEnd() {
  channels_.clear();
  end_.reset();
}

ReplyTable& ScriptedUiEnd::table(const std::string& channel) { return *tables_.at(channel); }

void ScriptedUiEnd::remove_handler(const std::string& channel) { channels_.at(channel)->set_method_call_handler({}); }

int ScriptedUiEnd::invoke(const std::string& channel, const std::string& method, Value arguments) {
  // The number is the slot's index: 0 for the first call, 1 for the next. The empty slot is added
  // before sending, so the reply has a place whenever it comes. The callback keeps the index and
  // no reference, because later calls may move the vector's elements.
  const int call = static_cast<int>(replies_.size());
  replies_.emplace_back();
  channels_.at(channel)->invoke_method(method, std::move(arguments),
                                       [this, call](const UiReply& reply) { replies_[call] = reply; });
  return call;
}

bool ScriptedUiEnd::wait_reply(int call, int limit_ms) {
  return wait_until([&] { return replies_.at(call).has_value(); }, limit_ms);
}

}  // namespace quillon::uikit::testing
