#include "sip/core/session_timer.h"

#include <limits>

#include <gtest/gtest.h>

namespace quillon::sip {
namespace {

using namespace std::chrono_literals;
using Clock = SessionTimer::Clock;

Message request(std::vector<Header> headers, const char* method = "INVITE") {
  Message m;
  m.method = method;
  m.request_uri = "sip:b@x";
  m.headers = std::move(headers);
  return m;
}

Message ok(std::vector<Header> headers) {
  Message m;
  m.is_request = false;
  m.status = 200;
  m.reason = "OK";
  m.headers = std::move(headers);
  return m;
}

TEST(ReadSessionInterval, DeltaAndRefresher) {
  struct Case {
    std::vector<Header> headers;
    bool ok;
    std::optional<uint32_t> interval;
    std::optional<bool> uac;
    const char* error;
  } kCases[] = {
      {{{"Session-Expires", "90"}}, true, 90, std::nullopt, ""},
      {{{"x", " 1800 ;refresher=UAS"}}, true, 1800, false, ""},
      {{{"Session-Expires", "1800;Refresher=uac;x=1"}}, true, 1800, true, ""},
      {{}, true, std::nullopt, std::nullopt, ""},
      {{{"Session-Expires", "89"}}, false, std::nullopt, std::nullopt,
       "Session interval must be at least 90 seconds."},
      {{{"Session-Expires", ""}}, false, std::nullopt, std::nullopt,
       "Session interval must be at least 90 seconds."},
      {{{"Session-Expires", "4294967296"}}, false, std::nullopt, std::nullopt,
       "Session interval must be at least 90 seconds."},
      {{{"Session-Expires", "1800;refresher=both"}}, false, std::nullopt, std::nullopt,
       "Invalid session refresher."},
      {{{"Session-Expires", "1800;refresher"}}, false, std::nullopt, std::nullopt,
       "Invalid session refresher."},
      {{{"Session-Expires", "1800;;"}}, false, std::nullopt, std::nullopt,
       "Empty or excessive header values."},
      {{{"Session-Expires", "1800"}, {"x", "1800"}}, false, std::nullopt, std::nullopt,
       "Duplicate singleton SIP header."},
  };
  for (const Case& c : kCases) {
    std::optional<uint32_t> interval = 1;
    std::optional<bool> uac = true;
    std::string error = "stale";
    const bool result = request(c.headers).read_session_interval("Session-Expires", interval, uac, error);
    SCOPED_TRACE(c.headers.empty() ? "none" : c.headers[0].value);
    EXPECT_EQ(result, c.ok);
    EXPECT_EQ(error, c.error);
    if (c.ok) {
      EXPECT_EQ(interval, c.interval);
      EXPECT_EQ(uac, c.uac);
    }
  }
  std::optional<uint32_t> min;
  std::string error;
  ASSERT_TRUE(request({{"Min-SE", "600"}}).min_se(min, error));
  EXPECT_EQ(min, 600u);
}

TEST(CheckSessionTimerResponse, AsUac) {
  const Header offer{"Session-Expires", "1800"};
  struct Case {
    const char* name;
    std::vector<Header> request_headers;
    std::vector<Header> response_headers;
    bool ok;
    std::optional<SessionTimerState> state;
    const char* error;
  } kCases[] = {
      {"peer ignores timer", {offer}, {}, true, SessionTimerState{1800, 90, true, true}, ""},
      {"no timer either side", {}, {}, true, std::nullopt, ""},
      {"required but missing", {offer}, {{"Require", "timer"}}, false, std::nullopt,
       "Required session timer is missing."},
      {"below Min-SE", {offer, {"Min-SE", "600"}}, {{"Session-Expires", "300;refresher=uas"}}, false,
       std::nullopt, "Session interval below Min-SE."},
      {"no refresher", {offer}, {{"Session-Expires", "1800"}}, false, std::nullopt,
       "Response has no session refresher."},
      {"peer refreshes", {offer, {"Min-SE", "120"}}, {{"Session-Expires", "900;refresher=uas"}}, true,
       SessionTimerState{900, 120, false, false}, ""},
      {"we refresh", {offer}, {{"Session-Expires", "900;refresher=uac"}, {"Require", "timer"}}, true,
       SessionTimerState{900, 90, true, true}, ""},
      {"bad require", {offer}, {{"Require", "a b"}}, false, std::nullopt,
       "Invalid or excessive option tags."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::optional<SessionTimerState> state = SessionTimerState{};
    std::string error = "stale";
    EXPECT_EQ(request(c.request_headers).check_session_timer_response(ok(c.response_headers), state, error),
              c.ok);
    EXPECT_EQ(state, c.state);
    if (!c.ok) {
      EXPECT_EQ(error, c.error);
    }
  }
  std::optional<SessionTimerState> state;
  std::string error;
  Message failure = ok({});
  failure.status = 486;
  EXPECT_FALSE(request({offer}).check_session_timer_response(failure, state, error));
  EXPECT_EQ(error, "Expected a successful session refresh.");
  EXPECT_FALSE(request({offer}, "BYE").check_session_timer_response(ok({}), state, error));
  EXPECT_EQ(error, "Expected a successful session refresh.");
}

TEST(AnswerSessionTimer, AsUas) {
  const Header supported{"Supported", "timer"};
  const SessionTimerState local{1800, 90, false, true};
  struct Case {
    const char* name;
    std::vector<Header> headers;
    uint32_t minimum;
    std::optional<SessionTimerState> current;
    int32_t status;
    std::optional<SessionTimerState> state;
    std::vector<Header> response_headers;
  } kCases[] = {
      {"supported, no refresher", {supported, {"Session-Expires", "1800"}}, 90, std::nullopt, 200,
       SessionTimerState{1800, 90, true, false},
       {{"Session-Expires", "1800;refresher=uac"}, {"Require", "timer"}}},
      {"inside a call we refresh", {supported, {"Session-Expires", "1800"}}, 90, local, 200,
       SessionTimerState{1800, 90, false, true},
       {{"Session-Expires", "1800;refresher=uas"}, {"Require", "timer"}}},
      {"requested refresher wins", {supported, {"x", "1800;refresher=uas"}}, 90, std::nullopt, 200,
       SessionTimerState{1800, 90, false, true},
       {{"Session-Expires", "1800;refresher=uas"}, {"Require", "timer"}}},
      {"not supported", {{"Session-Expires", "1800"}}, 90, std::nullopt, 200,
       SessionTimerState{1800, 90, false, true}, {{"Session-Expires", "1800;refresher=uas"}}},
      {"not supported with refresher", {{"Session-Expires", "1800;refresher=uac"}}, 90, std::nullopt,
       400, std::nullopt, {}},
      {"too small", {supported, {"Session-Expires", "900"}}, 1800, std::nullopt, 422, std::nullopt,
       {{"Min-SE", "1800"}}},
      {"too small, not supported", {{"Session-Expires", "900"}}, 1800, std::nullopt, 200,
       SessionTimerState{900, 900, false, true}, {{"Session-Expires", "900;refresher=uas"}}},
      {"below own Min-SE", {supported, {"Session-Expires", "100"}, {"Min-SE", "200"}}, 90, std::nullopt,
       400, std::nullopt, {}},
      {"no timer", {supported}, 90, std::nullopt, 200, std::nullopt, {}},
      {"bad minimum", {supported}, 89, std::nullopt, 400, std::nullopt, {}},
      {"below 90", {supported, {"Session-Expires", "10"}}, 90, std::nullopt, 422, std::nullopt,
       {{"Min-SE", "90"}}},
      {"below 90, required", {{"Require", "timer"}, {"Session-Expires", "89;refresher=uac"}}, 90, std::nullopt,
       422, std::nullopt, {{"Min-SE", "90"}}},
      {"unreadable", {supported, {"Session-Expires", "ten"}}, 90, std::nullopt, 400, std::nullopt, {}},
      {"zero", {supported, {"Session-Expires", "0"}}, 90, std::nullopt, 400, std::nullopt, {}},
      {"below 90, bad refresher", {supported, {"Session-Expires", "10;refresher=x"}}, 90, std::nullopt, 400,
       std::nullopt, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::optional<SessionTimerState> state = SessionTimerState{};
    std::vector<Header> headers = {{"old", "x"}};
    std::string error;
    EXPECT_EQ(request(c.headers).answer_session_timer(c.minimum, c.current, state, headers, error),
              c.status);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(headers, c.response_headers);
  }
  std::optional<SessionTimerState> state;
  std::vector<Header> headers;
  std::string error;
  EXPECT_EQ(request({{"Session-Expires", "10"}}).answer_session_timer(90, std::nullopt, state, headers, error),
            400);
  EXPECT_EQ(error, "Session interval must be at least 90 seconds.");
}

TEST(RemoveSessionTimerHeaders, KeepsTheRest) {
  std::vector<Header> headers = {{"x", "90"}, {"A", "1"}, {"min-se", "90"}, {"Session-Expires", "90"},
                                 {"B", "2"}};
  EXPECT_EQ(remove_session_timer_headers(headers), 3u);
  EXPECT_EQ(headers, (std::vector<Header>{{"A", "1"}, {"B", "2"}}));
}

TEST(SessionTimer, RefreshesOnceAndExpires) {
  const Clock::time_point t = Clock::now();
  SessionTimer timer;
  EXPECT_EQ(timer.poll(t), 0);
  timer.start(SessionTimerState{1800, 90, true, true}, t);
  EXPECT_TRUE(timer.active());
  EXPECT_EQ(timer.poll(t + 899s), 0);
  EXPECT_EQ(timer.poll(t + 900s), 1);
  EXPECT_EQ(timer.poll(t + 901s), 0);
  EXPECT_EQ(timer.poll(t + 1800s - 1ns), 0);
  EXPECT_EQ(timer.poll(t + 1800s), 2);
  EXPECT_FALSE(timer.active());
  EXPECT_EQ(timer.poll(t + 1801s), 0);
}

TEST(SessionTimer, PeerRefresherExpiresEarly) {
  const Clock::time_point t = Clock::now();
  SessionTimer timer;
  timer.start(SessionTimerState{1800, 90, false, false}, t);
  for (auto at : {0s, 900s, 1000s}) EXPECT_EQ(timer.poll(t + at), 0);
  EXPECT_EQ(timer.poll(t + 1768s - 1ns), 0);
  EXPECT_EQ(timer.poll(t + 1768s), 2);

  timer.start(SessionTimerState{90, 90, true, false}, t);
  EXPECT_EQ(timer.poll(t + 60s - 1ns), 0);
  EXPECT_EQ(timer.poll(t + 60s), 2);

  timer.start(SessionTimerState{1800, 90, true, true}, t);
  timer.stop();
  EXPECT_EQ(timer.poll(t + 2000s), 0);
  timer.start(std::nullopt, t);
  EXPECT_FALSE(timer.active());
}

TEST(RegistrationRefresh, EightyPercent) {
  EXPECT_EQ(registration_refresh_ms(3600), 2880000);
  EXPECT_EQ(registration_refresh_ms(0), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(registration_refresh_ms(-5), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(registration_refresh_ms(std::numeric_limits<int32_t>::max()), 2147483647LL * 800);
}

}  // namespace
}  // namespace quillon::sip
