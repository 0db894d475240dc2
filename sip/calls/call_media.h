#pragma once

// What call control asks of a call's media: every operation of the per-call
// media object, as one interface. The media engine implements it; tests use
// a scripted double. Call control never sees media any other way.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engines/media/sdp/session_description.h"
#include "storage/account/sip_account.h"

namespace quillon::sip {

// Directions are 0 sendrecv, 1 sendonly, 2 recvonly, 3 inactive.
struct NegotiatedDirections {
  int remote = 0;
  int offered = 0;
  bool offered_known = false;
};

class CallMedia {
 public:
  virtual ~CallMedia() = default;

  virtual bool make_offer(const std::string& local_address, uint32_t media_id, std::string& offer, std::string& error,
                          bool video) = 0;
  // `parsed`, when not null, is the body already parsed within
  // media::kSdpLimits by call control; the media reads it instead of parsing
  // the text again. Null: the media parses the text itself.
  virtual bool answer_offer(std::string_view offer, const media::SessionDescription* parsed,
                            const std::string& local_address, uint32_t media_id, std::string& answer,
                            std::string& error) = 0;
  virtual bool apply_early_answer(std::string_view sdp, std::string& reason) = 0;
  virtual bool apply_final_answer(std::string_view sdp, std::string& error) = 0;
  virtual bool apply_answer(std::string_view sdp, const media::SessionDescription* parsed, std::string& error) = 0;
  virtual bool start_media(std::string& error) = 0;
  virtual bool answer_reoffer(std::string_view offer, const media::SessionDescription* parsed, std::string& answer,
                              std::string& error, bool keep_hold) = 0;
  virtual bool make_reoffer(bool held, std::string& offer, std::string& error) = 0;
  virtual bool make_video_offer(bool enabled, bool held, std::string& offer, std::string& error) = 0;
  virtual bool migrate_network(const std::string& network_path, bool held, std::string& offer,
                               std::string& error) = 0;
  virtual bool can_migrate_network(const std::string& local_address) = 0;
  virtual bool reconfigure_media(std::string& error) = 0;
  virtual bool rollback_reinvite(std::string& detail) = 0;
  virtual bool set_muted(bool muted, std::string& error) = 0;
  virtual bool send_dtmf(int event, std::string& error) = 0;
  virtual bool set_recording(bool start, const std::string& path, std::string& error) = 0;
  // True while the call's recording is being written; a recording can end
  // without being asked to (a renegotiation it cannot follow, a full disk).
  virtual bool is_recording() const = 0;
  // False with a text when encryption failed, ICE failed or consent was lost.
  virtual bool check_media_health(std::string& text) = 0;
  virtual bool video_active() const = 0;
  virtual void disable_video() = 0;
  virtual std::optional<NegotiatedDirections> directions() const = 0;
  virtual void set_parked(bool parked) = 0;
  // Stops and frees all media of the call.
  virtual void reset() = 0;
};

// Makes a call's media from the account's media settings.
using CallMediaFactory = std::function<std::unique_ptr<CallMedia>(const storage::SipAccount&)>;

}  // namespace quillon::sip
