#pragma once

// The host's engine bootstrap: finds the database, imports the earlier
// edition's database once, creates the engine and, outside the wallboard
// instance, configures and starts it. Every line goes to standard error
// with the "[Quillon]" prefix.

#include <functional>
#include <mutex>
#include <string>

#include "engine/core/qv_engine.h"

namespace quillon::engine {

// What the bootstrap needs of the host's main channel object.
struct BootstrapHost {
  std::mutex engine_mutex;  // held whenever `engine` is copied or set
  qv_engine* engine = nullptr;
  bool wallboard = false;
  // Wakes the host's thread (the engine event); its result goes back to
  // the engine, which ignores it.
  std::function<int()> wake;
  // Applies the saved audio device choices; empty until the device issue.
  std::function<void(qv_engine*)> apply_saved_device_settings;
  // Where the lines go; standard error when empty.
  std::function<void(const std::string&)> print;
};

// The first of the earlier edition's databases that exists; empty when none.
std::string resolve_earlier_edition_database();

// (source, target) override the resolved paths when given (tests).
void run_engine_bootstrap(BootstrapHost& host, const std::string* earlier_override = nullptr,
                          const std::string* target_override = nullptr);

}  // namespace quillon::engine
