/*
 * Answers a roster request at once from the roster or failure the test set, but writes each action
 * down as text and keeps its callback waiting until the test calls answer, so a test can look at
 * the screen while an action is still under way.
 */
#pragma once

// For the tests: a conference roster gateway whose answers the test gives.

#include <string>
#include <vector>

#include "ui/calls/conference_roster_gateway.h"

namespace quillon::ui::testing {

struct ScriptedRoster : ConferenceRosterGateway {
  std::vector<CallParty> roster;
  bool fail_roster = false;
  std::vector<std::string> actions;
  std::vector<Done<Ok>> pending;
  void conferenceRoster(const std::string&, const std::vector<CallParty>&, Done<std::vector<CallParty>> done) override {
    if (fail_roster) return done(AppError::of(AppError::Kind::kNetwork, "down"));
    done(roster);
  }
  void muteConferenceParticipant(const std::string&, const CallParty& p, bool muted, Done<Ok> done) override {
    actions.push_back((muted ? "mute " : "unmute ") + p.identity);
    pending.push_back(std::move(done));
  }
  void endConferenceParticipant(const std::string&, const CallParty& p, Done<Ok> done) override {
    actions.push_back("drop " + p.identity);
    pending.push_back(std::move(done));
  }
  void restoreConferenceParticipant(const std::string&, const CallParty& p, Done<Ok> done) override {
    actions.push_back("add " + p.identity);
    pending.push_back(std::move(done));
  }
  void endConference(const std::string&, Done<Ok> done) override {
    actions.push_back("end");
    pending.push_back(std::move(done));
  }
  // Answers the action that has waited longest; at least one must be pending. Its callback leaves
  // the queue before it runs, because it may start another action that adds to pending.
  void answer(Status s) {
    auto d = std::move(pending.front());
    pending.erase(pending.begin());
    d(std::move(s));
  }
};

}  // namespace quillon::ui::testing
