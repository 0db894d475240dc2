// Stands in for the Outlook contacts companion. It takes no arguments, as the
// real one; the tests choose what it does through its environment:
//   FAKE_CORVANE_DOCUMENT  a file whose bytes it prints
//   FAKE_CORVANE_FLOOD     prints a valid document of exactly this many bytes
//   FAKE_CORVANE_EXIT      its exit code (0)
//   FAKE_CORVANE_STDERR    writes this much to standard error first
//   FAKE_CORVANE_HANG      sleeps until it is killed, after printing
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

long number(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::strtol(value, nullptr, 10) : fallback;
}

void write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

int main() {
  if (const long noise = number("FAKE_CORVANE_STDERR", 0); noise > 0) write_all(2, std::string(noise, 'e'));
  if (const char* path = std::getenv("FAKE_CORVANE_DOCUMENT")) {
    std::ifstream in(path, std::ios::binary);
    write_all(1, std::string(std::istreambuf_iterator<char>(in), {}));
  }
  if (const long size = number("FAKE_CORVANE_FLOOD", 0); size > 0) {
    const std::string head = R"({"status":"granted","contacts":[],"pad":")", tail = "\"}";
    write_all(1, head + std::string(static_cast<size_t>(size) - head.size() - tail.size(), 'x') + tail);
  }
  if (std::getenv("FAKE_CORVANE_HANG") != nullptr) {
    for (;;) ::pause();
  }
  return static_cast<int>(number("FAKE_CORVANE_EXIT", 0));
}
