/*
 * Passes the engine's XMPP calls on unchanged to an xmpp::Runtime, hidden behind a factory
 * function.
 */
#include "engine/core/xmpp_runtime_adapter.h"

#include "xmpp/runtime/runtime.h"

namespace quillon::engine {
namespace {

class XmppRuntimeAdapter : public XmppRuntime {
 public:
  XmppRuntimeAdapter(const std::string& path, RuntimeLog log) : runtime_(path, std::move(log)) {}
  std::string command(const std::string& request) override { return runtime_.command(request); }
  void set_online(bool online) override { runtime_.set_online(online); }

 private:
  // Held by value, so it lives exactly as long as the adapter, and its constructor's exceptions
  // reach the factory's caller.
  xmpp::Runtime runtime_;
};

}  // namespace

std::unique_ptr<XmppRuntime> make_xmpp_runtime(const std::string& database_path, RuntimeLog log) {
  return std::make_unique<XmppRuntimeAdapter>(database_path, std::move(log));
}

}  // namespace quillon::engine
