/*
 * Supports benchmark programs with command-line parsing, checks for installed programs, process
 * figures from /proc and access to SQLite databases. Arguments marks each word as it is claimed,
 * so every take() and flag() call has to come before all_taken(), which looks for words still
 * unmarked. The /proc helpers split reading from parsing: read_proc fetches the text, and
 * status_number and stat_ticks work on strings alone. Database reads open and close their own
 * connection on each call, while store_alice writes through the storage layer.
 */
#include "bench/support/bench_support.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "storage/account_store.h"
#include "storage/app_database.h"
#include "tests/peers/peer_process.h"

namespace quillon::bench {

Arguments::Arguments(int argc, char** argv) : program_(argc > 0 ? argv[0] : "") {
  for (int i = 1; i < argc; ++i) words_.emplace_back(argv[i]);
  taken_.assign(words_.size(), false);
}

bool Arguments::take(const std::string& name, std::string& value) {
  // Stopping one short of the end leaves a trailing name without a value unclaimed, so all_taken()
  // reports it. So is a repeated pair, since one call claims one pair.
  for (size_t i = 0; i + 1 < words_.size(); ++i) {
    if (taken_[i] || taken_[i + 1] || words_[i] != name) continue;
    taken_[i] = taken_[i + 1] = true;
    value = words_[i + 1];
    return true;
  }
  return false;
}

bool Arguments::take(const std::string& name, int& value, int low, int high) {
  std::string text;
  if (!take(name, text)) return false;
  // atoi gives 0 for text that is not a number, which is then clamped too: within [1, 10], "abc"
  // becomes 1 and "50" becomes 10.
  value = std::clamp(std::atoi(text.c_str()), low, high);
  return true;
}

bool Arguments::flag(const std::string& name) {
  for (size_t i = 0; i < words_.size(); ++i) {
    if (taken_[i] || words_[i] != name) continue;
    taken_[i] = true;
    return true;
  }
  return false;
}

bool Arguments::all_taken(const char* usage) const {
  if (std::find(taken_.begin(), taken_.end(), false) == taken_.end()) return true;
  std::fprintf(stderr, "usage: %s %s\n", program_.c_str(), usage);
  return false;
}

bool programs_installed(const char* bench, std::initializer_list<const char*> programs) {
  for (const char* p : programs) {
    if (testing::find_program(p).empty()) {
      std::fprintf(stderr, "%s: %s is not installed\n", bench, p);
      return false;
    }
  }
  return true;
}

std::string read_whole(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  // Reads until end of stream instead of by size, because /proc files report a size of 0.
  s << in.rdbuf();
  return s.str();
}

std::string read_proc(pid_t pid, const std::string& name) {
  return read_whole("/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/" + name);
}

long long status_number(const std::string& status, const std::string& key) {
  const std::string label = key + ":";
  for (size_t at = 0; at < status.size(); at = status.find('\n', at) + 1) {
    if (status.compare(at, label.size(), label) == 0) return std::atoll(status.c_str() + at + label.size());
    // Without this break, npos + 1 would wrap to 0 and the scan would restart forever on a missing
    // key.
    if (status.find('\n', at) == std::string::npos) break;
  }
  return -1;
}

long long stat_ticks(const std::string& stat, std::string* name) {
  const size_t open = stat.find('(');
  // The name may itself hold spaces or parentheses, so it runs from the first "(" to the last ")".
  const size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return 0;
  if (name) *name = stat.substr(open + 1, close - open - 1);
  // Skips ") " so that the first word read is field 3, the state.
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // Fields 3..15: utime is the 14th, stime the 15th.
  for (int n = 3; n <= 15 && rest >> field; ++n) {
    if (n == 14) utime = std::atoll(field.c_str());
    if (n == 15) stime = std::atoll(field.c_str());
  }
  return utime + stime;
}

double rss_mib(pid_t pid) {
  const long long kb = status_number(read_proc(pid, "status"), "VmRSS");
  // The kernel gives this figure in kB: "VmRSS: 2048 kB" parses as 2048 and yields 2.0.
  return kb < 0 ? -1 : static_cast<double>(kb) / 1024.0;
}

int open_files(pid_t pid) {
  int n = 0;
  // With an error code instead of exceptions, a process that has gone counts as 0.
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

std::string query(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_busy_timeout(db, 3000);
  sqlite3_stmt* stmt = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* t = sqlite3_column_text(stmt, i);
        out += (i != 0 ? "|" : "") + std::string(t != nullptr ? reinterpret_cast<const char*>(t) : "NULL");
      }
      out += ";";
    }
  } else {
    out = std::string("ERROR: ") + sqlite3_errmsg(db);
  }
  // The statement must be finalized first, or sqlite3_close refuses with SQLITE_BUSY; finalizing
  // the null left by a failed prepare does nothing.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

std::string query_value(const std::string& path, const std::string& sql) {
  std::string out = query(path, sql);
  // Separators between rows stay: "1;2;" becomes "1;2".
  if (!out.empty() && out.back() == ';') out.pop_back();
  return out;
}

bool store_alice(const std::string& path, const std::string& name, int port, std::string& error) {
  if (!storage::open_app_database(path, error)) return false;
  storage::SipAccountUpdate u;
  u.account_name = name;
  u.username = "alice";
  u.password = "alicepw";
  u.domain = "127.0.0.1";
  u.transport = "UDP";
  u.port = port;
  return storage::save_sip_account(path, u, error) > 0;
}

}  // namespace quillon::bench
