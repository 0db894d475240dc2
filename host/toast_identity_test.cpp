#include "host/toast_identity.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/safe_file.h"

namespace quillon::host {
namespace {

class ToastIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv-id-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old) old_ = old;
    ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
  }
  void TearDown() override {
    if (old_.empty()) {
      ::unsetenv("XDG_DATA_HOME");
    } else {
      ::setenv("XDG_DATA_HOME", old_.c_str(), 1);
    }
    std::filesystem::remove_all(root_);
  }
  std::string root_;
  std::string old_;
};

TEST_F(ToastIdentityTest, EachRunRewritesOneEntryForTheLatestProgram) {
  const std::string path = toast_identity_path("QuillonLtd.BrevantPellidor.App");
  EXPECT_EQ(path, root_ + "/data/applications/QuillonLtd.BrevantPellidor.App.desktop");
  std::string error;
  ASSERT_TRUE(register_toast_identity("QuillonLtd.BrevantPellidor.App", "/opt/old/Pellidor", "/opt/old/Images/logo.png",
                                      error))
      << error;
  ASSERT_TRUE(register_toast_identity("QuillonLtd.BrevantPellidor.App", "/opt/new dir/Pellidor",
                                      "/opt/new dir/Images/logo.png", error))
      << error;
  std::string text;
  ASSERT_TRUE(platform::read_file(path, text));
  EXPECT_EQ(text,
            "[Desktop Entry]\nType=Application\nName=Pellidor\nComment=Pellidor\n"
            "Exec=\"/opt/new dir/Pellidor\"\nIcon=/opt/new dir/Images/logo.png\nTerminal=false\n");
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(root_ + "/data/applications")) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u) << "no temporary file stays";
  EXPECT_EQ(text.find("MimeType"), std::string::npos);
}

TEST_F(ToastIdentityTest, ExecQuotesWhatALauncherWouldExpand) {
  EXPECT_EQ(desktop_exec_value("/a/b"), "\"/a/b\"");
  EXPECT_EQ(desktop_exec_value("/a $x/`b`/\"c\"/50%/d\\e"),
            "\"/a \\\\$x/\\\\`b\\\\`/\\\\\"c\\\\\"/50%%/d\\\\\\\\e\"");
}

TEST_F(ToastIdentityTest, AFolderThatCannotBeMadeGivesTheErrorName) {
  std::ofstream(root_ + "/data") << "a file where the folder should be";
  std::string error;
  EXPECT_FALSE(register_toast_identity("X", "/p", "/i", error));
  EXPECT_EQ(error, "ENOTDIR");
}

}  // namespace
}  // namespace quillon::host
