// Linked into every test executable: before any test runs, the process gets
// data folders of its own under the temporary folder (LOCALAPPDATA, APPDATA
// and the XDG folders), so no test writes into the user's real ones. They
// are removed when the process that made them exits. Python peers write no
// bytecode caches into the checkout.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

class TestDataFolders {
 public:
  TestDataFolders() : owner_(::getpid()) {
    ::setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
    std::error_code ec;
    std::string base = (std::filesystem::temp_directory_path(ec) / "quillon-test-XXXXXX").string();
    if (ec || ::mkdtemp(base.data()) == nullptr) return;
    root_ = base;
    const struct {
      const char* variable;
      const char* folder;
    } folders[] = {{"LOCALAPPDATA", "local"},       {"APPDATA", "roaming"},     {"XDG_DATA_HOME", "xdg-data"},
                   {"XDG_CONFIG_HOME", "xdg-config"}, {"XDG_CACHE_HOME", "xdg-cache"}, {"XDG_STATE_HOME", "xdg-state"}};
    for (const auto& f : folders) {
      const std::filesystem::path path = root_ / f.folder;
      std::filesystem::create_directories(path, ec);
      ::setenv(f.variable, path.c_str(), 1);
    }
  }
  ~TestDataFolders() {
    // A forked child that exits normally must not take its parent's folders.
    if (root_.empty() || ::getpid() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

 private:
  pid_t owner_;
  std::filesystem::path root_;
};

const TestDataFolders test_data_folders;

}  // namespace
