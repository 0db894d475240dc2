/*
 * Keeps the plugins in a vector, which fixes their order, and makes two separate passes over it:
 * one for the early hooks, one for the registrants. A flag per entry and pass lets both be called
 * again, picking up just the plugins added since.
 */
#include "uikit/plugin_registry.h"

namespace quillon::uikit {

bool PluginRegistry::add(Plugin plugin, std::string& error) {
  if (plugin.name.empty() || !plugin.register_plugin) {
    error = "A plugin needs a name and a registrant.";
    return false;
  }
  for (const auto& entry : entries_) {
    if (entry.plugin.name == plugin.name) {
      error = "The plugin \"" + plugin.name + "\" is registered already.";
      return false;
    }
  }
  entries_.push_back({std::move(plugin)});
  return true;
}

void PluginRegistry::run_before_application() {
  for (auto& entry : entries_) {
    if (entry.hook_ran) continue;
    entry.hook_ran = true;
    if (entry.plugin.before_application) entry.plugin.before_application();
  }
}

bool PluginRegistry::register_all(PluginContext& context, std::string& error) {
  for (auto& entry : entries_) {
    if (entry.registered) continue;
    // Set before the run, so a registrant that fails is not tried again: a further call goes on
    // with the plugin after it.
    entry.registered = true;
    std::string why;
    if (!entry.plugin.register_plugin(context, why)) {
      error = "The plugin \"" + entry.plugin.name + "\" failed to register: " + why;
      return false;
    }
  }
  return true;
}

std::vector<std::string> PluginRegistry::names() const {
  std::vector<std::string> names;
  for (const auto& entry : entries_) names.push_back(entry.plugin.name);
  return names;
}

}  // namespace quillon::uikit
