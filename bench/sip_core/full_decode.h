#pragma once

// Reads, through the project's own readers, every header sofia-sip decodes
// when it parses a message: Via (branch, received, rport), From and To with
// their tags, Contact, CSeq, Call-ID, Max-Forwards, Route, Record-Route,
// Expires and Content-Type.

#include <optional>
#include <string>
#include <vector>

#include "sip/core/address.h"
#include "sip/core/headers.h"
#include "sip/core/message.h"

namespace quillon::bench {

struct DecodedVia {
  std::string sent_by;
  std::vector<sip::Parameter> params;
  const sip::Parameter* branch = nullptr;
  const sip::Parameter* received = nullptr;
  const sip::Parameter* rport = nullptr;
};

struct DecodedMessage {
  std::vector<DecodedVia> vias;
  sip::Address from, to;
  std::string from_tag, to_tag;
  std::vector<sip::Address> contacts, routes, record_routes;
  uint32_t cseq = 0;
  std::string cseq_method;
  std::string call_id;
  std::optional<uint32_t> max_forwards, expires;
  std::string content_type;
  std::vector<sip::Parameter> content_type_params;
};

// Comma-separated addresses of one header value.
inline bool decode_addresses(const sip::Header& h, std::vector<sip::Address>& out, std::vector<std::string>& items,
                             std::string& error) {
  if (h.value == "*") return true;
  if (!sip::split_header_values(h.value, items, error)) return false;
  for (const std::string& item : items) {
    sip::Address& a = out.emplace_back();
    if (!sip::parse_address(item, a, error)) return false;
  }
  return true;
}

inline bool decode_number(const sip::Header& h, std::optional<uint32_t>& out) {
  uint32_t v = 0;
  if (!sip::parse_bounded_uint(h.value, 4294967295u, v)) return false;
  out = v;
  return true;
}

inline bool decode_vias(const sip::Header& h, std::vector<DecodedVia>& out, std::vector<std::string>& items,
                        std::string& error) {
  if (!sip::split_header_values(h.value, items, error)) return false;
  for (const std::string& item : items) {
    DecodedVia& via = out.emplace_back();
    const size_t semicolon = item.find(';');
    via.sent_by = item.substr(0, semicolon);
    if (semicolon != std::string::npos &&
        !sip::parse_params(std::string_view(item).substr(semicolon), via.params, error)) {
      return false;
    }
  }
  return true;
}

// One pass over the headers; the first From, To, Call-ID, Max-Forwards,
// Expires and Content-Type count, as find_header would pick them.
inline bool full_decode(const sip::Message& m, DecodedMessage& d, std::string& error) {
  std::vector<std::string> items;
  bool have_from = false, have_to = false, have_call_id = false, have_type = false;
  for (const sip::Header& h : m.headers) {
    const std::string_view name = h.name;
    bool ok = true;
    if (sip::header_name_equals(name, "Via")) {
      ok = decode_vias(h, d.vias, items, error);
    } else if (sip::header_name_equals(name, "From")) {
      if (!have_from) ok = sip::parse_address(h.value, d.from, error);
      have_from = true;
    } else if (sip::header_name_equals(name, "To")) {
      if (!have_to) ok = sip::parse_address(h.value, d.to, error);
      have_to = true;
    } else if (sip::header_name_equals(name, "Contact")) {
      ok = decode_addresses(h, d.contacts, items, error);
    } else if (sip::header_name_equals(name, "Route")) {
      ok = decode_addresses(h, d.routes, items, error);
    } else if (sip::header_name_equals(name, "Record-Route")) {
      ok = decode_addresses(h, d.record_routes, items, error);
    } else if (sip::header_name_equals(name, "Call-ID")) {
      if (!have_call_id) d.call_id = h.value;
      have_call_id = true;
    } else if (sip::header_name_equals(name, "Max-Forwards")) {
      if (!d.max_forwards) ok = decode_number(h, d.max_forwards);
    } else if (sip::header_name_equals(name, "Expires")) {
      if (!d.expires) ok = decode_number(h, d.expires);
    } else if (sip::header_name_equals(name, "Content-Type")) {
      if (!have_type) {
        const size_t semicolon = h.value.find(';');
        d.content_type = h.value.substr(0, semicolon);
        ok = semicolon == std::string::npos ||
             sip::parse_params(std::string_view(h.value).substr(semicolon), d.content_type_params, error);
      }
      have_type = true;
    }
    if (!ok) return false;
  }
  if (!have_from || !have_to || !sip::parse_cseq(m, d.cseq, d.cseq_method, error)) return false;
  for (DecodedVia& via : d.vias) {
    via.branch = sip::find_param(via.params, "branch");
    via.received = sip::find_param(via.params, "received");
    via.rport = sip::find_param(via.params, "rport");
  }
  if (const sip::Parameter* tag = sip::find_param(d.from.params, "tag"); tag && tag->value) d.from_tag = *tag->value;
  if (const sip::Parameter* tag = sip::find_param(d.to.params, "tag"); tag && tag->value) d.to_tag = *tag->value;
  return true;
}

}  // namespace quillon::bench
