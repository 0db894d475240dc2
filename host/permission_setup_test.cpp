// The permission methods of the main channel, with the system replaced.

#include "host/permission_setup.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <map>

#include "host/channel_fixture_test.h"

namespace quillon::host {
namespace {

// The system as the tests script it.
struct FakeSystem {
  // A name missing here is reported as notDetermined.
  std::map<std::string, std::string> status;
  std::map<std::string, bool> flags;
  bool foreground = true;
  // What open_settings returns; the attempt is recorded in opened either way.
  bool open_ok = true;
  // When false, write_flag fails and leaves flags untouched.
  bool write_ok = true;
  std::vector<std::string> opened;
};

class PermissionMethodsTest : public testing::ChannelFixture {
 protected:
  void SetUp() override {
    ChannelFixture::SetUp();
    // The microphone count comes from captures_, so a test can add or remove the device while the
    // channel runs.
    start([this](HostServices& s) { s.capture_device_count = [this] { return captures_.load(); }; });
  }

  // Swaps all five operations inside the channel's own PermissionSetup. The lambdas keep a pointer
  // to system_, so a test can change its fields between calls without installing them again. A
  // test that skips this call runs against the real status functions.
  void use_fake_system() {
    host_.run([&] {
      auto& ops = channel_->permissions().operations();
      FakeSystem* s = &system_;
      ops.status = [s](const std::string& n) { return s->status.count(n) ? s->status[n] : "notDetermined"; };
      // The count check keeps operator[] from adding an entry for a flag that was never written.
      ops.read_flag = [s](const std::string& n) { return s->flags.count(n) && s->flags[n]; };
      ops.write_flag = [s](const std::string& n, bool v) {
        if (!s->write_ok) return false;
        s->flags[n] = v;
        return true;
      };
      ops.open_settings = [s](const std::string& n) {
        s->opened.push_back(n);
        return s->open_ok;
      };
      ops.is_foreground = [s] { return s->foreground; };
    });
  }

  FakeSystem system_;
  std::atomic<int> captures_{1};
};

// Builds the argument map for requestPermission. With nullopt the openSettingsIfDenied key is left
// out altogether, which is a different input from sending false.
Value request(const char* name, std::optional<bool> open_if_denied = std::nullopt) {
  ValueMap m{{"permission", name}};
  if (open_if_denied) m.set(Value("openSettingsIfDenied"), Value(*open_if_denied));
  return Value(std::move(m));
}

TEST_F(PermissionMethodsTest, SnapshotListsSkippedNamesAlphabetically) {
  use_fake_system();
  system_.status = {{"microphone", "granted"}, {"camera", "denied"}, {"notifications", "restricted"}};
  // Skipped in the order notifications, camera, so the expected list proves the sorting and not
  // the order of the calls. Only the "ok " prefix is compared, as the rest is the snapshot checked
  // below.
  EXPECT_EQ(call("skipPermission", Value("notifications")).substr(0, 3), "ok ");
  EXPECT_EQ(call("skipPermission", Value("camera")).substr(0, 3), "ok ");
  // The statuses keep the order of kPermissions with contacts last, while the skipped names are
  // sorted.
  const std::string expected =
      R"(ok {"platform": "windows", "setupComplete": false, "skipped": ["camera", "notifications"], )"
      R"("pendingRequests": [], "microphone": "granted", "camera": "denied", "notifications": "restricted", )"
      R"("contacts": "unavailable"})";
  EXPECT_EQ(call("permissionStatuses"), expected);
  EXPECT_EQ(call("completePermissionSetup"), "ok null");
  EXPECT_NE(call("permissionStatuses").find(R"("setupComplete": true)"), std::string::npos);
  // From here each flag write fails, and both methods have to report it instead of answering with
  // success.
  system_.write_ok = false;
  EXPECT_EQ(call("completePermissionSetup"), "error permission_setup_failed: Unable to save permission setup.");
  EXPECT_EQ(call("skipPermission", Value("camera")), "error permission_setup_failed: Unable to save this setup choice.");
}

TEST_F(PermissionMethodsTest, RequestFollowsStatusForegroundAndFailures) {
  use_fake_system();
  // Each row sets one path through PermissionSetup::request. The first four stop at the status,
  // the next two open the page and save, and the last three fail in turn at the foreground check,
  // at opening and at saving. The opens column is true as soon as opening is attempted, so the row
  // with open_ok false still expects one entry in opened.
  struct Case {
    const char* status;
    std::optional<bool> open_if_denied;
    bool foreground, open_ok, write_ok;
    const char* answer;  // "ok" for the snapshot
    bool opens;
  } cases[] = {
      {"granted", true, true, true, true, "ok", false},
      {"unavailable", true, true, true, true, "ok", false},
      {"denied", std::nullopt, true, true, true, "ok", false},
      {"restricted", false, true, true, true, "ok", false},
      {"denied", true, true, true, true, "ok", true},
      {"notDetermined", false, true, true, true, "ok", true},
      {"notDetermined", false, false, true, true, "error not_foreground: Return to the app to open Windows Settings.",
       false},
      {"notDetermined", false, true, false, true,
       "error permission_request_failed: Unable to open or save permission setup. Please try again.", true},
      {"notDetermined", false, true, true, false,
       "error permission_request_failed: Unable to open or save permission setup. Please try again.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status) + (c.foreground ? "" : " background"));
    system_.status["camera"] = c.status;
    system_.foreground = c.foreground;
    system_.open_ok = c.open_ok;
    system_.write_ok = c.write_ok;
    // Set again for every row, since an earlier row may have cleared it and the check at the end
    // needs a known start.
    system_.flags["Skipped.camera"] = true;
    system_.opened.clear();
    const std::string answer = call("requestPermission", request("camera", c.open_if_denied));
    // A row with "ok" compares just the first two characters, as the snapshot text follows them;
    // an error row compares the whole answer.
    EXPECT_EQ(answer.substr(0, std::string(c.answer) == "ok" ? 2 : std::string::npos), c.answer);
    EXPECT_EQ(system_.opened, c.opens ? std::vector<std::string>{"camera"} : std::vector<std::string>{});
    // Only a request that opened the page and saved clears the skip mark.
    EXPECT_EQ(system_.flags["Skipped.camera"], !(c.opens && c.open_ok && c.write_ok));
  }
  EXPECT_EQ(call("requestPermission", request("contacts")),
            "error invalid_permission: This permission is not supported on Windows.");
  EXPECT_EQ(call("requestPermission", Value("camera")), "error invalid_permission: Choose a supported permission.");
  // A permission of the wrong type inside a proper map gets past the map check and fails as an
  // unsupported name.
  EXPECT_EQ(call("requestPermission", Value(ValueMap{{"permission", int32_t{1}}})),
            "error invalid_permission: This permission is not supported on Windows.");
  EXPECT_EQ(call("skipPermission", Value("contacts")),
            "error permission_setup_failed: Unable to save this setup choice.");
  // skipPermission expects a plain string, so the map that requestPermission takes is refused
  // here.
  EXPECT_EQ(call("skipPermission", Value(ValueMap{{"permission", "camera"}})),
            "error permission_setup_failed: Unable to save this setup choice.");
}

TEST_F(PermissionMethodsTest, OnlyAStoredDwordOfOneCountsAsSkipped) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/qv-perm-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/settings.txt";
  platform::SettingsStore store(path);
  // The flags go to the path given to stored_flag_operations, here the one with X, and not to the
  // path that setup derives from its identity. The operations hold a copy of store, and the checks
  // below rely on both seeing the same stored values.
  PermissionSetup setup(kNotificationIdentity, stored_flag_operations(store, "Software\\Quillon\\X\\PermissionSetupV1"));
  EXPECT_EQ(setup.key_path(), "Software\\Quillon\\QuillonLtd.BrevantPellidor.App\\PermissionSetupV1");
  std::string error;
  const std::string key = "Software\\Quillon\\X\\PermissionSetupV1";
  // Three near misses and hits: a DWORD of 2 has the wrong value, the string "1" has the wrong
  // type, and only the DWORD of 1 counts.
  ASSERT_TRUE(store.write_dword(key, "Skipped.microphone", 2, error));
  ASSERT_TRUE(store.write_string(key, "Skipped.camera", "1", error));
  ASSERT_TRUE(store.write_dword(key, "Skipped.notifications", 1, error));
  // snapshot calls status, which stored_flag_operations left empty. The test never calls request,
  // so the other two can stay empty.
  setup.operations().status = [](const std::string&) { return std::string("granted"); };
  const auto snapshot = setup.snapshot();
  EXPECT_EQ(snapshot.skipped, std::set<std::string>{"notifications"});
  EXPECT_FALSE(snapshot.setup_complete);
  ASSERT_TRUE(setup.complete());
  EXPECT_EQ(store.read_dword(key, "SetupComplete"), 1u);
  std::filesystem::remove_all(folder);
}

// Runs without the fake system, so the answers come from system_permission_operations and follow
// captures_ from one call to the next.
TEST_F(PermissionMethodsTest, SystemStatusFollowsTheDevices) {
  captures_ = 1;
  EXPECT_NE(call("permissionStatuses").find(R"("microphone": "granted", "camera": "unavailable")"), std::string::npos);
  captures_ = 0;
  EXPECT_NE(call("permissionStatuses").find(R"("microphone": "unavailable")"), std::string::npos);
}

}  // namespace
}  // namespace quillon::host
