#pragma once

// Small POSIX socket helpers. The SIP transport was written against the
// Winsock behaviours listed here, so they are kept: a connect that is still
// running reports "would block", an oversize datagram is a receive error
// (never a silently cut one) and the IPv6 traffic class is a plain option.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillon::platform {

constexpr int kInvalidSocket = -1;

// The once-per-process start of socket use (where Winsock needs WSAStartup):
// SIGPIPE is ignored, so that a write to a closed connection, also one made
// inside the TLS library, fails with EPIPE instead of ending the process.
// Thread-safe; later calls do nothing.
void start_sockets();

// The last socket error of this thread (errno).
int last_socket_error();
// The system's message text for a socket or resolver error code.
std::string socket_error_message(int code);

// Error numbers the transport compares against.
bool is_would_block(int code);  // EWOULDBLOCK, EAGAIN or EINPROGRESS
int timed_out_error();          // ETIMEDOUT

bool set_nonblocking(int socket);
// IPV6_TCLASS on an IPv6 socket.
bool set_ipv6_traffic_class(int socket, uint32_t traffic_class);
// SO_LINGER on with a zero time, so that closing resets the connection.
bool set_abortive_linger(int socket);
// Closes a valid socket; harmless on kInvalidSocket.
void close_socket(int socket);

// Starts a connect; returns 0 when connected at once, else the error code
// (is_would_block() for a connect still running).
int start_connect(int socket, const void* address, size_t address_length);
// The pending-connect outcome (SO_ERROR): 0 connected, else the error code.
int pending_connect_result(int socket);

// Binds to `port` on the unspecified address of the family (AF_INET or
// AF_INET6); false with last_socket_error() when the port is taken.
bool bind_unspecified(int socket, int family, uint16_t port);
// The port of an IPv4 or IPv6 socket address, in host order.
uint16_t address_port(const void* address);

// One send on a connected socket without SIGPIPE; -1 with last_socket_error().
ssize_t send_bytes(int socket, const void* data, size_t size);
// One recv on a stream socket; -1 with last_socket_error().
ssize_t receive_bytes(int socket, void* data, size_t size);
// One datagram into the buffer. A datagram longer than the buffer is
// consumed and reported as -1 with EMSGSIZE, as Winsock does.
ssize_t receive_datagram(int socket, void* data, size_t size);

// One readiness wait on the socket, as Winsock's select() with the socket in
// the write set (`for_writing`) or the read set, and always in the exception
// set. Returns -1 when the wait failed, 0 on a time-out, else 1; `exception`
// tells whether it was flagged exceptional.
int select_socket(int socket, bool for_writing, long milliseconds, bool& exception);

// Numeric host text of a socket address (getnameinfo NI_NUMERICHOST); 0 on
// success, else the resolver code.
int numeric_host(const void* address, size_t address_length, std::string& host);
// The resolver's message for a getaddrinfo/getnameinfo code.
std::string resolver_error_message(int code);

}  // namespace quillon::platform
