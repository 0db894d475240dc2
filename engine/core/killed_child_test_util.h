#pragma once

// Kill tests: a child run of this test program works on a database until it
// is killed at a random moment, noting what it has done in a journal file
// that the parent reads afterwards.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace quillon::engine::testing {

// In the child: the database and the journal's descriptor; false when this
// run is not a child (its test then skips).
inline bool killed_child_setting(const char* variable, std::string& database, int& journal) {
  const char* setting = std::getenv(variable);
  if (setting == nullptr) return false;
  const std::string value = setting;
  database = value.substr(0, value.find('|'));
  journal = ::open(value.substr(value.find('|') + 1).c_str(), O_WRONLY | O_APPEND);
  return journal >= 0;
}

inline void note_line(int journal, const std::string& line) {
  const std::string text = line + "\n";
  ASSERT_EQ(::write(journal, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Runs the test `filter` of this program as a child on `database` and
// kills it after a random wait of `min_ms` to `max_ms`.
inline void run_and_kill_child(const char* variable, const std::string& database, const std::string& journal,
                               const std::string& filter, std::mt19937& random, int min_ms, int max_ms) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv(variable, (database + "|" + journal).c_str(), 1);
    ::execl("/proc/self/exe", "quillon_engine_test", ("--gtest_filter=" + filter).c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(min_ms, max_ms)(random)));
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
}

}  // namespace quillon::engine::testing
