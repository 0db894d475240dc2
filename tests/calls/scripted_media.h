#pragma once

// A scripted CallMedia for tests: every answer is set by the test, every
// call is counted.

#include <string>

#include "sip/calls/call_media.h"

namespace quillon::sip {

struct ScriptedMediaScript {
  bool offer_ok = true;
  bool answer_ok = true;
  bool final_answer_ok = true;
  bool apply_answer_ok = true;
  bool start_ok = true;
  bool healthy = true;
  std::string offer = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                      "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
  std::string answer = "v=0\r\no=- 2 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                       "m=audio 40002 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
  std::string failure = "Scripted media failure.";
  // Counters, shared by every media the factory makes.
  int made = 0;
  int started = 0;
  int resets = 0;
  std::string last_applied;
  // Set by set_recording; a test clears it to end the recording by itself.
  bool recording = false;
};

class ScriptedMedia : public CallMedia {
 public:
  explicit ScriptedMedia(ScriptedMediaScript& script) : s_(script) { ++s_.made; }

  bool make_offer(const std::string&, uint32_t, std::string& offer, std::string& error, bool) override {
    return result(s_.offer_ok, s_.offer, offer, error);
  }
  bool answer_offer(std::string_view, const media::SessionDescription*, const std::string&, uint32_t,
                    std::string& answer, std::string& error) override {
    return result(s_.answer_ok, s_.answer, answer, error);
  }
  bool apply_early_answer(std::string_view, std::string&) override { return true; }
  bool apply_final_answer(std::string_view sdp, std::string& error) override {
    s_.last_applied.assign(sdp);
    return flag(s_.final_answer_ok, error);
  }
  bool apply_answer(std::string_view sdp, const media::SessionDescription*, std::string& error) override {
    s_.last_applied.assign(sdp);
    return flag(s_.apply_answer_ok, error);
  }
  bool start_media(std::string& error) override {
    if (!flag(s_.start_ok, error)) return false;
    ++s_.started;
    return true;
  }
  bool answer_reoffer(std::string_view, const media::SessionDescription*, std::string& answer, std::string& error,
                      bool) override {
    return result(s_.answer_ok, s_.answer, answer, error);
  }
  bool make_reoffer(bool, std::string& offer, std::string& error) override {
    return result(s_.offer_ok, s_.offer, offer, error);
  }
  bool make_video_offer(bool, bool, std::string& offer, std::string& error) override {
    return result(s_.offer_ok, s_.offer, offer, error);
  }
  bool migrate_network(const std::string&, bool, std::string& offer, std::string& error) override {
    return result(s_.offer_ok, s_.offer, offer, error);
  }
  bool can_migrate_network(const std::string&) override { return true; }
  bool reconfigure_media(std::string&) override { return true; }
  bool rollback_reinvite(std::string&) override { return true; }
  bool set_muted(bool, std::string&) override { return true; }
  bool send_dtmf(int, std::string&) override { return true; }
  bool set_recording(bool start, const std::string&, std::string&) override {
    s_.recording = start;
    return true;
  }
  bool is_recording() const override { return s_.recording; }
  bool check_media_health(std::string& text) override {
    if (s_.healthy) return true;
    text = s_.failure;
    return false;
  }
  bool video_active() const override { return false; }
  void disable_video() override {}
  std::optional<NegotiatedDirections> directions() const override { return NegotiatedDirections{}; }
  void set_parked(bool) override {}
  void reset() override { ++s_.resets; }

 private:
  bool flag(bool ok, std::string& error) {
    if (!ok) error = s_.failure;
    return ok;
  }
  bool result(bool ok, const std::string& sdp, std::string& out, std::string& error) {
    if (!flag(ok, error)) return false;
    out = sdp;
    return true;
  }
  ScriptedMediaScript& s_;
};

inline CallMediaFactory scripted_media_factory(ScriptedMediaScript& script) {
  return [&script](const storage::SipAccount&) { return std::make_unique<ScriptedMedia>(script); };
}

}  // namespace quillon::sip
