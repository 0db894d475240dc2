#pragma once

// The native half of in-app updates. Here every copy is a "portable"
// installation: updates come from the signed Debian repository, and no
// downloaded file is ever run. The install job keeps its gates: SIP stops
// and starts again around the refusal.

#include <string>

#include "engine/core/qv_engine.h"

namespace quillon::host {

// Four dotted numbers from the build, for example "1.0.0.0".
std::string program_version();

// "portable"; there is no other kind of installation on this platform.
std::string detect_install_kind();

// The package checks; the error sentence, empty when an installer started.
std::string start_update_installer(const std::string& path, const std::string& sha256, const std::string& version);

// The install job body, on the job thread.
void install_update(const std::string& path, const std::string& sha256, const std::string& version,
                    qv_engine* engine, std::string& error);

}  // namespace quillon::host
