#include "sip/core/session_timer.h"

#include <algorithm>
#include <limits>
#include <string>

#include "sip/core/address_view.h"
#include "sip/core/headers.h"
#include "sip/core/text.h"

namespace quillon::sip {

namespace {

constexpr char kIntervalTooSmall[] = "Session interval must be at least 90 seconds.";

// Reads the header as read_session_interval does, taking any delta of at
// least `floor` seconds.
bool read_interval(const Message& message, std::string_view name, uint32_t floor,
                   std::optional<uint32_t>& interval, std::optional<bool>& refresher_is_uac,
                   std::string& error) {
  interval.reset();
  refresher_is_uac.reset();
  error.clear();
  const Header* h = nullptr;
  if (!message.find_single_header(name, h, error)) return false;
  if (h == nullptr) return true;
  const std::string_view value = h->value;
  const size_t semicolon = value.find(';');
  uint32_t delta = 0;
  if (!parse_bounded_uint(trim_blanks(value.substr(0, semicolon)), 4294967295u, delta) || delta < floor) {
    error = kIntervalTooSmall;
    return false;
  }
  if (semicolon != std::string_view::npos) {
    ParamListView params;
    if (!read_param_list(value.substr(semicolon), params, error, AddressParseMode::strict)) {
      return false;
    }
    if (const std::optional<ParamView> p = params.find("refresher")) {
      if (p->has_value && equals_ignore_ascii_case(p->value, "uac")) {
        refresher_is_uac = true;
      } else if (p->has_value && equals_ignore_ascii_case(p->value, "uas")) {
        refresher_is_uac = false;
      } else {
        error = "Invalid session refresher.";
        return false;
      }
    }
  }
  interval = delta;
  return true;
}

}  // namespace

bool Message::read_session_interval(std::string_view name, std::optional<uint32_t>& interval,
                                    std::optional<bool>& refresher_is_uac,
                                    std::string& error) const {
  return read_interval(*this, name, kMinSessionInterval, interval, refresher_is_uac, error);
}

bool Message::min_se(std::optional<uint32_t>& interval, std::string& error) const {
  std::optional<bool> ignored;
  return read_session_interval("Min-SE", interval, ignored, error);
}

bool Message::check_session_timer_response(const Message& response,
                                           std::optional<SessionTimerState>& state,
                                           std::string& error) const {
  state.reset();
  if (!is_request || (method != "INVITE" && method != "UPDATE") || response.is_request ||
      response.status < 200 || response.status > 299) {
    error = "Expected a successful session refresh.";
    return false;
  }
  bool required = false;
  std::optional<uint32_t> interval;
  std::optional<bool> refresher_is_uac;
  std::optional<uint32_t> request_min_se;
  if (!response.has_option_tag("Require", "timer", required, error) ||
      !response.read_session_interval("Session-Expires", interval, refresher_is_uac, error) ||
      !min_se(request_min_se, error)) {
    return false;
  }
  if (!interval) {
    if (required) {
      error = "Required session timer is missing.";
      return false;
    }
    std::optional<bool> ignored;
    if (!read_session_interval("Session-Expires", interval, ignored, error)) return false;
    if (!interval) return true;
    refresher_is_uac = true;  // the peer ignored the timer: we refresh
  } else if (!refresher_is_uac) {
    error = "Response has no session refresher.";
    return false;
  }
  const uint32_t minimum = request_min_se.value_or(kMinSessionInterval);
  if (*interval < minimum) {
    error = "Session interval below Min-SE.";
    return false;
  }
  state = SessionTimerState{*interval, minimum, *refresher_is_uac, *refresher_is_uac};
  error.clear();
  return true;
}

int32_t Message::answer_session_timer(uint32_t minimum,
                                      const std::optional<SessionTimerState>& current,
                                      std::optional<SessionTimerState>& state,
                                      std::vector<Header>& headers, std::string& error) const {
  state.reset();
  headers.clear();
  error.clear();
  if (minimum < kMinSessionInterval) return 400;
  bool supported = false;
  bool required = false;
  std::optional<uint32_t> interval;
  std::optional<bool> requested_refresher;
  std::optional<uint32_t> request_min_se;
  // A well-formed Session-Expires under 90 s is read here so that a caller
  // that knows the timer gets 422 with our Min-SE and can retry.
  if (!has_option_tag("Supported", "timer", supported, error) ||
      !has_option_tag("Require", "timer", required, error) ||
      !read_interval(*this, "Session-Expires", 1, interval, requested_refresher, error) ||
      !min_se(request_min_se, error)) {
    return 400;
  }
  const bool timer_known = supported || required;
  if (interval && *interval < kMinSessionInterval && !timer_known) {
    error = kIntervalTooSmall;
    return 400;
  }
  if (interval && request_min_se && *interval < *request_min_se) return 400;
  if (!timer_known && requested_refresher) return 400;
  if (!interval) return 200;

  bool refresher_is_uac;
  if (*interval >= minimum) {
    if (timer_known) {
      if (requested_refresher) {
        refresher_is_uac = *requested_refresher;
      } else {
        refresher_is_uac = !(current && current->local_refresher);
      }
    } else {
      refresher_is_uac = false;
    }
  } else if (timer_known) {
    headers.push_back(Header{"Min-SE", std::to_string(minimum)});
    return 422;
  } else {
    refresher_is_uac = false;
  }
  state = SessionTimerState{*interval, std::min(*interval, minimum), refresher_is_uac,
                            !refresher_is_uac};
  headers.push_back(Header{"Session-Expires", std::to_string(*interval) + ";refresher=" +
                                                  (refresher_is_uac ? "uac" : "uas")});
  if (refresher_is_uac || timer_known) headers.push_back(Header{"Require", "timer"});
  return 200;
}

size_t remove_session_timer_headers(std::vector<Header>& headers) {
  const size_t before = headers.size();
  std::erase_if(headers, [](const Header& h) {
    return header_name_equals(h.name, "Session-Expires") || equals_ignore_ascii_case(h.name, "Min-SE");
  });
  return before - headers.size();
}

void SessionTimer::start(const std::optional<SessionTimerState>& new_state,
                         Clock::time_point now) {
  state = new_state;
  refresh_signalled = false;
  if (!state) return;
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const int64_t interval = state->interval;
  refresh_at = now + milliseconds(interval * 500);
  milliseconds early{0};
  if (!state->local_refresher) early = std::min(milliseconds(interval * 1000 / 3), milliseconds(32000));
  expire_at = now + seconds(interval) - early;
}

int SessionTimer::poll(Clock::time_point now) {
  if (!state) return 0;
  if (now >= expire_at) {
    state.reset();
    return 2;
  }
  if (!state->local_refresher || refresh_signalled || now < refresh_at) return 0;
  refresh_signalled = true;
  return 1;
}

int64_t registration_refresh_ms(int32_t granted_expiry_seconds) {
  if (granted_expiry_seconds <= 0) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(granted_expiry_seconds) * 800;
}

}  // namespace quillon::sip
