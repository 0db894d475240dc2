/*
 * Declares the interface through which a hosted conference's roster is read and changed; each
 * request names its call by id and takes a callback whose Result carries either the value or the
 * error.
 */
#pragma once

// The actions of a hosted conference's roster: mute, drop, add back, end.

#include <functional>
#include <string>
#include <vector>

#include "ui/calls/call_session.h"
#include "ui/platform/app_error.h"

namespace quillon::ui {

class ConferenceRosterGateway {
 public:
  template <class T>
  using Done = std::function<void(Result<T>)>;
  // Virtual, so an implementation can be destroyed through a pointer to this interface.
  virtual ~ConferenceRosterGateway() = default;
  virtual void conferenceRoster(const std::string& call_id, const std::vector<CallParty>& participants,
                                Done<std::vector<CallParty>> done) = 0;
  virtual void muteConferenceParticipant(const std::string& call_id, const CallParty& party, bool muted,
                                         Done<Ok> done) = 0;
  virtual void endConferenceParticipant(const std::string& call_id, const CallParty& party, Done<Ok> done) = 0;
  virtual void restoreConferenceParticipant(const std::string& call_id, const CallParty& party, Done<Ok> done) = 0;
  virtual void endConference(const std::string& call_id, Done<Ok> done) = 0;
};

}  // namespace quillon::ui
