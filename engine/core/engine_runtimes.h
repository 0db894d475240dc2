#pragma once

// The two messaging runtimes the engine owns, made by factories so that
// the engine does not depend on their implementations. A factory that
// makes nothing leaves the engine without that runtime.

#include <functional>
#include <memory>
#include <string>

#include "sip/simple/simple_runtime.h"

namespace quillon::engine {

using RuntimeLog = std::function<void(const std::string& line)>;

// What the engine asks of the XMPP engine.
class XmppRuntime {
 public:
  virtual ~XmppRuntime() = default;
  // One JSON command with its JSON reply; waits for the XMPP worker.
  virtual std::string command(const std::string& request) = 0;
  // Takes the accounts online when SIP starts and offline when it stops.
  virtual void set_online(bool online) = 0;
};

// (database path, log) -> runtime; may throw a standard exception, which
// the engine records as its last error.
using XmppRuntimeFactory = std::function<std::unique_ptr<XmppRuntime>(const std::string&, RuntimeLog)>;
using SimpleRuntimeFactory = std::function<std::unique_ptr<sip::SimpleRuntime>(const std::string&, RuntimeLog)>;

// Process-wide; read by every engine creation. Empty factories make nothing.
void set_xmpp_runtime_factory(XmppRuntimeFactory factory);
void set_simple_runtime_factory(SimpleRuntimeFactory factory);
XmppRuntimeFactory xmpp_runtime_factory();
SimpleRuntimeFactory simple_runtime_factory();

}  // namespace quillon::engine
