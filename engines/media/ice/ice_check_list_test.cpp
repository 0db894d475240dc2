#include "engines/media/ice/ice_check_list.h"

#include <gtest/gtest.h>

namespace quillon::media {
namespace {

IceAddress v4(uint8_t last, uint16_t port) { return {1, port, {10, 0, 0, last}}; }
IceAddress v6(uint8_t first, uint16_t port) {
  IceAddress a{2, port, {}};
  a.address[0] = first;
  a.address[1] = first == 0xfe ? 0x80 : 0x01;
  a.address[15] = 1;
  return a;
}

IceAgentCandidate cand(const std::string& foundation, uint16_t component, IceAddress address,
                       uint32_t type = kIceCandidateHost, uint32_t local_preference = 65535) {
  IceAgentCandidate c;
  c.foundation = foundation;
  c.component = component;
  c.type = type;
  c.address = address;
  c.priority = ice_candidate_priority(type, local_preference, component);
  return c;
}

IncomingIceCheck incoming(uint16_t component, uint16_t local_port, IceAddress source,
                          bool use_candidate = false) {
  IncomingIceCheck c;
  c.component = component;
  c.local_port = local_port;
  c.source = source;
  c.priority = ice_candidate_priority(kIceCandidatePeerReflexive, 65535, component);
  c.use_candidate = use_candidate ? 1 : 0;
  return c;
}

TEST(IcePriority, Formulas) {
  EXPECT_EQ(ice_candidate_priority(kIceCandidateHost, 65535, 1), (126u << 24) + (65535u << 8) + 255);
  EXPECT_EQ(ice_candidate_priority(kIceCandidateServerReflexive, 0x12345, 2),
            (100u << 24) + (0x2345u << 8) + 254);
  EXPECT_EQ(ice_candidate_priority(kIceCandidateRelayed, 0, 1), 255u);
  EXPECT_EQ(ice_candidate_priority(kIceCandidateHost, 1, 257), 0u);
  EXPECT_EQ(ice_pair_priority(5, 3, kIceRoleControlling), (uint64_t{3} << 32) + 11);
  EXPECT_EQ(ice_pair_priority(3, 5, kIceRoleControlled), (uint64_t{3} << 32) + 11);
  EXPECT_EQ(ice_pair_priority(3, 5, kIceRoleControlling), (uint64_t{3} << 32) + 10);
}

TEST(IceCheckList, BuildPairsOnlyMatchingFamiliesAndComponents) {
  struct Case {
    const char* name;
    std::vector<IceAgentCandidate> local, remote;
    size_t pairs;
    IceCheckListState state;
    uint16_t components;
  } cases[] = {
      {"v4 against v6", {cand("a", 1, v4(1, 1000))}, {cand("b", 1, v6(0x20, 2000))}, 0,
       IceCheckListState::failed, 1},
      {"link-local against global", {cand("a", 1, v6(0xfe, 1000))}, {cand("b", 1, v6(0x20, 2000))}, 0,
       IceCheckListState::failed, 1},
      {"two local components, remote one",
       {cand("a", 1, v4(1, 1000)), cand("a", 2, v4(1, 1001))},
       {cand("b", 1, v4(2, 2000))}, 1, IceCheckListState::running, 1},
  };
  for (const Case& c : cases) {
    IceCheckList list(kIceRoleControlling, 100);
    ASSERT_EQ(list.build(c.local, c.remote), 0) << c.name;
    EXPECT_EQ(list.pairs().size(), c.pairs) << c.name;
    EXPECT_EQ(list.state(), c.state) << c.name;
    EXPECT_EQ(list.component_count(), c.components) << c.name;
  }
  IceCheckList list(kIceRoleControlling, 100);
  IceAgentCandidate bad = cand("a-b", 1, v4(1, 1000));
  EXPECT_EQ(list.build({bad}, {cand("b", 1, v4(2, 2000))}), kIceListRefused);
  EXPECT_EQ(list.build({}, {cand("b", 1, v4(2, 2000))}), kIceListRefused);
}

TEST(IceCheckList, KeepsTheHundredBestAndPrunesRedundantPairs) {
  std::vector<IceAgentCandidate> remote;
  for (int i = 0; i < 60; ++i) {
    remote.push_back(cand("r" + std::to_string(i), 1, v4(2, static_cast<uint16_t>(2000 + i)),
                          kIceCandidateHost, static_cast<uint32_t>(60000 - i)));
  }
  IceCheckList list(kIceRoleControlling, 100);
  ASSERT_EQ(list.build({cand("a", 1, v4(1, 1000)), cand("b", 1, v4(3, 1000), kIceCandidateHost, 10)},
                       remote),
            0);
  ASSERT_EQ(list.pairs().size(), 100u);
  for (size_t i = 1; i < list.pairs().size(); ++i) {
    EXPECT_GE(list.pairs()[i - 1].priority, list.pairs()[i].priority);
  }

  // A server-reflexive candidate based on the host candidate adds nothing.
  IceAgentCandidate srflx = cand("s", 1, v4(9, 5000), kIceCandidateServerReflexive);
  srflx.related_address = v4(1, 1000);
  IceCheckList pruned(kIceRoleControlling, 100);
  ASSERT_EQ(pruned.build({cand("a", 1, v4(1, 1000)), srflx}, {cand("r", 1, v4(2, 2000))}), 0);
  ASSERT_EQ(pruned.pairs().size(), 1u);
  EXPECT_EQ(pruned.pairs()[0].local.foundation, "a");
}

TEST(IceCheckList, InitialStatesAndUnfreezingFollowFoundations) {
  // One foundation over two remote candidates and two components: one waiting pair.
  IceCheckList list(kIceRoleControlling, 100);
  ASSERT_EQ(list.build({cand("a", 1, v4(1, 1000)), cand("a", 2, v4(1, 1001))},
                       {cand("b", 1, v4(2, 2000)), cand("b", 1, v4(2, 2002)),
                        cand("b", 2, v4(2, 2001)), cand("b", 2, v4(2, 2003))}),
            0);
  ASSERT_EQ(list.pairs().size(), 4u);
  int waiting = 0;
  for (const auto& p : list.pairs()) waiting += p.state == IcePairState::waiting;
  EXPECT_EQ(waiting, 1);
  EXPECT_EQ(list.pairs()[0].local.component, 1);  // equal priorities: component 1 first
  EXPECT_EQ(list.pairs()[0].state, IcePairState::waiting);

  auto first = list.next_check();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->pair, 0u);
  EXPECT_FALSE(list.next_check());  // the rest stay frozen behind the foundation
  ASSERT_TRUE(list.record_result(0, false, false));
  auto second = list.next_check();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->pair, 1u);
}

TEST(IceCheckList, TriggeredQueueDropsDuplicatesAndPairsInProgress) {
  IceCheckList list(kIceRoleControlling, 100);
  ASSERT_EQ(list.build({cand("a", 1, v4(1, 1000))},
                       {cand("b", 1, v4(2, 2000)), cand("c", 1, v4(3, 3000))}),
            0);
  EXPECT_TRUE(list.enqueue_triggered(1, false));
  EXPECT_TRUE(list.enqueue_triggered(1, false));
  EXPECT_EQ(list.triggered().size(), 1u);
  auto c = list.next_check();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->pair, 1u);
  // A stale entry for a pair in progress is dropped when taken.
  auto d = list.next_check();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->pair, 0u);
  EXPECT_TRUE(list.enqueue_triggered(1, true));
  EXPECT_EQ(list.pairs()[1].state, IcePairState::waiting);  // back from in progress
}

TEST(IceCheckList, NominationSelectsAndPrunes) {
  IceCheckList list(kIceRoleControlling, 100);
  ASSERT_EQ(list.build({cand("a", 1, v4(1, 1000))},
                       {cand("b", 1, v4(2, 2000)), cand("c", 1, v4(3, 3000))}),
            0);
  auto c = list.next_check();
  ASSERT_TRUE(list.record_result(c->pair, true, false));
  EXPECT_TRUE(list.nominate(c->pair));
  auto n = list.next_check();
  ASSERT_TRUE(n);
  EXPECT_TRUE(n->use_candidate);
  ASSERT_TRUE(list.record_result(n->pair, true, true));
  EXPECT_EQ(list.state(), IceCheckListState::completed);
  EXPECT_EQ(list.selected_pair(1), c->pair);
  EXPECT_TRUE(list.pairs()[1 - c->pair].pruned);
  EXPECT_FALSE(list.nominate(c->pair));
}

TEST(IceCheckList, RenominatesWhenTheNominatingCheckFailed) {
  IceCheckList list(kIceRoleControlling, 100);
  ASSERT_EQ(list.build({cand("a", 1, v4(1, 1000))},
                       {cand("b", 1, v4(2, 2000)), cand("c", 1, v4(3, 3000))}),
            0);
  for (int i = 0; i < 2; ++i) {
    auto c = list.next_check();
    ASSERT_TRUE(c);
    ASSERT_TRUE(list.record_result(c->pair, true, false));
  }
  ASSERT_TRUE(list.nominate(0));
  auto n = list.next_check();
  ASSERT_TRUE(n && n->use_candidate);
  ASSERT_TRUE(list.record_result(n->pair, false, false));
  // Every pair valid, nothing left to check: without a new nomination the
  // list would stay running for ever.
  EXPECT_EQ(list.state(), IceCheckListState::running);
  EXPECT_FALSE(list.next_check());
  ASSERT_TRUE(list.renominate());
  auto again = list.next_check();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->use_candidate);
  EXPECT_EQ(again->pair, 1u);  // the other pair that succeeded
  ASSERT_TRUE(list.record_result(again->pair, true, true));
  EXPECT_EQ(list.state(), IceCheckListState::completed);

  IceCheckList controlled(kIceRoleControlled, 100);
  ASSERT_EQ(controlled.build({cand("a", 1, v4(1, 1000))}, {cand("b", 1, v4(2, 2000))}), 0);
  auto c = controlled.next_check();
  ASSERT_TRUE(controlled.record_result(c->pair, true, false));
  EXPECT_FALSE(controlled.renominate());
}

TEST(IceCheckList, RoleSwitchReordersNothingAndDropsNominations) {
  IceCheckList list(kIceRoleControlling, 100);
  ASSERT_EQ(list.build({cand("a", 1, v4(1, 1000), kIceCandidateHost, 100)},
                       {cand("b", 1, v4(2, 2000), kIceCandidateHost, 101),
                        cand("c", 1, v4(3, 3000), kIceCandidateHost, 99)}),
            0);
  const std::string first = list.pairs()[0].remote.foundation;
  ASSERT_TRUE(list.enqueue_triggered(0, true));
  ASSERT_TRUE(list.set_role(kIceRoleControlled));
  EXPECT_EQ(list.pairs()[0].remote.foundation, first);
  EXPECT_TRUE(list.triggered().empty());
  EXPECT_FALSE(list.set_role(kIceRoleControlled));
  EXPECT_FALSE(list.enqueue_triggered(0, true));

  // A 487 answer: the pair goes to the front of the queue under the other role.
  IceCheckList conflict(kIceRoleControlling, 100);
  ASSERT_EQ(conflict.build({cand("a", 1, v4(1, 1000))},
                           {cand("b", 1, v4(2, 2000)), cand("c", 1, v4(3, 3000))}),
            0);
  ASSERT_TRUE(conflict.enqueue_triggered(1, false));
  auto c = conflict.next_check();
  ASSERT_EQ(c->pair, 1u);
  ASSERT_TRUE(conflict.enqueue_triggered(0, false));
  ASSERT_TRUE(conflict.next_check());  // pair 0 in progress too
  ASSERT_TRUE(conflict.on_role_conflict(1, kIceRoleControlled));
  EXPECT_EQ(conflict.role(), kIceRoleControlled);
  EXPECT_EQ(conflict.triggered().front().pair, 1u);
}

TEST(IceCheckList, PeerChecksFindPairsOrLearnPeerReflexive) {
  IceCheckList list(kIceRoleControlled, 100);
  ASSERT_EQ(list.build({cand("a", 1, v4(1, 1000))}, {cand("prflx1", 1, v4(2, 2000))}), 0);
  // A known source: a triggered check; USE-CANDIDATE marks the pair.
  EXPECT_EQ(list.handle_incoming(incoming(1, 1000, v4(2, 2000), true)), 0);
  EXPECT_TRUE(list.pairs()[0].nominate_on_success);
  ASSERT_EQ(list.triggered().size(), 1u);

  // An unknown source becomes a peer-reflexive remote candidate; the
  // foundation skips the one already in use.
  EXPECT_EQ(list.handle_incoming(incoming(1, 1000, v4(7, 7000))), 0);
  ASSERT_EQ(list.pairs().size(), 2u);
  size_t learned = list.pairs()[0].remote.foundation == "prflx1" ? 1 : 0;
  EXPECT_EQ(list.pairs()[learned].remote.foundation, "prflx2");
  EXPECT_EQ(list.pairs()[learned].remote.type, kIceCandidatePeerReflexive);
  EXPECT_EQ(list.pairs()[learned].state, IcePairState::waiting);
  // Queued indexes followed the insertion.
  bool queued_old = false;
  for (const auto& e : list.triggered()) queued_old |= list.pairs()[e.pair].remote.foundation == "prflx1";
  EXPECT_TRUE(queued_old);

  EXPECT_EQ(list.handle_incoming(incoming(1, 4444, v4(8, 8000))), kIceListNoPeerReflexive);
  EXPECT_EQ(list.handle_incoming(incoming(0, 1000, v4(8, 8000))), kIceListRefused);
  IncomingIceCheck conflict = incoming(1, 1000, v4(2, 2000));
  conflict.role_action = 2;
  EXPECT_EQ(list.handle_incoming(conflict), kIceListRefused);

  IceCheckList controlling(kIceRoleControlling, 100);
  ASSERT_EQ(controlling.build({cand("a", 1, v4(1, 1000))}, {cand("b", 1, v4(2, 2000))}), 0);
  EXPECT_EQ(controlling.handle_incoming(incoming(1, 1000, v4(2, 2000), true)), kIceListRefused);

  // A switch the transport decided while the list already moved there (a
  // 487 answer in between) leaves the role alone instead of flipping back.
  IncomingIceCheck switched = incoming(1, 1000, v4(2, 2000));
  switched.role_action = 1;
  switched.switched_to_role = kIceRoleControlled;
  EXPECT_EQ(controlling.handle_incoming(switched), 0);
  EXPECT_EQ(controlling.role(), kIceRoleControlled);
  EXPECT_EQ(controlling.handle_incoming(switched), 0);
  EXPECT_EQ(controlling.role(), kIceRoleControlled);
}

TEST(IceCheckList, ControlledSelectsOnNominatedSuccess) {
  IceCheckList list(kIceRoleControlled, 100);
  ASSERT_EQ(list.build({cand("a", 1, v4(1, 1000))}, {cand("b", 1, v4(2, 2000))}), 0);
  auto c = list.next_check();
  ASSERT_TRUE(list.record_result(c->pair, true, false));
  EXPECT_EQ(list.state(), IceCheckListState::running);
  // The peer nominates a pair that has already succeeded: selected at once.
  EXPECT_EQ(list.handle_incoming(incoming(1, 1000, v4(2, 2000), true)), 0);
  EXPECT_EQ(list.state(), IceCheckListState::completed);
  // Later checks on the selected pair (consent) change nothing.
  EXPECT_EQ(list.handle_incoming(incoming(1, 1000, v4(2, 2000))), 0);
}

}  // namespace
}  // namespace quillon::media
