#pragma once

// kamailio on 127.0.0.1 as a registrar with Digest authentication (db_text)
// over UDP, TCP and TLS. The test CA and the server certificate are made
// with the openssl tool when TLS is on.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/peers/peer_process.h"

namespace quillon::testing {

struct KamailioUser {
  std::string name;
  std::string password;
};

struct KamailioConfig {
  std::vector<KamailioUser> users = {{"alice", "alicepw"}, {"bob", "bobpw"}};
  std::string domain = "127.0.0.1";
  int udp_port = 0;  // 0 picks a free port
  int tcp_port = 0;
  int tls_port = 0;
  bool tls = true;
  // "" (MD5 without an algorithm parameter), "MD5" or "SHA-256".
  std::string algorithm;
  // Names and addresses of the server certificate's subjectAltName.
  std::vector<std::string> certificate_dns = {"localhost"};
  std::vector<std::string> certificate_ips = {"127.0.0.1"};
  // Plays a push relay too: a REGISTER carrying X-Push-Token is saved without
  // a challenge.
  bool accept_push_tokens = false;
  // A presence server too: PUBLISH and SUBSCRIBE of presence, dialog
  // (busy lamp, with the dialogs of calls through it published, and a
  // terminated one for a user without calls) and
  // message-summary, every watcher allowed; expiries of PUBLISH and
  // SUBSCRIBE capped at `presence_max_expires`; registrations down to 1 s.
  bool presence = false;
  int presence_max_expires = 3600;
  // SIP worker processes per UDP listener. Two of them may handle a
  // watcher's SUBSCRIBE and a PUBLISH of its presentity at once and send
  // the older state under the newer NOTIFY CSeq; with one, requests are
  // handled in the order they arrive.
  int children = 2;
  // More addresses to listen on (same ports) besides 127.0.0.1, for peers
  // in other network namespaces; replies leave from the routed address.
  std::vector<std::string> extra_addresses;
  // Script lines run on every request just before it is relayed, and the
  // body of a reply route armed for those requests (empty: none), for a
  // benchmark that rewrites the SDP to put a relay in the media path.
  std::string before_relay;
  std::string reply_route;
};

class Kamailio {
 public:
  explicit Kamailio(KamailioConfig config = {});
  ~Kamailio();

  // Writes the configuration, makes the certificates, starts kamailio and
  // waits until every listener answers. False with `error` (and the log).
  bool start(std::string& error, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  void stop();

  const KamailioConfig& config() const { return config_; }
  int udp_port() const { return config_.udp_port; }
  int tcp_port() const { return config_.tcp_port; }
  int tls_port() const { return config_.tls_port; }
  // PEM file of the CA that signed the server certificate.
  std::filesystem::path ca_file() const { return dir_.path() / "ca.pem"; }
  const std::filesystem::path& folder() const { return dir_.path(); }
  std::string log_text() const { return read_text(dir_.path() / "kamailio.log"); }

 private:
  bool make_certificates(std::string& error);
  void write_config();
  void choose_ports();

  KamailioConfig config_;
  bool ports_chosen_;
  TempDir dir_{"quillon-kamailio"};
  PeerProcess process_;
};

// Makes a self-signed CA (ca.pem, ca.key) in `folder` and a server
// certificate signed by it (server.pem, server.key) with the given
// subjectAltName entries. Used by any TLS peer of the tests.
bool make_test_certificates(const std::filesystem::path& folder, const std::vector<std::string>& dns,
                            const std::vector<std::string>& ips, std::string& error,
                            const std::string& prefix = "");

}  // namespace quillon::testing
