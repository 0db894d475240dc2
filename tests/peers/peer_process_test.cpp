#include "tests/peers/peer_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

namespace quillon::testing {
namespace {

TEST(PeerProcess, StartsWaitsAndStops) {
  TempDir dir;
  std::string error;
  PeerProcess quick;
  ASSERT_TRUE(quick.start({"sh", "-c", "echo hello; exit 3"}, dir.path() / "quick.log", error)) << error;
  EXPECT_EQ(quick.wait(std::chrono::seconds(5)), 3);
  EXPECT_EQ(read_text(dir.path() / "quick.log"), "hello\n");

  PeerProcess slow;
  ASSERT_TRUE(slow.start({"sleep", "30"}, dir.path() / "slow.log", error)) << error;
  EXPECT_TRUE(slow.running());
  slow.stop();
  EXPECT_FALSE(slow.running());
}

TEST(PeerProcess, MissingProgramIsAnError) {
  TempDir dir;
  std::string error;
  PeerProcess p;
  EXPECT_FALSE(p.start({"no-such-program-quillon"}, dir.path() / "x.log", error));
  EXPECT_NE(error.find("not installed"), std::string::npos);
}

TEST(PeerProcess, FreePortsAreDistinctAndBindable) {
  auto ports = free_ports(4);
  std::set<int> unique(ports.begin(), ports.end());
  EXPECT_EQ(unique.size(), 4u);
  // Bindable by the peer it is handed to, over both transports.
  for (int port : ports) {
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
      const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
      ASSERT_GE(fd, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << port;
      ::close(fd);
    }
  }
}

}  // namespace
}  // namespace quillon::testing
