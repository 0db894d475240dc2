#pragma once

// A scripted native side for the buddy and unified-list tests: "xmpp" and
// "sipSimple" answered by op (or by a script), every command logged, and one
// op's replies held back until released.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/testing/scripted_channel.h"
#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui::testing {

struct ByoNative {
  using json = nlohmann::json;
  std::mutex mutex;
  std::map<std::string, std::string> xmpp, sip;  // op -> reply text
  // Consulted first: a reply text for (method, command), or none.
  std::function<std::optional<std::string>(const std::string&, const json&)> script;
  std::vector<json> sent;  // with "method"
  std::string held_method, held_op;
  std::vector<std::unique_ptr<uikit::MethodResult>> held;
  ScriptedChannel channel;

  ByoNative() {
    auto handler = [this](const char* method) {
      return [this, method](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
        std::lock_guard lock(mutex);
        json c = json::parse(call.arguments.as_string());
        const std::string op = c.value("op", "");
        if (script) {
          if (auto reply = script(method, c)) {
            c["method"] = method;
            sent.push_back(c);
            return r->success(uikit::Value(*reply));
          }
        }
        c["method"] = method;
        sent.push_back(c);
        if (held_method == method && op == held_op) {
          held.push_back(std::move(r));
          return;
        }
        auto& table = std::string(method) == "xmpp" ? xmpp : sip;
        const auto it = table.find(op);
        r->success(uikit::Value(it == table.end() ? std::string("{}") : it->second));
      };
    };
    channel.table().set_handler("xmpp", handler("xmpp"));
    channel.table().set_handler("sipSimple", handler("sipSimple"));
    // No "accounts": the SIP side answers from its main snapshot.
    sip["messagingAccounts"] = "{}";
    sip["snapshot"] = "{}";
    xmpp["snapshot"] = "{}";
  }
  ~ByoNative() { channel.close(); }

  void set(const char* method, const std::string& op, const json& reply) {
    std::lock_guard lock(mutex);
    (std::string(method) == "xmpp" ? xmpp : sip)[op] = reply.dump();
  }
  void hold(const char* method, const std::string& op) {
    std::lock_guard lock(mutex);
    held_method = method;
    held_op = op;
  }
  size_t holding() {
    std::lock_guard lock(mutex);
    return held.size();
  }
  void release(const std::string& reply) {
    std::lock_guard lock(mutex);
    held_method.clear();
    held_op.clear();
    for (auto& r : held) r->success(uikit::Value(reply));
    held.clear();
  }
  // The commands other than snapshots sent through that method, in order.
  std::vector<json> commands(const char* method) {
    std::lock_guard lock(mutex);
    std::vector<json> out;
    for (const auto& c : sent) {
      const std::string op = c.value("op", "");
      if (c["method"] != method || op == "snapshot" || op == "messagingAccounts" || op == "barrier") continue;
      json copy = c;
      copy.erase("method");
      out.push_back(copy);
    }
    return out;
  }
  size_t count(const char* method, const std::string& op) {
    std::lock_guard lock(mutex);
    size_t n = 0;
    for (const auto& c : sent)
      if (c["method"] == method && c.value("op", "") == op) ++n;
    return n;
  }
  // Every reply to a call sent before this one has reached the UI thread.
  bool barrier() {
    bool done = false;
    XmppService(channel.startup()).command({{"op", "barrier"}}, [&](Result<json>) { done = true; });
    return wait_for([&] { return done; });
  }
};

}  // namespace quillon::ui::testing
