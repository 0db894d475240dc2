#pragma once

// Fixture of the messaging store tests: an application database in a
// private folder with one SIP account, a store on it, and its log.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sip/simple/simple_store.h"
#include "storage/account_loader.h"
#include "storage/app_database.h"
#include "storage/db_test_util.h"

namespace quillon::sip::testing {

// Lines the store logged, safe to read while its writer runs.
class LogLines {
 public:
  void add(const std::string& line) {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    }
    changed_.notify_all();
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  size_t count(const std::string& line) {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const std::string& l : lines_) n += l == line;
    return n;
  }
  // Waits until `line` was logged `times` times; the writer logs after its
  // statement, so what it stored is visible then. Generous bound: a slow
  // machine only makes it wait longer.
  bool wait_for(const std::string& line, size_t times = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] {
      size_t n = 0;
      for (const std::string& l : lines_) n += l == line;
      return n >= times;
    });
  }
  SimpleLog function() {
    return [this](const std::string& line) { add(line); };
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

class SimpleStoreTest : public storage::testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // Opening a new application database takes seconds on a slow disk:
    // tests start from a copy of one made once per build of this program
    // (CTest runs every test in a process of its own).
    static const std::string made = [] {
      std::error_code ec;
      const auto built = std::filesystem::last_write_time("/proc/self/exe", ec).time_since_epoch().count();
      const std::string path = std::string(QUILLON_BINARY_DIR) + "/sip/simple/app-db-template-" +
                               std::to_string(built) + ".sqlite3";
      if (std::filesystem::exists(path, ec)) return path;
      const std::string scratch = path + "." + std::to_string(::getpid());
      std::string error;
      if (!storage::open_app_database(scratch, error)) return std::string();
      std::filesystem::rename(scratch, path, ec);  // atomic; a twin's copy is as good
      // Copies made for earlier builds of the program go.
      for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("app-db-template-") && entry.path().string() != path &&
            name.find(".sqlite3.") == std::string::npos) {
          std::filesystem::remove(entry.path(), ec);
        }
      }
      return ec ? std::string() : path;
    }();
    ASSERT_FALSE(made.empty());
    std::filesystem::create_directories(std::filesystem::path(db_).parent_path());
    std::filesystem::copy_file(made, db_);
    exec(
        "INSERT INTO SIPAccounts(Id,ProfileId,Username,Password,Domain,Transport,SipPort,AccountName,AccountEnabled,"
        "Config,active) VALUES(1,7,'1001','secret-pw','pbx.example','UDP',5060,'Desk',1,0,1)");
    exec("INSERT INTO Config(initialised) SELECT 1 WHERE NOT EXISTS(SELECT 1 FROM Config)");
  }
  void TearDown() override {
    store_.reset();
    StorageTest::TearDown();
  }

  SimpleStore& store() {
    if (!store_) store_ = std::make_unique<SimpleStore>(db_, log_.function());
    return *store_;
  }
  void restart() {
    store_.reset();
    store();
  }
  std::string cmd(const std::string& request, const MessageWaitingLookup& lookup = {}, bool report_url = true) {
    std::string reply;
    store().command(reply, request, lookup, report_url);
    return reply;
  }
  // One command and its reply, byte for byte.
  struct ReplyCase {
    std::string request;
    std::string reply;
  };
  void table(const std::string& name, std::initializer_list<ReplyCase> cases) {
    for (const ReplyCase& c : cases) {
      SCOPED_TRACE(name + ": " + c.request);
      EXPECT_EQ(cmd(c.request), c.reply);
    }
  }
  // The stand-in session of profile 7 attaches and its start actions are
  // taken.
  void attach() {
    store().attach_session(account());
    drain();
  }
  storage::SipAccount account(int32_t profile = 7) {
    storage::SipAccount loaded;
    std::string error;
    EXPECT_TRUE(storage::load_primary_sip_account(db_, loaded, error, profile)) << error;
    return loaded;
  }
  // Every queued action of a profile, emptying its queue.
  std::vector<SimpleEvent> drain(int32_t profile = 7) {
    std::vector<SimpleEvent> out;
    while (auto action = store().take_action(profile)) out.push_back(*action);
    return out;
  }
  void enable_presence() {
    store();
    exec("UPDATE Config SET imPresenceEnabled=1");
  }

  LogLines log_;
  std::unique_ptr<SimpleStore> store_;
};

inline SimpleEvent event(const std::string& kind, const std::string& uri, const std::string& body,
                         const std::string& wire_id, int32_t status) {
  SimpleEvent e;
  e.kind = kind;
  e.uri = uri;
  e.body = body;
  e.wire_id = wire_id;
  e.status = status;
  return e;
}

}  // namespace quillon::sip::testing
