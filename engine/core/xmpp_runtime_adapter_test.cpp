/*
 * Checks that commands pass through the adapter to the real runtime and that a missing database
 * makes the factory throw.
 */
#include "engine/core/xmpp_runtime_adapter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "storage/app_database.h"

namespace quillon::engine {
namespace {

TEST(XmppRuntimeAdapter, CommandsReachTheRuntimeAndAMissingDatabaseThrows) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "quillon-xmpp-adapter";
  // Removes what an earlier, aborted run may have left behind.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  setenv("LOCALAPPDATA", (dir / "local").c_str(), 1);
  const std::string path = (dir / "app.sqlite3").string();
  std::string error;
  ASSERT_TRUE(storage::open_app_database(path, error)) << error;
  std::mutex mutex;
  std::vector<std::string> lines;
  {
    // The callback uses mutex and lines by reference, so both are declared outside this block. Its
    // end destroys the runtime before lines is read without the lock.
    auto runtime = make_xmpp_runtime(path, [&](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(line);
    });
    EXPECT_EQ(runtime->command("{\"op\":\"snapshot\"}").rfind("{\"xmppEnabled\":false,", 0), 0u);
    EXPECT_EQ(runtime->command("{}"), "{\"error\":\"XMPP is not enabled for this app\"}");
    runtime->set_online(true);
    runtime->set_online(false);
  }
  EXPECT_FALSE(lines.empty());
  // The path has no file, and the error comes from the constructor.
  EXPECT_THROW(make_xmpp_runtime((dir / "missing.sqlite3").string(), nullptr), std::runtime_error);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillon::engine
