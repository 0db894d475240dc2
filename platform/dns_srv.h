#pragma once

// DNS SRV queries (RFC 2782) through glibc's resolver. The process-wide
// querier can be replaced, so tests answer from a table or point the
// resolver at a DNS server of their own on loopback.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillon::platform {

struct DnsSrvAnswer {
  uint16_t priority = 0;
  uint16_t weight = 0;
  uint16_t port = 0;
  std::string target;  // as in the answer, trailing dot included when present
  uint32_t ttl = 0;
};

struct DnsSrvResult {
  int status = 0;       // 0 when the query was answered; else the resolver's code
  std::string message;  // the resolver's text for status
  std::vector<DnsSrvAnswer> answers;
};

class SrvQuerier {
 public:
  virtual ~SrvQuerier() = default;
  // One SRV query for `name`; answers in the order the server gave them.
  virtual DnsSrvResult query(const std::string& name) = 0;
};

// res_nquery against the system's resolver configuration, or against one
// IPv4 name server (numeric address and port) when `server` is not empty.
class ResolverSrvQuerier : public SrvQuerier {
 public:
  ResolverSrvQuerier() = default;
  ResolverSrvQuerier(std::string server, uint16_t port) : server_(std::move(server)), port_(port) {}
  DnsSrvResult query(const std::string& name) override;

 private:
  std::string server_;
  uint16_t port_ = 53;
};

// The querier every SRV lookup of the process uses; a ResolverSrvQuerier on
// the system configuration unless replaced. Thread-safe.
std::shared_ptr<SrvQuerier> srv_querier();
// Replaces it; nullptr restores the system one.
void set_srv_querier(std::shared_ptr<SrvQuerier> querier);

// Parses a DNS answer message; false when it is malformed.
bool parse_srv_answer(const unsigned char* message, int length, std::vector<DnsSrvAnswer>& answers);

}  // namespace quillon::platform
