/*
 * Gives a test an XMPP runtime on its own fresh database, and a fixture with a running prosody for
 * it to log in to. Requests go in as JSON text; their effects are read back from replies, from
 * database rows and from the runtime's log lines. Results may come later than the command that
 * asks for them, so tests poll for them. The fixture has to trust prosody's certificate authority
 * before a side connects. A side's clock can be moved forward to pass time limits without waiting.
 */
#pragma once

// Test sides of the XMPP runtime: one user's database and runtime, and a
// prosody with two or more such sides.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tls_trust.h"
#include "storage/app_database.h"
#include "tests/peers/prosody.h"
#include "xmpp/client/test_peer.h"
#include "xmpp/runtime/runtime.h"
#include "xmpp/schema/database.h"

namespace quillon::xmpp::testing {

using namespace std::chrono_literals;

class Side {
 public:
  explicit Side(const std::string& name) : dir_("quillon-xmpp-" + name) {
    // One data-protection key for the whole process: every side reads its
    // stored password with it.
    static quillon::testing::TempDir user_folders("quillon-xmpp-user");
    // Later sides set the same two paths again, since the folders are static. Both variables are
    // in place before the database and the runtime are opened.
    setenv("LOCALAPPDATA", (user_folders.path() / "local").c_str(), 1);
    setenv("APPDATA", (user_folders.path() / "roaming").c_str(), 1);
    path_ = (dir_.path() / "app.sqlite3").string();
    std::string error;
    EXPECT_TRUE(storage::open_app_database(path_, error)) << error;
    sql("INSERT INTO Config(xmppEnabled,imPresenceEnabled) VALUES(1,1)");
    // The lock lets the runtime report lines while the test reads them. The callback uses members
    // of this side, so the runtime has to go before they do.
    runtime_ = std::make_unique<Runtime>(path_, [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      log_.push_back(line);
    });
  }
  ~Side() { runtime_.reset(); }

  std::string command(const std::string& request) { return runtime_->command(request); }
  // The runtime's clock runs with the real one plus what the test adds.
  void advance(std::chrono::seconds by) {
    // The clock is installed on the first call; later calls just raise the shared offset.
    // Advancing by 31 s and then 16 s leaves the runtime 47 s ahead.
    if (!clock_set_) {
      runtime_->set_clock([offset = offset_] { return std::chrono::steady_clock::now() + offset->load() * 1s; });
      clock_set_ = true;
    }
    offset_->fetch_add(by.count());
    // Ordered with the commands: anything after this sees the new time.
    command("{\"op\":\"invitations\"}");
  }
  Runtime& runtime() { return *runtime_; }
  void reset() { runtime_.reset(); }

  std::string sql(const std::string& statement) {
    // Uses a connection of its own and waits up to 3 s for a lock held elsewhere. A failing
    // statement returns its reason as text, which a comparison then shows.
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    sqlite3_busy_timeout(db, 3000);
    std::string value;
    try {
      value = query_value(db, statement);
    } catch (const std::exception& e) {
      value = std::string("error: ") + e.what();
    }
    sqlite3_close(db);
    return value;
  }
  // Polls the command until its reply contains `text`.
  bool wait_reply(const std::string& request, const std::string& text, std::chrono::milliseconds timeout) {
    // The argument can only lengthen the wait: passing 5 s gives the larger of 5 s and
    // kTestPatience.
    const auto deadline = std::chrono::steady_clock::now() + std::max<std::chrono::milliseconds>(timeout, quillon::xmpp::testing::kTestPatience);
    while (std::chrono::steady_clock::now() < deadline) {
      if (command(request).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  bool wait_sql(const std::string& statement, const std::string& value, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + std::max<std::chrono::milliseconds>(timeout, quillon::xmpp::testing::kTestPatience);
    while (std::chrono::steady_clock::now() < deadline) {
      if (sql(statement) == value) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  std::vector<std::string> log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  std::string log_text() {
    std::string all;
    for (const std::string& line : log()) all += line + "\n";
    return all;
  }

 private:
  quillon::testing::TempDir dir_;
  std::string path_;
  std::mutex mutex_;
  std::vector<std::string> log_;
  std::unique_ptr<Runtime> runtime_;
  // Whole seconds. The clock function holds its own reference, so the counter lasts as long as
  // that function does.
  std::shared_ptr<std::atomic<int64_t>> offset_ = std::make_shared<std::atomic<int64_t>>(0);
  bool clock_set_ = false;
};

inline std::string save_request(const std::string& user, int port, const std::string& resource = "") {
  // The password is the user name plus "pw", and an empty resource leaves that field out. Values
  // go in unescaped, so they must not contain quotes or backslashes.
  return "{\"op\":\"save\",\"jid\":\"" + user + "\",\"domain\":\"localhost\",\"password\":\"" + user +
         "pw\",\"server\":\"127.0.0.1\",\"port\":" + std::to_string(port) +
         (resource.empty() ? "" : ",\"resource\":\"" + resource + "\"") + "}";
}


class XmppTwoAccounts : public ::testing::Test {
 protected:
  explicit XmppTwoAccounts(quillon::testing::ProsodyConfig config = {}) : prosody_(std::move(config)) {}
  void SetUp() override {
    platform::clear_trusted_ca_files();
    std::string error;
    ASSERT_TRUE(prosody_.start(error)) << error;
    ASSERT_TRUE(platform::add_trusted_ca_file(prosody_.ca_file().string()));
  }
  // Saves and connects the user on its own runtime.
  void connect(Side& side, const std::string& user, const std::string& resource = "desk") {
    // The first account in a fresh database gets id 1, which is why the tests ask for profileId 1.
    ASSERT_EQ(side.command(save_request(user, prosody_.c2s_port(), resource)), "{\"id\":1}");
    ASSERT_EQ(side.command("{\"op\":\"online\",\"value\":true}"), "{}");
    ASSERT_TRUE(side.wait_reply("{\"op\":\"snapshot\"}", "\"state\":\"Connected\"", 10s)) << side.log_text();
  }
  std::unique_ptr<xmpp::testing::TestPeer> peer(const std::string& jid, const std::string& password) {
    auto p = std::make_unique<xmpp::testing::TestPeer>(jid, password, prosody_.c2s_port(),
                                                       prosody_.ca_file().string());
    EXPECT_TRUE(p->connect());
    return p;
  }

  quillon::testing::Prosody prosody_;
};


}  // namespace quillon::xmpp::testing
