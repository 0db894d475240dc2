#pragma once

// One signalling connection of a SIP account (UDP socket, or TCP/TLS stream)
// with everything that lives as long as it: the trace parser, the client and
// server transaction tables and the callbacks of its owner. Owned and used by
// one SIP worker thread; nothing here is locked.

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net_socket.h"
#include "sip/core/message.h"
#include "sip/core/message_parser.h"
#include "sip/transport/server_resolution.h"
#include "sip/transport/transactions.h"
#include "sip/transport/udp_socket.h"
#include "storage/account/sip_account.h"

namespace quillon::sip {

// Limits for parsing what the transport reads and writes.
ParserLimits transport_parser_limits();

struct StreamConnection {
  int socket = platform::kInvalidSocket;
  SSL_CTX* tls_context = nullptr;
  SSL* tls = nullptr;
  bool want_write = false;
  std::string local_address;
  uint16_t local_port = 0;
};

class SipFlow;

// Tears down a call that was answered (2xx) after this flow cancelled its
// INVITE: checks the 2xx against a client dialog made from the INVITE,
// acknowledges it under `ack_branch` and, for its first arrival (a non-empty
// `bye_branch`), ends the call with a BYE under that branch. Call control
// installs it; it builds both requests from its client dialog and writes them
// with SipFlow::write_message (no client transaction: the BYE is not
// repeated). The branches are fresh "z9hG4bK-" values drawn by the flow.
using CancelledAnswerTeardown =
    std::function<bool(SipFlow& flow, const Message& invite, const Message& response, const std::string& ack_branch,
                       const std::string& bye_branch, std::string& error)>;

class SipFlow {
 public:
  SipFlow();
  ~SipFlow();
  SipFlow(const SipFlow&) = delete;
  SipFlow& operator=(const SipFlow&) = delete;

  // Connecting (server validation, SRV, address policy, NAT64, cancel).
  bool connect_service(std::string host, int port, const std::string& transport, const std::string& tls_name,
                       uint16_t local_port, bool verify_tls, const std::atomic<bool>& cancel, std::string& error,
                       const SrvResolver& srv_resolver = {});
  bool connect(const std::string& host, uint16_t port, bool use_tls, const std::string& tls_name,
               uint16_t local_port, bool verify_tls, std::string& error, bool use_udp);

  // Local identity for Via and Contact.
  std::string local_host() const;
  uint16_t local_port() const;
  std::string local_address() const;
  std::string make_contact_uri(const storage::SipAccount& account) const;

  // Stream transport.
  void close_transport();
  void abort_transport();
  bool read_stream(std::span<uint8_t> buffer, size_t& count, std::string& error);
  bool write_stream(std::span<const uint8_t> bytes, std::string& error);
  bool wait_stream_readable(int milliseconds, bool& ready, std::string& error);
  const std::string& stream_local_address() const { return stream.local_address; }
  uint16_t stream_local_port() const { return stream.local_port; }

  // Transport-independent I/O.
  bool wait_readable(int milliseconds, bool& ready, std::string& error);
  // The same wait, ended early when `wake_fd` (an eventfd) is signalled;
  // the signal is consumed.
  bool wait_readable(int milliseconds, int wake_fd, bool& ready, std::string& error);
  // Bytes as they are (keepalives): no trace, no observer.
  bool write_raw(std::span<const uint8_t> bytes, std::string& error);
  // A message, traced and shown to the observer once.
  bool write_message(const Message& message, std::string& error);

  // Receiving and the server-transaction filter.
  bool receive_datagram(std::span<uint8_t> buffer, size_t& length, std::string& error);
  bool transaction_filter(const Message& message, bool& keep, std::string& error);

  // Transactions and timers.
  bool send_request(const Message& message, std::string& error);
  bool process_timers(std::vector<Message>& timeouts, std::vector<std::string>& unacknowledged_call_ids,
                      std::string& error);
  // When process_timers next has something to do; max() with no timer set.
  SteadyTime next_timer() const;
  // Drops every client transaction and the remembered CANCEL Call-IDs;
  // server transactions stay.
  void forget_transactions();
  // Removes the "REGISTER" client transactions; returns how many.
  size_t drop_register_transactions();
  // The local address the system would use towards host:port (a connected
  // UDP socket, nothing sent).
  bool probe_local_address(std::string& address, std::string& error) const;
  // Reopens the flow on its last endpoint and local port (a taken local port
  // falls back to an ephemeral one).
  bool reconnect(std::string& error);

  // One line of the SIP timing log for a message at one point of its way.
  void trace(const char* event, const Message& message, bool ok);

  LogSink log;
  bool keep_local_port = false;
  uint32_t traffic_class = 0;
  StreamConnection stream;
  std::function<int()> traffic_class_source;
  // Sees every message sent or received, always through redact_for_log.
  std::function<void(bool outgoing, const Message& message)> message_observer;
  std::function<bool()> cancel_requested;
  // The cancel flag of the connect_service call under way; the stream
  // connect and the TLS handshake check it between their waits.
  const std::atomic<bool>* connect_cancel = nullptr;
  std::string ip_version;
  bool relay_prefers_ipv4 = false;
  bool nat64 = false;
  std::string public_host;
  std::string binding_id;
  uint16_t public_port = 0;
  MessageStreamParser trace_parser;
  std::vector<ClientTransaction> client_transactions;
  std::vector<ServerTransaction> server_transactions;
  std::vector<std::string> server_transaction_call_ids;
  UdpSocket udp;
  bool is_udp = false;
  bool is_tls = false;
  bool verify_tls = true;
  // The account's legacy-TLS switch. TLS 1.2 stays the minimum whatever its
  // value: older versions are not offered to any server.
  bool allow_legacy_tls = false;
  // How long a TLS handshake may take; tests shorten it.
  std::chrono::milliseconds tls_handshake_limit{10000};
  std::string host;
  std::string tls_name;
  uint16_t port = 0;
  std::vector<std::string> cancelled_call_ids;
  CancelledAnswerTeardown cancelled_answer_teardown;

 private:
  bool cancelled(const std::atomic<bool>& cancel) const;
  void observe(bool outgoing, const Message& message) const;
};

// Opens the flow's TCP or TLS stream to one host (one step of SipFlow::connect).
bool connect_stream(SipFlow& flow, const std::string& host, uint16_t port, bool use_tls, const std::string& tls_name,
                    uint16_t local_port, bool verify_tls, std::string& error);
// One select on a socket; false when select failed or flagged an exception.
bool wait_socket(int socket, bool for_writing, int milliseconds, bool& ready);

// Address policy steps of SipFlow::connect.
struct ResolvedAddress {
  bool ipv6 = false;
  std::string address;
};
using RouteProbe = std::function<bool(const std::string& address, uint16_t port)>;
bool has_ipv4_route(const std::string& address, uint16_t port);
int ip_version_family(const std::string& policy);
std::vector<ResolvedAddress> order_addresses_by_policy(const std::string& policy, bool relay, uint16_t port,
                                                       std::vector<ResolvedAddress> addresses,
                                                       const RouteProbe& probe);

// For an "Asterisk PBX" registrar: the Contact at the top Via's received and
// rport values; empty otherwise.
std::string nat_contact_from_via(const Message& response, const std::string& contact);

// A copy for observers and logs: Authorization and Proxy-Authorization
// values keep only their scheme.
Message redact_credentials(const Message& message);

// A trace field: at most 160 bytes, unsafe bytes as "_".
std::string sanitize_trace_field(std::string_view text);

// Keeps the Call-IDs that some client transaction's request still carries.
std::vector<std::string>::iterator remove_unreferenced_call_ids(std::vector<std::string>::iterator first,
                                                                std::vector<std::string>::iterator last,
                                                                const SipFlow& flow);

}  // namespace quillon::sip
