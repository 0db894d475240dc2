#pragma once

// Digits sent as tones once a dialled call is answered: after "," two
// seconds pass, at ";" the run waits until the user lets it go on.

#include <QObject>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ui/calls/call_session.h"
#include "ui/platform/app_error.h"

namespace quillon::ui {

struct PostDialNumber {
  std::string number;  // what is dialled
  std::string digits;  // upper case, from the separator on; empty without one

  // A text that is no phone number before its first "," or ";" (a SIP
  // address with parameters) is dialled whole.
  static Result<PostDialNumber> parse(const std::string& text);
};

struct PostDialTimings {
  std::chrono::milliseconds pause{2000};  // a ","
  std::chrono::milliseconds check{200};   // between readiness checks and after each digit
};

class PostDialController : public QObject {
  Q_OBJECT
 public:
  using PhaseOf = std::function<void(const std::string& call_id, std::function<void(Result<CallPhase>)>)>;
  using SendDigits =
      std::function<void(const std::string& call_id, const std::string& digits, std::function<void(Status)>)>;

  PostDialController(PhaseOf phase_of, SendDigits send, PostDialTimings timings = {}, QObject* parent = nullptr);

  // Replaces the call's earlier run, which stops at its next check.
  void start(const std::string& call_id, const std::string& digits);
  void cancelPostDial(const std::string& call_id);
  void continuePostDial(const std::string& call_id);
  bool isWaitingForPostDial(const std::string& call_id) const;
  bool postDialFailed(const std::string& call_id) const;

 signals:
  void postDialChanged();

 private:
  struct Run {
    std::string digits;
    bool waiting = false;
    bool failed = false;
  };
  using RunPtr = std::shared_ptr<Run>;

  bool current(const std::string& call_id, const RunPtr& run) const;
  void step(const std::string& call_id, RunPtr run, size_t index);
  void when_ready(const std::string& call_id, RunPtr run, std::function<void()> go);
  void fail(const std::string& call_id, const RunPtr& run);
  void later(std::chrono::milliseconds wait, std::function<void()> work);

  PhaseOf phase_of_;
  SendDigits send_;
  PostDialTimings timings_;
  std::map<std::string, RunPtr> runs_;
};

}  // namespace quillon::ui
