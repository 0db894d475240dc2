#include "host/toast_identity.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/safe_file.h"

namespace quillon::host {
namespace {

class ToastIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv-id-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
      const char* old = std::getenv(name);
      old_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : old_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::filesystem::remove_all(root_);
  }
  std::string root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> old_;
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

// Every start registers the link handler again; with nothing changed neither
// file is written anew (each write flushes to disk before the window shows).
// A changed program, or an entry edited or loosened meanwhile, is rewritten.
TEST_F(ToastIdentityTest, AnUnchangedRegistrationWritesNothing) {
  namespace fs = std::filesystem;
  std::string error;
  ASSERT_TRUE(register_link_handler("/opt/p/Pellidor", "/opt/p/logo.png", error)) << error;
  const std::string entry = root_ + "/data/applications/QuillonLtd.BrevantPellidor.Links.desktop";
  const std::string list = root_ + "/config/mimeapps.list";
  const auto inode = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const auto entry_inode = inode(entry), list_inode = inode(list);
  ASSERT_NE(entry_inode, 0u);
  ASSERT_TRUE(register_link_handler("/opt/p/Pellidor", "/opt/p/logo.png", error)) << error;
  EXPECT_EQ(inode(entry), entry_inode);
  EXPECT_EQ(inode(list), list_inode);

  ASSERT_TRUE(register_link_handler("/opt/q/Pellidor", "/opt/p/logo.png", error)) << error;
  EXPECT_NE(inode(entry), entry_inode);
  std::string text;
  ASSERT_TRUE(platform::read_file(entry, text));
  EXPECT_NE(text.find("Exec=/opt/q/Pellidor %u\n"), std::string::npos) << text;

  fs::permissions(entry, fs::perms::owner_read | fs::perms::owner_write);
  const auto private_inode = inode(entry);
  ASSERT_TRUE(register_link_handler("/opt/q/Pellidor", "/opt/p/logo.png", error)) << error;
  EXPECT_NE(inode(entry), private_inode);
  EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// A launcher finds the entry by the link's scheme and puts the link in
// place of %u; https is left to the browser.
TEST_F(ToastIdentityTest, TheLinkHandlerTakesTheDialAndProvisioningSchemes) {
  std::string error;
  ASSERT_TRUE(register_link_handler("/opt/a b/Pellidor", "/opt/a b/Images/logo.png", error)) << error;
  std::string text;
  ASSERT_TRUE(platform::read_file(root_ + "/data/applications/QuillonLtd.BrevantPellidor.Links.desktop", text));
  EXPECT_EQ(text,
            "[Desktop Entry]\nType=Application\nName=Pellidor\nComment=Pellidor\n"
            "Exec=\"/opt/a b/Pellidor\" %u\nIcon=/opt/a b/Images/logo.png\nTerminal=false\nNoDisplay=true\n"
            "MimeType=x-scheme-handler/tel;x-scheme-handler/callto;x-scheme-handler/sip;x-scheme-handler/sips;"
            "x-scheme-handler/brevant-call;x-scheme-handler/bvteams;x-scheme-handler/bvloc;x-scheme-handler/bvsc;\n");
  EXPECT_FALSE(std::filesystem::exists(toast_identity_path("QuillonLtd.BrevantPellidor.App")))
      << "the identity's entry is written at the first notification";
  // Offered for each scheme, beside what the user chose before.
  const std::string list = root_ + "/config/mimeapps.list";
  ASSERT_TRUE(platform::read_file(list, text));
  EXPECT_EQ(text.rfind("[Added Associations]\nx-scheme-handler/tel=QuillonLtd.BrevantPellidor.Links.desktop;\n", 0),
            0u)
      << text;
  EXPECT_NE(text.find("\nx-scheme-handler/bvsc=QuillonLtd.BrevantPellidor.Links.desktop;\n"), std::string::npos);
  EXPECT_EQ(text.find("https"), std::string::npos);
  ASSERT_TRUE(platform::replace_file(list, "[Default Applications]\nx-scheme-handler/tel=other.desktop\n", 0644,
                                     ".t-", error));
  ASSERT_TRUE(register_link_handler("/opt/a b/Pellidor", "/i", error)) << error;
  ASSERT_TRUE(platform::read_file(list, text));
  EXPECT_EQ(text.rfind("[Default Applications]\nx-scheme-handler/tel=other.desktop\n\n[Added Associations]\n", 0), 0u)
      << text;
  // A list linked from a dotfiles folder stays a link; its file keeps its
  // mode.
  std::filesystem::create_directories(root_ + "/dotfiles");
  ASSERT_TRUE(platform::replace_file(root_ + "/dotfiles/mimeapps.list", "", 0600, ".t-", error));
  std::filesystem::remove(list);
  std::filesystem::create_symlink(root_ + "/dotfiles/mimeapps.list", list);
  ASSERT_TRUE(register_link_handler("/opt/a b/Pellidor", "/i", error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(list));
  ASSERT_TRUE(platform::read_file(root_ + "/dotfiles/mimeapps.list", text));
  EXPECT_EQ(text.rfind("[Added Associations]\n", 0), 0u) << text;
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(list).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ToastIdentityTest, AddedAssociationsKeepEveryOtherLine) {
  const std::string id = "me.desktop";
  const std::vector<std::string> types = {"x-scheme-handler/tel", "x-scheme-handler/sip"};
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"", "[Added Associations]\nx-scheme-handler/tel=me.desktop;\nx-scheme-handler/sip=me.desktop;\n"},
      // Already there: nothing changes.
      {"[Added Associations]\nx-scheme-handler/sip=a.desktop;me.desktop\nx-scheme-handler/tel=me.desktop;\n",
       "[Added Associations]\nx-scheme-handler/sip=a.desktop;me.desktop\nx-scheme-handler/tel=me.desktop;\n"},
      // Another handler keeps its place ahead of us; a later section and
      // the blank line before it stay where they were.
      {"[Added Associations]\nx-scheme-handler/tel=a.desktop\ntext/plain=b.desktop;\n\n[Removed Associations]\n"
       "x-scheme-handler/sip=me.desktop;\n",
       "[Added Associations]\nx-scheme-handler/tel=a.desktop;me.desktop;\ntext/plain=b.desktop;\n"
       "x-scheme-handler/sip=me.desktop;\n\n[Removed Associations]\nx-scheme-handler/sip=me.desktop;\n"},
      // Defaults are not ours to set.
      {"[Default Applications]\nx-scheme-handler/tel=a.desktop\n",
       "[Default Applications]\nx-scheme-handler/tel=a.desktop\n\n[Added Associations]\n"
       "x-scheme-handler/tel=me.desktop;\nx-scheme-handler/sip=me.desktop;\n"},
      // Not "me.desktop.old" nor "nome.desktop".
      {"[Added Associations]\nx-scheme-handler/tel=me.desktop.old;nome.desktop\nx-scheme-handler/sip=\n",
       "[Added Associations]\nx-scheme-handler/tel=me.desktop.old;nome.desktop;me.desktop;\n"
       "x-scheme-handler/sip=me.desktop;\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    EXPECT_EQ(with_added_associations(c.before, id, types), c.after);
  }
}

// Quotes only around a path with a reserved character: a launcher that
// takes the first word as it stands would look for a program named with
// the quotes.
TEST_F(ToastIdentityTest, ExecQuotesOnlyWhatALauncherWouldSplitOrExpand) {
  struct Case {
    const char* program;
    const char* exec;
  } cases[] = {
      {"/opt/pellidor/bin/Pellidor", "/opt/pellidor/bin/Pellidor"},
      {"/opt/a-b_c.d+e,f@g/Pellidor", "/opt/a-b_c.d+e,f@g/Pellidor"},
      {"/opt/50%/Pellidor", "/opt/50%%/Pellidor"},
      {"/opt/a b/Pellidor", "\"/opt/a b/Pellidor\""},
      {"/opt/it's/Pellidor", "\"/opt/it's/Pellidor\""},
      {"/opt/~x/(1)/Pellidor", "\"/opt/~x/(1)/Pellidor\""},
      {"/a $x/`b`/\"c\"/50%/d\\e", "\"/a \\\\$x/\\\\`b\\\\`/\\\\\"c\\\\\"/50%%/d\\\\\\\\e\""},
      {"/a;b", "\"/a;b\""},
      {"", "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(desktop_exec_value(c.program), c.exec) << c.program;
}

// The launchers of a desktop without a desktop environment hand a tel:
// link to the program the entry names: gio wherever the program lies, and
// xdg-open, which takes Exec's first word as it stands, where its path
// needs no quotes.
TEST_F(ToastIdentityTest, GioAndXdgOpenStartTheEntrysProgramWithTheLink) {
  for (const char* tool : {"/usr/bin/gio", "/usr/bin/xdg-open"}) {
    if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
  }
  struct Case {
    const char* folder;
    bool xdg_open;
  } cases[] = {{"plain", true}, {"with space", false}, {"it's (1)", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = root_ + "/" + c.folder;
    std::filesystem::create_directories(folder);
    // A stand-in that notes the arguments it was started with.
    const std::string program = folder + "/Pellidor";
    const std::string noted = folder + "/arguments";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"${0%/*}/arguments\"\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::string error;
    ASSERT_TRUE(register_link_handler(program, folder + "/logo.png", error)) << error;
    struct Launcher {
      const char* command;
      const char* link;
      bool works;
    } launchers[] = {{"gio open", "tel:201", true}, {"xdg-open", "tel:200", c.xdg_open}};
    for (const Launcher& l : launchers) {
      std::filesystem::remove(noted);
      // A display but no desktop environment: xdg-open takes its generic
      // way, which looks for a scheme handler only where there is a display
      // (none is opened).
      const std::string command = std::string("env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION "
                                              "-u GNOME_DESKTOP_SESSION_ID DISPLAY=:0 XDG_DATA_DIRS=/usr/share ") +
                                  l.command + " " + l.link + " >/dev/null 2>&1";
      const int status = std::system(command.c_str());
      if (!l.works) continue;
      EXPECT_EQ(status, 0) << l.command;
      std::string text;
      // gio returns once the program has started; wait for the stand-in.
      for (int i = 0; i < 3000 && !platform::read_file(noted, text); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_EQ(text, std::string(l.link) + "\n") << l.command;
    }
  }
}

TEST_F(ToastIdentityTest, AFolderThatCannotBeMadeGivesTheErrorName) {
  std::ofstream(root_ + "/data") << "a file where the folder should be";
  std::string error;
  EXPECT_FALSE(register_toast_identity("X", "/p", "/i", error));
  EXPECT_EQ(error, "ENOTDIR");
}

}  // namespace
}  // namespace quillon::host
