#pragma once

// prosody on 127.0.0.1 as an XMPP server for the domain "localhost":
// STARTTLS with a certificate of a test CA, SCRAM and PLAIN, roster,
// carbons, the message archive, ping and push registrations; group chat at
// "conference.localhost" (with room archives), HTTP file upload at
// "upload.localhost" (up to 10 MiB) over plain HTTP (or HTTPS) on 127.0.0.1 and a SOCKS5 proxy at
// "proxy.localhost". Users are registered before it starts; stop() and
// start() again keep the users, the archive and persistent rooms.

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/peers/peer_process.h"

namespace quillon::testing {

struct ProsodyConfig {
  std::vector<std::pair<std::string, std::string>> users = {
      {"alice", "alicepw"}, {"bob", "bobpw"}, {"carol", "carolpw"}};
  int c2s_port = 0;  // 0 picks a free port, as for the next two
  int http_port = 0;
  int proxy65_port = 0;
  // subjectAltName names of the server certificate.
  std::vector<std::string> certificate_dns = {"localhost"};
  // Messages to an offline user are then kept only by the archive.
  bool offline_storage = false;
  // The HTTP port serves HTTPS (the server certificate, which names
  // 127.0.0.1 too), and upload slots hand out https addresses.
  bool https = false;
};

class Prosody {
 public:
  explicit Prosody(ProsodyConfig config = {});
  ~Prosody();
  Prosody(const Prosody&) = delete;
  Prosody& operator=(const Prosody&) = delete;

  // Writes the configuration and certificates (first time), registers the
  // users, starts prosody and waits until the client port answers.
  bool start(std::string& error, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  void stop();
  // SIGKILL, no goodbye to the clients.
  void kill();
  // SIGSTOP and SIGCONT: connections stay open, nothing is answered.
  void pause();
  void resume();

  // Changes a user's password in the store (takes effect at the next start).
  void set_password(const std::string& user, const std::string& password);
  // Replaces a user's stored roster by `contacts` (address, name), each
  // with presence subscriptions both ways. Write it before the user's
  // first login: a running prosody caches rosters it has read.
  void set_roster(const std::string& user, const std::vector<std::pair<std::string, std::string>>& contacts);

  int c2s_port() const { return config_.c2s_port; }
  int http_port() const { return config_.http_port; }
  int proxy65_port() const { return config_.proxy65_port; }
  // PEM file of the CA that signed the server certificate.
  std::filesystem::path ca_file() const { return dir_.path() / "ca.pem"; }
  const std::filesystem::path& folder() const { return dir_.path(); }
  std::string log_text() const;

 private:
  bool prepare(std::string& error);

  ProsodyConfig config_;
  TempDir dir_{"quillon-prosody"};
  PeerProcess process_;
  bool prepared_ = false;
};

}  // namespace quillon::testing
