#include "tests/peers/dnsmasq.h"

namespace quillon::testing {

Dnsmasq::Dnsmasq(std::vector<DnsSrvEntry> srv, std::vector<DnsHostEntry> hosts)
    : srv_(std::move(srv)), hosts_(std::move(hosts)), port_(free_port()) {}

Dnsmasq::~Dnsmasq() { stop(); }

bool Dnsmasq::start(std::string& error, std::chrono::milliseconds timeout) {
  std::string conf;
  conf += "port=" + std::to_string(port_) + "\n";
  conf += "listen-address=127.0.0.1\nbind-interfaces\nno-resolv\nno-hosts\nno-poll\nuser=root\n";
  conf += "log-queries\nlog-facility=" + (dir_.path() / "dnsmasq.log").string() + "\n";
  for (const DnsSrvEntry& s : srv_) {
    conf += "srv-host=" + s.name;
    if (!s.target.empty()) {
      conf += "," + s.target + "," + std::to_string(s.port) + "," + std::to_string(s.priority) + "," +
              std::to_string(s.weight);
    }
    conf += "\n";
  }
  for (const DnsHostEntry& h : hosts_) conf += "host-record=" + h.name + "," + h.address + "\n";
  auto path = dir_.write("dnsmasq.conf", conf);
  if (!process_.start({"dnsmasq", "-k", "--conf-file=" + path.string(), "--pid-file"}, dir_.path() / "stdout.log",
                      error)) {
    return false;
  }
  if (!wait_for_udp_port(port_, timeout)) {
    error = "dnsmasq did not start: " + read_text(dir_.path() / "stdout.log") + log_text();
    stop();
    return false;
  }
  return true;
}

void Dnsmasq::stop() { process_.stop(); }

}  // namespace quillon::testing
