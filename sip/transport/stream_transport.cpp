// TCP and TLS stream transport of a SIP flow, and its transport-independent
// write and wait.

#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include "platform/tls_trust.h"
#include "sip/core/ip_literal.h"
#include "sip/core/message_parser.h"
#include "sip/transport/log_text.h"
#include "sip/transport/sip_flow.h"
#include "sip/transport/sip_timing_log.h"

namespace quillon::sip {
namespace {

constexpr int kConnectWaitMs = 10000;
constexpr auto kWriteLimit = std::chrono::seconds(10);
constexpr int kStepWaitMs = 250;

// A stop asked while the stream is still being set up.
bool connect_cancelled(const SipFlow& flow) {
  return flow.connect_cancel != nullptr && flow.connect_cancel->load();
}

constexpr size_t kMaxIo = INT_MAX;

void read_local(StreamConnection& stream) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  std::string text;
  if (::getsockname(stream.socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return;
  if (platform::numeric_host(&local, length, text) != 0) return;
  stream.local_address = text;
  stream.local_port = platform::address_port(&local);
}

}  // namespace

bool wait_socket(int socket, bool for_writing, int milliseconds, bool& ready) {
  ready = false;
  bool exception = false;
  int n = platform::select_socket(socket, for_writing, milliseconds, exception);
  if (n < 0) return false;
  ready = n > 0;
  return !exception;
}

void SipFlow::close_transport() {
  stream.want_write = false;
  if (stream.tls != nullptr) SSL_free(stream.tls);
  stream.tls = nullptr;
  if (stream.tls_context != nullptr) SSL_CTX_free(stream.tls_context);
  stream.tls_context = nullptr;
  if (stream.socket != platform::kInvalidSocket) platform::close_socket(stream.socket);
  stream.socket = platform::kInvalidSocket;
  stream.local_address.clear();
  stream.local_port = 0;
}

void SipFlow::abort_transport() {
  if (stream.socket != platform::kInvalidSocket) (void)platform::set_abortive_linger(stream.socket);
  close_transport();
}

bool connect_stream(SipFlow& flow, const std::string& host, uint16_t port, bool use_tls, const std::string& tls_name,
                    uint16_t local_port, bool verify_tls, std::string& error) {
  flow.close_transport();
  platform::start_sockets();
  const LogSink& log = flow.log;
  const std::string label = use_tls ? "TLS" : "TCP";
  const std::string port_text = std::to_string(port);
  if (log) log(label + " address lookup host=" + quote_uri_host_for_log(host) + " port=" + port_text);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* results = nullptr;
  int rc = ::getaddrinfo(host.c_str(), port_text.c_str(), &hints, &results);
  if (rc != 0) {
    if (log) {
      log(label + " address lookup failed host=" + quote_uri_host_for_log(host) + " port=" + port_text +
          " getaddrinfo " + resolver_error_text(rc));
    }
    error = "The SIP server address could not be resolved.";
    return false;
  }
  bool port_sentence = false;
  for (addrinfo* ai = results; ai != nullptr; ai = ai->ai_next) {
    std::string ip;
    platform::numeric_host(ai->ai_addr, ai->ai_addrlen, ip);
    bool v6 = ai->ai_family == AF_INET6;
    if (log) {
      log(label + " socket attempt ip=" + quote_uri_host_for_log(ip) + " port=" + port_text + " family=" +
          (v6 ? "IPv6" : "IPv4"));
    }
    int s = ::socket(ai->ai_family, SOCK_STREAM, IPPROTO_TCP);
    if (s < 0) {
      if (log) log(label + " socket creation failed " + system_error_text(platform::last_socket_error()));
      continue;
    }
    if (v6 && flow.traffic_class != 0 && !platform::set_ipv6_traffic_class(s, flow.traffic_class)) {
      if (log) log("SIP IPv6 traffic class could not be applied " + system_error_text(platform::last_socket_error()));
    }
    if (!platform::set_nonblocking(s)) {
      if (log) log(label + " nonblocking setup failed " + system_error_text(platform::last_socket_error()));
      platform::close_socket(s);
      continue;
    }
    if (local_port != 0 && !platform::bind_unspecified(s, ai->ai_family, local_port)) {
      int code = platform::last_socket_error();
      if (log) {
        log(label + " local port unavailable port=" + std::to_string(local_port) + " " + system_error_text(code) +
            (flow.keep_local_port ? " action=retry-same-port" : " action=ephemeral-fallback"));
      }
      if (flow.keep_local_port) {
        error = "SIP local port " + std::to_string(local_port) + " is unavailable; retrying the same port.";
        port_sentence = true;
        platform::close_socket(s);
        continue;
      }
    }
    int code = platform::start_connect(s, ai->ai_addr, ai->ai_addrlen);
    if (platform::is_would_block(code)) {
      bool exception = false;
      int n = 0;
      for (int waited = 0; n == 0 && waited < kConnectWaitMs && !connect_cancelled(flow); waited += kStepWaitMs) {
        n = platform::select_socket(s, true, std::min(kStepWaitMs, kConnectWaitMs - waited), exception);
      }
      if (n < 0) code = platform::last_socket_error();
      else if (n == 0) code = platform::timed_out_error();
      else code = platform::pending_connect_result(s);
    } else if (code == 0) {
      code = platform::pending_connect_result(s);
    }
    if (code == 0) {
      flow.stream.socket = s;
      read_local(flow.stream);
      if (log) {
        log(label + " socket connected ip=" + quote_uri_host_for_log(ip) + " port=" + port_text +
            " local_ip=" + quote_uri_host_for_log(flow.stream.local_address) +
            " local_port=" + std::to_string(flow.stream.local_port));
      }
      break;
    }
    if (log) {
      log(label + " socket connect failed ip=" + quote_uri_host_for_log(ip) + " port=" + port_text + " Winsock " +
          system_error_text(code));
    }
    platform::close_socket(s);
  }
  ::freeaddrinfo(results);
  if (flow.stream.socket == platform::kInvalidSocket) {
    if (!port_sentence) error = "Could not connect to the SIP server.";
    return false;
  }
  if (!use_tls) {
    error.clear();
    return true;
  }

  StreamConnection& stream = flow.stream;
  stream.tls_context = SSL_CTX_new(TLS_client_method());
  if (stream.tls_context == nullptr ||
      (verify_tls && platform::load_trust_anchors(stream.tls_context) <= 0)) {
    flow.close_transport();
    error = "Windows certificate trust could not be loaded.";
    return false;
  }
  bool configured = SSL_CTX_set_min_proto_version(stream.tls_context, TLS1_2_VERSION) == 1;
  SSL_CTX_set_verify(stream.tls_context, verify_tls ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
  stream.tls = configured ? SSL_new(stream.tls_context) : nullptr;
  const std::string identity = tls_name.empty() ? host : tls_name;
  bool ip_identity = ip_literal_family(identity) != 0;
  configured = stream.tls != nullptr && SSL_set_fd(stream.tls, stream.socket) == 1;
  if (configured && verify_tls) {
    X509_VERIFY_PARAM* param = SSL_get0_param(stream.tls);
    configured = ip_identity ? X509_VERIFY_PARAM_set1_ip_asc(param, identity.c_str()) == 1
                             : X509_VERIFY_PARAM_set1_host(param, identity.c_str(), identity.size()) == 1;
  }
  if (configured && !ip_identity) configured = SSL_set_tlsext_host_name(stream.tls, identity.c_str()) == 1;
  if (!configured) {
    flow.close_transport();
    error = "TLS identity verification could not be configured.";
    return false;
  }
  auto start = std::chrono::steady_clock::now();
  if (log) {
    log("TLS handshake start identity=" + quote_uri_host_for_log(identity));
    if (!verify_tls) log("TLS certificate verification disabled identity=" + quote_uri_host_for_log(identity));
  }
  int last_ssl_error = 0;
  int socket_error = 0;
  bool deadline = false;
  ERR_clear_error();
  while (true) {
    const auto remaining = flow.tls_handshake_limit - (std::chrono::steady_clock::now() - start);
    if (remaining <= std::chrono::steady_clock::duration::zero()) {
      deadline = true;
      socket_error = 0;
      break;
    }
    if (connect_cancelled(flow)) {
      socket_error = 0;
      break;
    }
    int r = SSL_connect(stream.tls);
    if (r == 1) {
      if (log) log("TLS handshake succeeded identity=" + quote_uri_host_for_log(identity));
      error.clear();
      return true;
    }
    last_ssl_error = SSL_get_error(stream.tls, r);
    if (last_ssl_error == SSL_ERROR_SYSCALL) {
      socket_error = platform::last_socket_error();
      break;
    }
    if (last_ssl_error == SSL_ERROR_WANT_READ || last_ssl_error == SSL_ERROR_WANT_WRITE) {
      bool ready = false;
      const int step = static_cast<int>(std::min<int64_t>(
          kStepWaitMs, std::chrono::duration_cast<std::chrono::milliseconds>(remaining).count() + 1));
      if (wait_socket(stream.socket, last_ssl_error == SSL_ERROR_WANT_WRITE, step, ready)) continue;
      socket_error = platform::last_socket_error();
      break;
    }
    socket_error = 0;
    break;
  }
  if (log) {
    unsigned long code = ERR_peek_last_error();
    std::string message;
    if (code != 0) {
      char buffer[256];
      ERR_error_string_n(code, buffer, sizeof buffer);
      message = buffer;
    }
    long verify = SSL_get_verify_result(stream.tls);
    log("TLS handshake failed identity=" + quote_uri_host_for_log(identity) + " ssl_error=" +
        std::to_string(last_ssl_error) + " openssl_error=" + std::to_string(code) + " openssl_message=" +
        quote_for_log(message) + " socket_error=" + std::to_string(socket_error) + " verify_code=" +
        std::to_string(verify) + " verify_message=" + quote_for_log(X509_verify_cert_error_string(verify)) +
        " deadline_expired=" + (deadline ? "true" : "false"));
  }
  ERR_clear_error();
  flow.close_transport();
  error = "The SIP TLS connection failed certificate verification or timed out.";
  return false;
}

bool SipFlow::read_stream(std::span<uint8_t> buffer, size_t& count, std::string& error) {
  count = 0;
  stream.want_write = false;
  size_t want = buffer.size() < kMaxIo ? buffer.size() : kMaxIo;
  if (stream.tls != nullptr) {
    ERR_clear_error();
    int n = SSL_read(stream.tls, buffer.data(), static_cast<int>(want));
    if (n > 0) {
      count = static_cast<size_t>(n);
      error.clear();
      return true;
    }
    int e = SSL_get_error(stream.tls, n);
    if (e == SSL_ERROR_WANT_READ) {
      error.clear();
      return true;
    }
    if (e == SSL_ERROR_WANT_WRITE) {
      stream.want_write = true;
      error.clear();
      return true;
    }
    ERR_clear_error();
    error = "The SIP connection closed or timed out.";
    return false;
  }
  ssize_t n = platform::receive_bytes(stream.socket, buffer.data(), want);
  if (n > 0) {
    count = static_cast<size_t>(n);
    error.clear();
    return true;
  }
  if (n < 0 && platform::is_would_block(platform::last_socket_error())) {
    error.clear();
    return true;
  }
  error = "The SIP connection closed or timed out.";
  return false;
}

bool SipFlow::wait_stream_readable(int milliseconds, bool& ready, std::string& error) {
  ready = false;
  if (stream.tls != nullptr && SSL_pending(stream.tls) > 0) {
    ready = true;
    return true;
  }
  if (!wait_socket(stream.socket, stream.want_write, milliseconds, ready)) {
    error = "The SIP connection could not be read.";
    return false;
  }
  return true;
}

bool SipFlow::write_stream(std::span<const uint8_t> bytes, std::string& error) {
  auto start = std::chrono::steady_clock::now();
  while (!bytes.empty()) {
    if (std::chrono::steady_clock::now() - start >= kWriteLimit) break;
    size_t chunk = bytes.size() < kMaxIo ? bytes.size() : kMaxIo;
    if (stream.tls != nullptr) {
      ERR_clear_error();
      int n = SSL_write(stream.tls, bytes.data(), static_cast<int>(chunk));
      if (n > 0) {
        bytes = bytes.subspan(static_cast<size_t>(n));
        continue;
      }
      int e = SSL_get_error(stream.tls, n);
      bool ready = false;
      if ((e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) &&
          wait_socket(stream.socket, e == SSL_ERROR_WANT_WRITE, kStepWaitMs, ready)) {
        continue;
      }
      ERR_clear_error();
      break;
    }
    ssize_t n = platform::send_bytes(stream.socket, bytes.data(), chunk);
    if (n > 0) {
      bytes = bytes.subspan(static_cast<size_t>(n));
      continue;
    }
    bool ready = false;
    if (n < 0 && platform::is_would_block(platform::last_socket_error()) &&
        wait_socket(stream.socket, true, kStepWaitMs, ready)) {
      continue;
    }
    break;
  }
  if (!bytes.empty()) {
    error = "The SIP connection could not send data.";
    return false;
  }
  return true;
}

bool SipFlow::wait_readable(int milliseconds, bool& ready, std::string& error) {
  if (!is_udp) return wait_stream_readable(milliseconds, ready, error);
  ready = false;
  if (!udp.is_open() || milliseconds < 0) {
    error = "Invalid SIP datagram wait.";
    return false;
  }
  bool exception = false;
  int n = platform::select_socket(udp.handle, false, milliseconds, exception);
  if (n < 0) {
    error = udp_error_text("wait", udp.peer, platform::last_socket_error());
    return false;
  }
  ready = n > 0;
  return true;
}

bool SipFlow::wait_readable(int milliseconds, int wake_fd, bool& ready, std::string& error) {
  if (wake_fd < 0 || milliseconds <= 0) return wait_readable(milliseconds, ready, error);
  ready = false;
  if (stream.tls != nullptr && SSL_pending(stream.tls) > 0) return wait_readable(0, ready, error);
  const int socket = is_udp ? udp.handle : stream.socket;
  if (socket < 0) return wait_readable(0, ready, error);
  pollfd p[2]{};
  p[0].fd = socket;
  p[0].events = static_cast<short>((!is_udp && stream.want_write ? POLLOUT : POLLIN) | POLLPRI);
  p[1].fd = wake_fd;
  p[1].events = POLLIN;
  const int n = ::poll(p, 2, milliseconds);
  if (n < 0 && errno != EINTR) return wait_readable(0, ready, error);
  if (n > 0 && p[1].revents != 0) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t r = ::read(wake_fd, &count, sizeof count);
  }
  // The socket's own wait decides what its state means.
  if (n > 0 && p[0].revents != 0) return wait_readable(0, ready, error);
  return true;
}

bool SipFlow::write_raw(std::span<const uint8_t> bytes, std::string& error) {
  SipPhaseTimer timer("socket-write", -1, true);
  return is_udp ? udp.send(bytes, error) : write_stream(bytes, error);
}

bool SipFlow::write_message(const Message& message, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!message.serialize(bytes, error)) return false;
  trace("write-begin", message, true);
  observe(true, message);
  const bool ok = write_raw(bytes, error);
  trace("write-end", message, ok);
  return ok;
}

}  // namespace quillon::sip
