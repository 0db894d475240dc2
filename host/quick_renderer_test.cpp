/*
 * Checks the renderer choice against a table of made-up device folders and environments. Each row
 * gets its own temporary folder and a lookup that reads only the row's map, so neither the
 * machine's GPU nor its real variables affect the result.
 */
#include "host/quick_renderer.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace quillon::host {
namespace {

// A /dev of the test's own with `nodes` (a final slash makes a folder).
struct Case {
  const char* name;
  std::vector<std::string> nodes;
  std::map<std::string, std::string> env;
  bool software;
} const kCases[] = {
    {"no GPU", {"null", "dri/"}, {}, true},
    {"a render node", {"dri/renderD128"}, {}, false},
    {"a display card only", {"dri/card0"}, {}, false},
    {"the NVIDIA driver's nodes", {"nvidiactl", "nvidia0"}, {}, false},
    {"a node of another kind under dri", {"dri/by-path/"}, {}, true},
    {"the user's backend is kept", {}, {{"QT_QUICK_BACKEND", "rhi"}}, false},
    {"the older name of it too", {}, {{"QMLSCENE_DEVICE", "software"}}, false},
    {"a chosen graphics API", {}, {{"QSG_RHI_BACKEND", "opengl"}}, false},
    {"an empty setting chooses nothing", {}, {{"QT_QUICK_BACKEND", ""}}, true},
};

TEST(QuickRenderer, SoftwareOnlyWithoutAGpuAndWithoutTheUsersChoice) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string folder = (std::filesystem::temp_directory_path() / "quillon-dev-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::filesystem::path dev = folder;
    for (const std::string& node : c.nodes) {
      // Creates the parent of the node: for "dri/" that is the dri folder itself, for "nvidia0"
      // the root. Names without a final slash then become ordinary files, which is enough because
      // only names are examined.
      std::filesystem::create_directories((dev / node).parent_path());
      if (node.back() != '/') std::ofstream(dev / node).put('\n');
    }
    const auto env = [&](const char* name) -> const char* {
      const auto found = c.env.find(name);
      // The pointer stays valid because the map belongs to the constant table.
      return found == c.env.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(prefers_software_quick(env, dev), c.software);
    std::filesystem::remove_all(dev);
  }
}

}  // namespace
}  // namespace quillon::host
