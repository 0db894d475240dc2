// The network path signature inside network namespaces the test makes
// itself (root): a veth pair on documentation addresses, with default
// routes that lead nowhere. Nothing is sent; the probe only connects.

#include "engine/core/network_path.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/qv_engine.h"

namespace quillon::engine {
namespace {

// Runs `body` in a child process inside a new network namespace after the
// set-up commands; returns what it wrote, or "!" + the failed step.
std::string in_namespace(const std::vector<std::string>& setup, const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "!pipe";
  const pid_t child = ::fork();
  if (child < 0) return "!fork";
  if (child == 0) {
    ::close(fds[0]);
    std::string out;
    if (::unshare(CLONE_NEWNET) != 0) {
      out = "!unshare";
    } else {
      for (const std::string& command : setup) {
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
          out = "!" + command;
          break;
        }
      }
      if (out.empty()) out = body();
    }
    (void)!::write(fds[1], out.data(), out.size());
    ::close(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return out;
}

bool namespaces_available() {
  return ::geteuid() == 0 && std::system("command -v ip >/dev/null 2>&1") == 0 &&
         in_namespace({}, [] { return std::string("ok"); }) == "ok";
}

const std::vector<std::string> kVeth = {
    "sysctl -w net.ipv6.conf.all.disable_ipv6=1", "ip link set lo up",
    "ip link add qv0 type veth peer name qv1",    "ip addr add 192.0.2.10/24 dev qv0",
    "ip link set qv0 up",                         "ip link set qv1 up",
};

TEST(NetworkPath, SignatureInANamespaceOfOurOwn) {
  if (!namespaces_available()) GTEST_SKIP() << "needs root, ip and network namespaces";

  // IPv4 only, two gateways listed in the opposite order of the result.
  std::vector<std::string> two = kVeth;
  two.push_back("ip route add default via 192.0.2.2 dev qv0 metric 100");
  two.push_back("ip route add default via 192.0.2.1 dev qv0 metric 200");
  EXPECT_EQ(in_namespace(two, network_path_signature), "192.0.2.10|qv0:192.0.2.1|qv0:192.0.2.2|");

  // No route at all: an empty signature whose size query says 1.
  EXPECT_EQ(in_namespace({"ip link set lo up"},
                         [] {
                           char buffer[8] = "x";
                           const size_t size = qv_engine_copy_network_path(buffer, sizeof buffer);
                           return std::to_string(size) + ":" + buffer;
                         }),
            "1:");

  // Forty gateways: the host's 512-byte buffer cuts the text at 511 bytes.
  std::vector<std::string> many = kVeth;
  for (int i = 0; i < 40; ++i) {
    many.push_back("ip route add default via 192.0.2." + std::to_string(100 + i) + " dev qv0 metric " +
                   std::to_string(i + 1));
  }
  const std::string cut = in_namespace(many, [] {
    char buffer[512];
    const size_t size = qv_engine_copy_network_path(buffer, sizeof buffer);
    return std::to_string(size) + ":" + buffer;
  });
  const std::string full = in_namespace(many, network_path_signature);
  ASSERT_GT(full.size(), 511u) << full;
  EXPECT_EQ(cut, std::to_string(full.size() + 1) + ":" + full.substr(0, 511));
}

}  // namespace
}  // namespace quillon::engine
