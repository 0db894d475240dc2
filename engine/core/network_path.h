#pragma once

// The network path signature the UI compares to notice a change: the local
// address towards public IPv4 and IPv6, then the gateways of the adapters
// carrying them ("name:gateway"), sorted; each entry ends with "|".

#include <string>
#include <vector>

namespace quillon::engine {

struct AdapterGateway {
  std::string adapter;
  std::string gateway;  // numeric text
};

// The interfaces that are up and running, with their numeric addresses.
struct Adapter {
  std::string name;
  std::vector<std::string> addresses;
};

std::vector<Adapter> list_up_adapters();
// Default-route gateways of every interface, from an rtnetlink route dump.
std::vector<AdapterGateway> list_default_gateways();
std::string network_path_signature();

}  // namespace quillon::engine
