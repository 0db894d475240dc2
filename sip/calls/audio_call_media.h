#pragma once

// Puts the media engine's AudioCall behind call control's media interface.
// Header-only so that call control itself does not link the media engine:
// whoever builds the call control hooks with this factory links both.

#include <memory>
#include <string>
#include <string_view>

#include "engines/media/call/audio_call.h"
#include "sip/calls/call_media.h"

namespace quillon::sip {

class AudioCallMedia final : public CallMedia {
 public:
  explicit AudioCallMedia(const storage::SipAccount& account) : call_(account) {}

  bool make_offer(const std::string& local_address, uint32_t media_id, std::string& offer, std::string& error,
                  bool video) override {
    return call_.make_offer(local_address, static_cast<int32_t>(media_id), offer, error, video);
  }
  bool answer_offer(std::string_view offer, const media::SessionDescription* parsed, const std::string& local_address,
                    uint32_t media_id, std::string& answer, std::string& error) override {
    const int32_t id = static_cast<int32_t>(media_id);
    if (parsed != nullptr) return call_.answer_offer(std::string(offer), *parsed, local_address, id, answer, error);
    return call_.answer_offer(std::string(offer), local_address, id, answer, error);
  }
  bool apply_early_answer(std::string_view sdp, std::string& reason) override {
    return call_.apply_early_answer(std::string(sdp), reason);
  }
  bool apply_final_answer(std::string_view sdp, std::string& error) override {
    return call_.apply_final_answer(std::string(sdp), error);
  }
  bool apply_answer(std::string_view sdp, const media::SessionDescription* parsed, std::string& error) override {
    if (parsed != nullptr) return call_.apply_answer(*parsed, error);
    return call_.apply_answer(std::string(sdp), error);
  }
  bool start_media(std::string& error) override { return call_.start_media(error); }
  bool answer_reoffer(std::string_view offer, const media::SessionDescription* parsed, std::string& answer,
                      std::string& error, bool keep_hold) override {
    if (parsed != nullptr) return call_.answer_reoffer(std::string(offer), *parsed, keep_hold, answer, error);
    return call_.answer_reoffer(std::string(offer), keep_hold, answer, error);
  }
  bool make_reoffer(bool held, std::string& offer, std::string& error) override {
    return call_.make_reoffer(held ? 1 : 0, offer, error);
  }
  bool make_video_offer(bool enabled, bool held, std::string& offer, std::string& error) override {
    return call_.make_video_offer(enabled, held, offer, error);
  }
  bool migrate_network(const std::string& network_path, bool held, std::string& offer, std::string& error) override {
    return call_.migrate_network(network_path, held ? 1 : 0, offer, error);
  }
  bool can_migrate_network(const std::string& local_address) override {
    return call_.can_migrate_network(local_address);
  }
  bool reconfigure_media(std::string& error) override { return call_.reconfigure_media(error); }
  bool rollback_reinvite(std::string& detail) override { return call_.rollback_reinvite(detail); }
  bool set_muted(bool muted, std::string& error) override { return call_.set_muted(muted, error); }
  bool send_dtmf(int event, std::string& error) override {
    if (event < 0) {
      error = "Audio media is not active or DTMF event is invalid.";
      return false;
    }
    return call_.send_dtmf(static_cast<uint32_t>(event), error);
  }
  bool set_recording(bool start, const std::string& path, std::string& error) override {
    return call_.set_recording(start, path, error);
  }
  bool is_recording() const override { return call_.is_recording(); }
  bool check_media_health(std::string& text) override { return call_.check_media_health(text); }
  bool video_active() const override { return call_.is_video_active(); }
  void disable_video() override { call_.disable_video(); }
  std::optional<NegotiatedDirections> directions() const override {
    if (!call_.direction_state) return std::nullopt;
    return NegotiatedDirections{static_cast<int>(call_.direction_state->remote),
                                static_cast<int>(call_.direction_state->local), call_.direction_state->answered};
  }
  void set_parked(bool parked) override { call_.parked = parked; }
  void reset() override { call_.reset(); }

  media::AudioCall& audio_call() { return call_; }

 private:
  media::AudioCall call_;
};

inline CallMediaFactory audio_call_media_factory() {
  return [](const storage::SipAccount& account) -> std::unique_ptr<CallMedia> {
    return std::make_unique<AudioCallMedia>(account);
  };
}

}  // namespace quillon::sip
