/*
 * Checks the registry's order, single runs, refusals and error texts, using plugins whose
 * callbacks record their runs in captured local variables.
 */
#include "uikit/plugin_registry.h"

#include <gtest/gtest.h>

namespace quillon::uikit {
namespace {

TEST(PluginRegistryTest, EachPluginRunsOnceInOrder) {
  PluginRegistry registry;
  std::vector<std::string> log;
  std::string error;
  ASSERT_TRUE(registry.add({"url_launcher",
                            [&](PluginContext&, std::string&) {
                              log.push_back("url_launcher");
                              return true;
                            },
                            [&] { log.push_back("url_launcher before application"); }},
                           error));
  // This plugin has no early hook, so the hook pass has to step over an empty function.
  ASSERT_TRUE(registry.add({"secure_storage",
                            [&](PluginContext&, std::string&) {
                              log.push_back("secure_storage");
                              return true;
                            },
                            {}},
                           error));
  // The name alone decides: the callbacks differ from the first plugin's, yet it is refused.
  EXPECT_FALSE(registry.add({"url_launcher", [](PluginContext&, std::string&) { return true; }, {}}, error));
  EXPECT_EQ(error, "The plugin \"url_launcher\" is registered already.");
  // Refused for its missing registrant; the name is valid and unused.
  EXPECT_FALSE(registry.add({"empty", {}, {}}, error));

  registry.run_before_application();
  // The repeated calls here and below must leave the log unchanged.
  registry.run_before_application();
  // An empty context is enough, since these registrants ignore it.
  PluginContext context;
  ASSERT_TRUE(registry.register_all(context, error));
  ASSERT_TRUE(registry.register_all(context, error));
  // Three entries from two plugins: one hook in the first pass, then two registrants in the order
  // added.
  EXPECT_EQ(log, (std::vector<std::string>{"url_launcher before application", "url_launcher", "secure_storage"}));
  // Neither refused plugin left an entry behind.
  EXPECT_EQ(registry.names(), (std::vector<std::string>{"url_launcher", "secure_storage"}));
}

TEST(PluginRegistryTest, AFailingRegistrantStopsTheRegistration) {
  PluginRegistry registry;
  bool later_ran = false;
  std::string error;
  ASSERT_TRUE(registry.add({"media_player",
                            [](PluginContext&, std::string& why) {
                              // This text must come back as the tail of the registry's own
                              // message, after the plugin's name.
                              why = "No audio output.";
                              return false;
                            },
                            {}},
                           error));
  // Added after the failing plugin, so its flag shows whether the pass went on.
  ASSERT_TRUE(registry.add({"web_view",
                            [&](PluginContext&, std::string&) {
                              later_ran = true;
                              return true;
                            },
                            {}},
                           error));
  PluginContext context;
  EXPECT_FALSE(registry.register_all(context, error));
  EXPECT_EQ(error, "The plugin \"media_player\" failed to register: No audio output.");
  EXPECT_FALSE(later_ran);
}

}  // namespace
}  // namespace quillon::uikit
