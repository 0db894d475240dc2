#pragma once

// The one entry point that `app` (data/app.so) exports, and what it gets.

#include <string>
#include <vector>

#include "uikit/assets.h"

class QQmlEngine;

namespace quillon::uikit {

class UiEnd;
class View;

// Raised when the context changes shape, so a stale `app` is refused.
inline constexpr int kAppEntryVersion = 1;
inline constexpr char kAppEntrySymbol[] = "quillon_app_entry";

struct AppContext {
  int version = kAppEntryVersion;
  // The program's arguments after its path, as the UI's entry arguments.
  std::vector<std::string> arguments;
  // Channels by name: UiChannel(*ui, kStartupChannel).
  UiEnd* ui = nullptr;
  AssetFolder assets;
  QQmlEngine* engine = nullptr;
  // The entry sets its root item here (View::set_root_item) and may ask for
  // a callback on the first frame.
  View* view = nullptr;
};

// Runs on the GUI thread, once, with the application object already made; it
// makes none of its own. Returns false with error set when `app` cannot
// start.
using AppEntry = bool (*)(AppContext& context, std::string& error);

}  // namespace quillon::uikit

// What `app` defines.
extern "C" bool quillon_app_entry(quillon::uikit::AppContext& context, std::string& error);
