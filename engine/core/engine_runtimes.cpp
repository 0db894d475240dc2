/*
 * Keeps one process-wide factory for each messaging runtime, both preset to a working maker, with
 * a single mutex guarding the pair.
 */
#include "engine/core/engine_runtimes.h"

#include <mutex>

#include "engine/core/xmpp_runtime_adapter.h"
#include "sip/simple/simple_store.h"

namespace quillon::engine {
namespace {

std::mutex g_mutex;
XmppRuntimeFactory g_xmpp = make_xmpp_runtime;
SimpleRuntimeFactory g_simple = sip::make_simple_runtime;

}  // namespace

void set_xmpp_runtime_factory(XmppRuntimeFactory factory) {
  std::lock_guard lock(g_mutex);
  g_xmpp = std::move(factory);
}

void set_simple_runtime_factory(SimpleRuntimeFactory factory) {
  std::lock_guard lock(g_mutex);
  g_simple = std::move(factory);
}

XmppRuntimeFactory xmpp_runtime_factory() {
  std::lock_guard lock(g_mutex);
  // Returns a copy, so the caller runs the factory after the lock is released and a concurrent set
  // cannot change it midway.
  return g_xmpp;
}

SimpleRuntimeFactory simple_runtime_factory() {
  std::lock_guard lock(g_mutex);
  return g_simple;
}

}  // namespace quillon::engine
