#include "platform/net_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace quillon::platform {
namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

uint16_t bound_port(int s) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

TEST(NetSocket, OversizeDatagramIsAnError) {
  int rx = ::socket(AF_INET, SOCK_DGRAM, 0);
  int tx = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a = loopback(0);
  ASSERT_EQ(::bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  a = loopback(bound_port(rx));
  char big[300] = {};
  ASSERT_EQ(::sendto(tx, big, sizeof big, 0, reinterpret_cast<sockaddr*>(&a), sizeof a), 300);
  ASSERT_EQ(::sendto(tx, big, 10, 0, reinterpret_cast<sockaddr*>(&a), sizeof a), 10);
  bool exception = false;
  ASSERT_EQ(select_socket(rx, false, 1000, exception), 1);
  char small[100];
  EXPECT_EQ(receive_datagram(rx, small, sizeof small), -1);
  EXPECT_EQ(last_socket_error(), EMSGSIZE);
  // The cut datagram is gone; the next one arrives whole.
  EXPECT_EQ(receive_datagram(rx, small, sizeof small), 10);
  EXPECT_EQ(select_socket(rx, false, 10, exception), 0);
  close_socket(rx);
  close_socket(tx);
}

TEST(NetSocket, PendingConnectCompletesOrFails) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  a = loopback(bound_port(listener));
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_TRUE(set_nonblocking(s));
  int code = start_connect(s, &a, sizeof a);
  EXPECT_TRUE(code == 0 || is_would_block(code)) << code;
  bool exception = false;
  ASSERT_EQ(select_socket(s, true, 2000, exception), 1);
  EXPECT_EQ(pending_connect_result(s), 0);
  EXPECT_TRUE(set_abortive_linger(s));
  close_socket(s);
  close_socket(listener);

  // Nothing listens: the outcome is a refusal, reported through SO_ERROR.
  int dead = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_TRUE(set_nonblocking(dead));
  code = start_connect(dead, &a, sizeof a);
  if (is_would_block(code)) {
    ASSERT_EQ(select_socket(dead, true, 2000, exception), 1);
    code = pending_connect_result(dead);
  }
  EXPECT_EQ(code, ECONNREFUSED);
  EXPECT_FALSE(socket_error_message(code).empty());
  close_socket(dead);
  close_socket(kInvalidSocket);  // harmless
}

TEST(NetSocket, TrafficClassOnIpv6Socket) {
  int s = ::socket(AF_INET6, SOCK_DGRAM, 0);
  if (s < 0) GTEST_SKIP() << "no IPv6 in this kernel";
  EXPECT_TRUE(set_ipv6_traffic_class(s, 184));
  int value = 0;
  socklen_t len = sizeof value;
  ASSERT_EQ(::getsockopt(s, IPPROTO_IPV6, IPV6_TCLASS, &value, &len), 0);
  EXPECT_EQ(value, 184);
  close_socket(s);
}

TEST(NetSocket, NumericHost) {
  sockaddr_in a = loopback(5060);
  std::string host;
  ASSERT_EQ(numeric_host(&a, sizeof a, host), 0);
  EXPECT_EQ(host, "127.0.0.1");
  EXPECT_FALSE(resolver_error_message(EAI_NONAME).empty());
}

}  // namespace
}  // namespace quillon::platform
