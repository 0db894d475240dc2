#pragma once

// The SIP message value type and its wire form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sip/core/inline_text.h"
#include "sip/core/session_timer_state.h"

namespace quillon::sip {

struct Header {
  std::string name;   // as received or as set (case and compact form kept)
  HeaderText value;   // leading and trailing SP/HTAB removed

  bool operator==(const Header&) const = default;
};

struct Message {
  bool is_request = true;
  std::string method;       // requests only
  std::string request_uri;  // requests only, exactly as on the wire
  int32_t status = 0;       // responses only
  std::string reason;       // responses only, may be empty
  std::vector<Header> headers;  // wire order, repeats kept in place
  std::vector<uint8_t> body;

  bool operator==(const Message&) const = default;

  // Wire form. The serializer writes its own Content-Length (last header)
  // and drops any stored one. On failure `out` is emptied.
  bool serialize(std::vector<uint8_t>& out, std::string& error) const;
  bool serialize(std::string& out, std::string& error) const;

  // Header access (names compared case-insensitively, compact forms
  // expanded). Pointers stay valid until the header list changes.
  const Header* find_header(std::string_view name) const;
  Header* find_header(std::string_view name);
  // Removes every header of this name (ASCII case ignored, compact forms
  // not expanded) and appends one with `value` at the end.
  void set_header(std::string_view name, std::string value);
  // For a header allowed at most once: false with "Duplicate singleton SIP
  // header." when repeated; true with `header` null when absent.
  bool find_single_header(std::string_view name, const Header*& header,
                          std::string& error) const;
  // Whether any header named `name` lists the option tag `tag`.
  bool has_option_tag(std::string_view name, std::string_view tag, bool& found,
                      std::string& error) const;
  // The single RAck header of a PRACK.
  bool parse_rack(uint32_t& rseq, uint32_t& cseq, std::string& method) const;
  // The single RSeq header of a reliable provisional response (1..2^32-1).
  bool parse_rseq(uint32_t& value) const;
  // The first Server header begins with "Asterisk PBX ".
  bool is_asterisk_server() const;

  // Session timers (RFC 4028).
  // Reads the single Session-Expires or Min-SE header. Absent gives true
  // with both outputs absent.
  bool read_session_interval(std::string_view name,
                             std::optional<uint32_t>& interval,
                             std::optional<bool>& refresher_is_uac,
                             std::string& error) const;
  bool min_se(std::optional<uint32_t>& interval, std::string& error) const;
  // On the INVITE or UPDATE this side sent, with its 2xx response.
  bool check_session_timer_response(const Message& response,
                                    std::optional<SessionTimerState>& state,
                                    std::string& error) const;
  // On a received INVITE or UPDATE: 200 accept, 400 Bad Request, 422 Session
  // Interval Too Small. `headers` receives the headers for the response.
  int32_t answer_session_timer(uint32_t minimum,
                               const std::optional<SessionTimerState>& current,
                               std::optional<SessionTimerState>& state,
                               std::vector<Header>& headers,
                               std::string& error) const;
};

}  // namespace quillon::sip
