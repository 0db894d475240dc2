#include "engines/media/stun/ice_stun.h"

#include <gtest/gtest.h>

namespace quillon::media {
namespace {

const IceCredentials kAlice{"alic", "alicepassword0123456789"};
const IceCredentials kBob{"bob1", "bobpassword01234567890a"};

IceCheckRequest alice_check(uint32_t role, uint64_t tie, bool use_candidate = false) {
  IceCheckRequest r;
  r.transaction_id = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  r.local = kAlice;
  r.remote = kBob;
  r.role = role;
  r.tie_breaker = tie;
  r.priority = 1862270975;
  r.use_candidate = use_candidate;
  return r;
}

TEST(IceStun, CredentialRules) {
  EXPECT_TRUE(valid_ice_ufrag("abcd"));
  EXPECT_FALSE(valid_ice_ufrag("abc"));
  EXPECT_FALSE(valid_ice_ufrag("ab-d"));
  EXPECT_FALSE(valid_ice_ufrag(std::string(257, 'a')));
  EXPECT_TRUE(valid_ice_credentials({"abcd", std::string(22, 'p')}));
  EXPECT_FALSE(valid_ice_credentials({"abcd", std::string(21, 'p')}));

  IceCheckRequest r = alice_check(kIceRoleControlling, 5);
  r.remote.password = std::string(21, 'x');
  EXPECT_TRUE(build_ice_check_request(r).empty());
  r.remote.password = std::string(22, 'x');
  const StunBytes m = build_ice_check_request(r);
  ASSERT_FALSE(m.empty());
  StunMessage in;
  EXPECT_EQ(check_ice_request(m.data(), m.size(), {kBob.ufrag, r.remote.password}, kAlice.ufrag,
                              kIceRoleControlled, 9, &in),
            0);
}

TEST(IceStun, RefusesBadCheckRequests) {
  IceCheckRequest r = alice_check(kIceRoleControlled, 5, true);
  EXPECT_TRUE(build_ice_check_request(r).empty());  // controlled never nominates
  r = alice_check(kIceRoleControlling, 5);
  r.priority = 0;
  EXPECT_TRUE(build_ice_check_request(r).empty());
  r.priority = 2147483648u;
  EXPECT_TRUE(build_ice_check_request(r).empty());
}

TEST(IceStun, IncomingCheckIsAuthenticated) {
  const StunBytes m = build_ice_check_request(alice_check(kIceRoleControlling, 5, true));
  StunMessage in;
  ASSERT_EQ(check_ice_request(m.data(), m.size(), kBob, kAlice.ufrag, kIceRoleControlled, 9, &in),
            0);
  EXPECT_EQ(in.username, "bob1:alic");
  EXPECT_TRUE(in.has_use_candidate);
  EXPECT_EQ(in.role_conflict, RoleConflictAction::none);
  // Swapped ufrags, a wrong password, a flipped byte.
  EXPECT_EQ(check_ice_request(m.data(), m.size(), {kAlice.ufrag, kBob.password}, kBob.ufrag,
                              kIceRoleControlled, 9, &in),
            kIceNotAuthenticated);
  EXPECT_EQ(check_ice_request(m.data(), m.size(), {kBob.ufrag, kAlice.password}, kAlice.ufrag,
                              kIceRoleControlled, 9, &in),
            kIceNotAuthenticated);
  StunBytes bad = m;
  bad[bad.size() - 1] ^= 1;
  EXPECT_EQ(check_ice_request(bad.data(), bad.size(), kBob, kAlice.ufrag, kIceRoleControlled, 9, &in),
            kIceNotAuthenticated);
  EXPECT_EQ(check_ice_request(m.data(), m.size(), {"ab", kBob.password}, kAlice.ufrag,
                              kIceRoleControlled, 9, &in),
            kIceMissingInput);
  // A success response is not a request.
  StunBindingSuccess s;
  s.mapped_address.port = 1;
  s.integrity_key = ice_password_bytes(kBob);
  s.fingerprint = true;
  const StunBytes resp = build_stun_binding_success(s);
  EXPECT_EQ(check_ice_request(resp.data(), resp.size(), kBob, kAlice.ufrag, kIceRoleControlled, 9, &in),
            kIceWrongMessage);
}

TEST(IceStun, RoleConflictDecision) {
  struct Case {
    uint32_t peer_role;
    uint64_t peer_tie;
    uint32_t our_role;
    uint64_t our_tie;
    RoleConflictAction expected;
  } cases[] = {
      {kIceRoleControlling, 10, kIceRoleControlling, 5, RoleConflictAction::switch_role},
      {kIceRoleControlling, 10, kIceRoleControlling, 20, RoleConflictAction::answer_487},
      {kIceRoleControlling, 10, kIceRoleControlling, 10, RoleConflictAction::answer_487},
      {kIceRoleControlled, 10, kIceRoleControlled, 5, RoleConflictAction::answer_487},
      {kIceRoleControlled, 10, kIceRoleControlled, 10, RoleConflictAction::switch_role},
      {kIceRoleControlled, 10, kIceRoleControlled, ~0ull, RoleConflictAction::switch_role},
      {kIceRoleControlling, 10, kIceRoleControlled, 5, RoleConflictAction::none},
      {kIceRoleControlled, 10, kIceRoleControlling, 5, RoleConflictAction::none},
  };
  for (const Case& c : cases) {
    const StunBytes m = build_ice_check_request(alice_check(c.peer_role, c.peer_tie));
    StunMessage in;
    ASSERT_EQ(check_ice_request(m.data(), m.size(), kBob, kAlice.ufrag, c.our_role, c.our_tie, &in), 0);
    EXPECT_EQ(in.role_conflict, c.expected) << c.peer_role << " " << c.our_role << " " << c.our_tie;
  }
}

TEST(IceStun, AnswersAreMatchedAndAuthenticated) {
  const IceCheckRequest r = alice_check(kIceRoleControlling, 5);
  const StunBytes m = build_ice_check_request(r);
  StunMessage in;
  ASSERT_EQ(check_ice_request(m.data(), m.size(), kBob, kAlice.ufrag, kIceRoleControlled, 9, &in), 0);
  const IceAddress source{1, 40000, {127, 0, 0, 1}};
  const StunBytes ok = build_ice_check_success(in, source, kBob);
  IceAddress mapped;
  ASSERT_EQ(check_ice_success_response(ok.data(), ok.size(), r.transaction_id, kBob, &mapped), 0);
  EXPECT_TRUE(same_ice_address(mapped, source));
  StunTransactionId other = r.transaction_id;
  other[11] ^= 1;
  EXPECT_EQ(check_ice_success_response(ok.data(), ok.size(), other, kBob, &mapped),
            kIceWrongTransaction);
  EXPECT_EQ(check_ice_success_response(ok.data(), ok.size(), r.transaction_id,
                                       {kBob.ufrag, kAlice.password}, &mapped),
            kIceNotAuthenticated);
  uint16_t code = 0;
  EXPECT_EQ(check_ice_error_response(ok.data(), ok.size(), r.transaction_id, kBob, &code),
            kIceWrongMessage);

  const StunBytes conflict = build_ice_role_conflict_error(in, kBob);
  ASSERT_EQ(check_ice_error_response(conflict.data(), conflict.size(), r.transaction_id, kBob, &code), 0);
  EXPECT_EQ(code, 487);
  in.role_conflict = RoleConflictAction::answer_487;
  EXPECT_TRUE(build_ice_check_success(in, source, kBob).empty());
}

}  // namespace
}  // namespace quillon::media
