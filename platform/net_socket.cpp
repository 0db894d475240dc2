#include "platform/net_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <climits>
#include <mutex>
#include <cstring>
#include <system_error>

namespace quillon::platform {

void start_sockets() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

int last_socket_error() { return errno; }

std::string socket_error_message(int code) { return std::system_category().message(code); }

bool is_would_block(int code) {
  return code == EWOULDBLOCK || code == EAGAIN || code == EINPROGRESS;
}

int timed_out_error() { return ETIMEDOUT; }

bool set_nonblocking(int socket) {
  int flags = ::fcntl(socket, F_GETFL, 0);
  if (flags < 0) return false;
  return ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool set_ipv6_traffic_class(int socket, uint32_t traffic_class) {
  int value = static_cast<int>(traffic_class);
  return ::setsockopt(socket, IPPROTO_IPV6, IPV6_TCLASS, &value, sizeof value) == 0;
}

bool set_abortive_linger(int socket) {
  linger l{};
  l.l_onoff = 1;
  l.l_linger = 0;
  return ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0;
}

void close_socket(int socket) {
  if (socket != kInvalidSocket) ::close(socket);
}

int start_connect(int socket, const void* address, size_t address_length) {
  if (::connect(socket, static_cast<const sockaddr*>(address), static_cast<socklen_t>(address_length)) == 0) {
    return 0;
  }
  return errno == 0 ? EINVAL : errno;
}

int pending_connect_result(int socket) {
  int value = 0;
  socklen_t length = sizeof value;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &value, &length) != 0) return errno;
  return value;
}

bool bind_unspecified(int socket, int family, uint16_t port) {
  sockaddr_storage storage{};
  socklen_t length;
  if (family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_any;
    a->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_ANY);
    a->sin_port = htons(port);
    length = sizeof(sockaddr_in);
  }
  return ::bind(socket, reinterpret_cast<sockaddr*>(&storage), length) == 0;
}

uint16_t address_port(const void* address) {
  const auto* a = static_cast<const sockaddr*>(address);
  if (a->sa_family == AF_INET6) return ntohs(static_cast<const sockaddr_in6*>(address)->sin6_port);
  if (a->sa_family == AF_INET) return ntohs(static_cast<const sockaddr_in*>(address)->sin_port);
  return 0;
}

ssize_t send_bytes(int socket, const void* data, size_t size) {
  return ::send(socket, data, size, MSG_NOSIGNAL);
}

ssize_t receive_bytes(int socket, void* data, size_t size) { return ::recv(socket, data, size, 0); }

ssize_t receive_datagram(int socket, void* data, size_t size) {
  // MSG_TRUNC makes Linux return the real datagram length, so a datagram cut
  // to fit the buffer can be told apart and refused.
  ssize_t n = ::recv(socket, data, size, MSG_TRUNC);
  if (n < 0) return n;
  if (static_cast<size_t>(n) > size) {
    errno = EMSGSIZE;
    return -1;
  }
  return n;
}

int select_socket(int socket, bool for_writing, long milliseconds, bool& exception) {
  // poll() in place of select(): no FD_SETSIZE ceiling, as with Winsock.
  exception = false;
  if (socket < 0) {
    errno = EBADF;
    return -1;
  }
  pollfd p{};
  p.fd = socket;
  p.events = static_cast<short>((for_writing ? POLLOUT : POLLIN) | POLLPRI);
  if (milliseconds < 0) milliseconds = 0;
  int timeout = milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
  int n = ::poll(&p, 1, timeout);
  if (n < 0) return -1;
  if (n == 0) return 0;
  if (p.revents & POLLNVAL) {
    errno = EBADF;
    return -1;
  }
  // Winsock's exception set holds out-of-band data and, while connecting, a
  // failed connect.
  exception = (p.revents & POLLPRI) != 0 || (for_writing && (p.revents & POLLERR) != 0);
  return 1;
}

int numeric_host(const void* address, size_t address_length, std::string& host) {
  char buffer[NI_MAXHOST];
  int rc = ::getnameinfo(static_cast<const sockaddr*>(address), static_cast<socklen_t>(address_length), buffer,
                         sizeof buffer, nullptr, 0, NI_NUMERICHOST);
  if (rc != 0) return rc;
  host = buffer;
  return 0;
}

std::string resolver_error_message(int code) {
  if (code == EAI_SYSTEM) return std::system_category().message(errno);
  return ::gai_strerror(code);
}

}  // namespace quillon::platform
