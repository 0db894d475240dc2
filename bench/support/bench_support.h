#pragma once

// What the benchmarks share: their command lines, the figures of a process
// read from /proc, the programs they start and the rows they read back from
// a database. Each benchmark's own logic stays in its file.

#include <sys/types.h>

#include <chrono>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace quillon::bench {

// "--name value" pairs and "--name" flags, taken one by one; whatever no
// take() claims is left over, and the benchmark then prints its usage.
class Arguments {
 public:
  Arguments(int argc, char** argv);
  // The value after `name`, when it is given.
  bool take(const std::string& name, std::string& value);
  // As a whole number, kept within [low, high].
  bool take(const std::string& name, int& value, int low, int high);
  bool flag(const std::string& name);
  // Prints "usage: <program> <usage>" and answers false when anything was
  // left over.
  bool all_taken(const char* usage) const;

 private:
  std::string program_;
  std::vector<std::string> words_;
  std::vector<bool> taken_;
};

// False, with "<bench>: <program> is not installed" on stderr, when one of
// the programs is not on the PATH.
bool programs_installed(const char* bench, std::initializer_list<const char*> programs);

// A whole file, "" when it cannot be read (a process gone, no such file).
std::string read_whole(const std::string& path);
// /proc/<pid>/<name>; pid 0 is this process.
std::string read_proc(pid_t pid, const std::string& name);
// A number of a status file ("VmRSS", "Threads", ...), -1 when missing.
long long status_number(const std::string& status, const std::string& key);
// utime + stime of a stat line, and the thread's name.
long long stat_ticks(const std::string& stat, std::string* name = nullptr);
// Resident memory in MiB; pid 0 is this process.
double rss_mib(pid_t pid = 0);
// How many files the process holds open.
int open_files(pid_t pid);

// The rows of `sql` read from the database at `path` opened read-only,
// columns joined by "|" and each row ended by ";" (NULL as "NULL"), with the
// usual 3000 ms busy timeout; "ERROR: ..." when the statement fails to
// prepare, so a checker never takes a failed read for no rows.
std::string query(const std::string& path, const std::string& sql);
// The same without the last row's ";", for one value.
std::string query_value(const std::string& path, const std::string& sql);

// Polls `done` every 20 ms until it holds or `limit` has passed.
template <typename F>
bool wait_until(F done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Makes the database at `path` and stores the peers' account in it: alice
// (password alicepw) at the registrar on 127.0.0.1:`port` over UDP, named
// `name`.
bool store_alice(const std::string& path, const std::string& name, int port, std::string& error);

}  // namespace quillon::bench
