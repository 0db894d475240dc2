#pragma once

// A private Xvfb for one test process: it picks a free display itself
// (-displayfd), so parallel tests never race for a display number. Xvfb
// reports every display number it finds taken on the way; its output is
// shown only when it did not start.

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quillon::host::testing {

class XvfbServer {
 public:
  // screen: "WIDTHxHEIGHTxDEPTH". Sets DISPLAY when the server answered.
  explicit XvfbServer(const std::string& screen = "1600x1040x24") {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const int log = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      if (log >= 0) {
        ::dup2(log, 1);
        ::dup2(log, 2);
      }
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    // Xvfb writes the display number and a line feed once it listens.
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty() && log >= 0) {
      char buffer[4096];
      ssize_t n;
      ::lseek(log, 0, SEEK_SET);
      while ((n = ::read(log, buffer, sizeof buffer)) > 0) std::fwrite(buffer, 1, static_cast<size_t>(n), stderr);
    }
    if (log >= 0) ::close(log);
    if (number.empty()) return;
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
  }
  ~XvfbServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace quillon::host::testing
