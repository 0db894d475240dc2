#pragma once

// The call media of peer tests: real SDP (PCMU) on a UDP port it holds open,
// answers checked against its offer, a 20 ms PCMU packet stream to the far
// end once media starts, and a count of the RTP that arrives.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "engines/media/sdp/session_description.h"
#include "sip/calls/call_media.h"

namespace quillon::testing {

struct StandInStats {
  std::atomic<int> rtp_received{0};
  std::atomic<int> rtp_sent{0};
  std::atomic<int> answers_refused{0};
  std::atomic<int> started{0};
};

class StandInMedia : public sip::CallMedia {
 public:
  explicit StandInMedia(std::shared_ptr<StandInStats> stats);
  ~StandInMedia() override;

  bool make_offer(const std::string& local_address, uint32_t media_id, std::string& offer, std::string& error,
                  bool video) override;
  bool answer_offer(std::string_view offer, const media::SessionDescription* parsed, const std::string& local_address,
                    uint32_t media_id, std::string& answer, std::string& error) override;
  bool apply_early_answer(std::string_view sdp, std::string& reason) override;
  bool apply_final_answer(std::string_view sdp, std::string& error) override;
  bool apply_answer(std::string_view sdp, const media::SessionDescription* parsed, std::string& error) override;
  bool start_media(std::string& error) override;
  bool answer_reoffer(std::string_view offer, const media::SessionDescription* parsed, std::string& answer,
                      std::string& error, bool keep_hold) override;
  bool make_reoffer(bool held, std::string& offer, std::string& error) override;
  bool make_video_offer(bool enabled, bool held, std::string& offer, std::string& error) override;
  bool migrate_network(const std::string& path, bool held, std::string& offer, std::string& error) override;
  bool can_migrate_network(const std::string& local_address) override;
  bool reconfigure_media(std::string&) override { return true; }
  bool rollback_reinvite(std::string&) override { return true; }
  bool set_muted(bool, std::string&) override { return true; }
  bool send_dtmf(int, std::string&) override { return true; }
  bool set_recording(bool, const std::string&, std::string& error) override;
  bool is_recording() const override { return false; }
  bool check_media_health(std::string&) override { return true; }
  bool video_active() const override { return false; }
  void disable_video() override {}
  std::optional<sip::NegotiatedDirections> directions() const override;
  void set_parked(bool) override {}
  void reset() override;

 private:
  bool take_remote(const media::SessionDescription& sdp, std::string& error);
  std::string local_sdp();

  std::shared_ptr<StandInStats> stats_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::string address_ = "127.0.0.1";  // written into our SDP
  uint64_t version_ = 1;
  media::SessionDescription offer_;
  bool offered_ = false;
  std::string remote_address_;
  uint16_t remote_port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread receiver_;
  std::thread sender_;
};

sip::CallMediaFactory stand_in_factory(std::shared_ptr<StandInStats> stats);

}  // namespace quillon::testing
