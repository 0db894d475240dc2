/*
 * Runs the update install job, which in this build ends in a refusal: the install kind is fixed,
 * so start_update_installer returns an error sentence on each path, and install_update starts the
 * engine again.
 */
#include "host/update_install.h"

#include <exception>

namespace quillon::host {

std::string program_version() { return QUILLON_PROGRAM_VERSION; }

std::string detect_install_kind() { return "portable"; }

std::string start_update_installer(const std::string&, const std::string&, const std::string&) {
  // Only "msi" and "msix" installations are updated in place, and neither
  // exists here.
  if (detect_install_kind() != "msi" && detect_install_kind() != "msix") {
    return "Install the packaged app to receive updates.";
  }
  return "Unable to prepare the update installer.";
}

void install_update(const std::string& path, const std::string& sha256, const std::string& version,
                    qv_engine* engine, std::string& error) {
  if (qv_engine_stop_registrations(engine) != 0) {
    qv_engine_start(engine);
    error = "Finish all calls and wait for registration cleanup before installing. Please try again.";
    return;
  }
  try {
    // An exception becomes an error sentence here, so that control still reaches the restart
    // below.
    error = start_update_installer(path, sha256, version);
  } catch (const std::exception&) {
    error = "Unable to prepare the update installer.";
  }
  // An empty error would mean a started installer, and the engine would then stay stopped.
  if (!error.empty()) qv_engine_start(engine);
}

}  // namespace quillon::host
