#pragma once

// dnsmasq on 127.0.0.1 at a high port as an authoritative test DNS server
// for SRV, A and AAAA records. Nothing is forwarded upstream.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/peers/peer_process.h"

namespace quillon::testing {

struct DnsSrvEntry {
  std::string name;    // _sip._udp.example.test
  std::string target;  // empty: "no such service" (target ".")
  int port = 0;
  int priority = 0;
  int weight = 0;
};

struct DnsHostEntry {
  std::string name;
  std::string address;  // IPv4 or IPv6 literal
};

class Dnsmasq {
 public:
  Dnsmasq(std::vector<DnsSrvEntry> srv, std::vector<DnsHostEntry> hosts = {});
  ~Dnsmasq();
  bool start(std::string& error, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  void stop();
  int port() const { return port_; }
  std::string log_text() const { return read_text(dir_.path() / "dnsmasq.log"); }

 private:
  std::vector<DnsSrvEntry> srv_;
  std::vector<DnsHostEntry> hosts_;
  int port_;
  TempDir dir_{"quillon-dnsmasq"};
  PeerProcess process_;
};

}  // namespace quillon::testing
