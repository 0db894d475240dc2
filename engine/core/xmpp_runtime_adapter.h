#pragma once

// The engine's XMPP runtime: quillon::xmpp::Runtime behind the engine's
// small interface.

#include "engine/core/engine_runtimes.h"

namespace quillon::engine {

// Makes the runtime on the database; throws what its construction throws.
std::unique_ptr<XmppRuntime> make_xmpp_runtime(const std::string& database_path, RuntimeLog log);

}  // namespace quillon::engine
