#pragma once

// The media side of one SIP call: builds our offers and answers, takes the
// peer's, starts and reconfigures the streams and runs in-call controls.
// Used only on the account's SIP worker thread; it knows nothing of dialogs.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engines/media/sdp/media_section.h"
#include "engines/media/sdp/offer_answer.h"
#include "engines/media/sdp/session_description.h"
#include "engines/media/sdp/transport_attributes.h"
#include "engines/media/session/qv_owned_media.h"
#include "storage/account/qos_settings.h"
#include "storage/account/sip_account.h"

namespace quillon::media {

using PayloadFormat = AudioPayload;

// The codec id of a format we can run (0 PCMU .. 7 AMR-WB).
bool payload_codec_id(const PayloadFormat& format, uint32_t& codec_id);

struct MediaRoute {
  std::string local_address;
  std::string remote_address;
  bool nat64 = false;
};

struct MediaSettings {
  uint8_t encrypt_audio = 0;
  uint8_t ice_enabled = 0;
  uint8_t video_enabled = 0;
  std::vector<std::string> codec_preferences;
  bool hosted = false;
  std::string key_exchange = "SDES";
  std::string zrtp_cache_path;
};

struct DirectionState {
  MediaDirection remote = MediaDirection::sendrecv;
  MediaDirection local = MediaDirection::sendrecv;
  bool answered = false;
};

// Suite number of the activation record (-1 none) and its key+salt length.
bool parse_srtp_suite(std::string_view name, int& suite, size_t& key_length);
std::string encode_base64(const std::vector<uint8_t>& bytes);
bool decode_base64(const std::string& text, std::vector<uint8_t>& out);
bool fill_random(std::vector<uint8_t>& bytes, std::string& error);
bool make_sdes_offers(std::vector<SdesCryptoLine>& entries, std::vector<std::vector<uint8_t>>& keys,
                      std::string& error);
std::vector<VideoPayload> default_video_formats();
// Our answer to an offered H.264 fmtp: a profile-level-id of ours when it
// has none, and at least level 2.8 when the offer asks for less.
std::string answer_h264_fmtp(std::string_view offered);
MediaDirection answer_direction(MediaDirection offered, bool holding);
// Overwrites the bytes so that no copy of a key outlives its buffer.
void wipe(std::vector<uint8_t>& bytes);
void wipe(std::string& text);

// The ICE clock of one stream: a thread that steps the session every 20 ms
// and publishes the ICE state; the owner reads it from the SIP worker.
struct IceThread {
  std::atomic<int32_t> state{0};
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> finished{false};
  qv_owned_media_session* session = nullptr;
  std::thread thread;
};
bool start_ice_thread(IceThread& record, qv_owned_media_session* session, const IceAttributes& local,
                      const IceAttributes& remote, bool rtcp_mux, bool controlling, uint64_t tie_breaker,
                      const qv_owned_media_activate_config& config, std::string& error);
void replace_ice_thread(std::unique_ptr<IceThread>& slot, std::unique_ptr<IceThread> next);

// What a peer's re-offer may change, kept to put back when it fails. Local
// ICE, our ICE role for audio, our last offer, the sessions and their ICE
// threads stay as they are.
struct ReinviteSnapshot {
  std::vector<PayloadFormat> offered_audio_formats, negotiated_audio_formats, candidate_audio_formats;
  std::vector<SdesCryptoLine> offered_audio_crypto, negotiated_audio_crypto;
  std::vector<std::vector<uint8_t>> local_audio_keys;
  std::vector<uint8_t> audio_local_key, audio_remote_key;
  std::string remote_audio_address;
  qv_owned_media_activate_config audio_config{};
  bool audio_rtcp_mux = false;
  std::optional<SessionDescription> remote_description;
  std::optional<DirectionState> direction_state;
  std::optional<IceAttributes> audio_remote_ice, video_remote_ice;
  bool audio_ice_dropped = false, video_ice_dropped = false;
  bool video_change_pending = false, video_wanted = false, video_negotiated = false;
  std::string remote_video_address;
  std::vector<SdesCryptoLine> offered_video_crypto;
  std::vector<std::vector<uint8_t>> local_video_keys;
  std::vector<uint8_t> video_local_key, video_remote_key;
  qv_owned_media_activate_config video_config{};
  bool video_rtcp_mux = false;
  bool video_ice_controlling = false;
  bool had_video_session = false;
  // The o= version goes up by exactly one per description the peer sees.
  uint64_t sdp_version = 1;
};

class AudioCall {
 public:
  using AddressProbe = std::function<std::string(const std::string& address, uint16_t port)>;
  using Nat64Synthesizer = std::function<std::string(const std::string& ipv4)>;

  explicit AudioCall(const storage::SipAccount& account);
  ~AudioCall();
  AudioCall(const AudioCall&) = delete;
  AudioCall& operator=(const AudioCall&) = delete;

  void disable_video();
  bool uses_sdes() const;
  bool video_allowed() const;
  bool video_uses_sdes() const;
  void apply_qos(qv_owned_media_reserve_config& record, bool video) const;

  MediaRoute media_route(const std::string& host, uint16_t port, const std::string& policy, bool nat64_allowed) const;
  MediaRoute route_for_address(const std::string& address, int family, const std::string& policy,
                               bool nat64_allowed, const AddressProbe& probe,
                               const Nat64Synthesizer& synthesize) const;
  static std::string local_address_toward(const std::string& address, uint16_t port);
  std::string nat64_address_for_host(const std::string& host) const;
  bool check_remote_address(std::string& address, std::string& error) const;
  bool can_migrate_network(const std::string& address) const;
  bool migrate_network(const std::string& address, unsigned hold, std::string& sdp, std::string& error);

  // Security.
  bool prepare_media_security(std::string& error);
  bool write_zrtp_hashes(std::string& sdp, std::string& error) const;

  // Offers.
  int codec_rank(const PayloadFormat& format) const;
  bool make_offer(const std::string& local_host, int32_t media_id, std::string& sdp, std::string& error,
                  bool video);
  bool make_reoffer(unsigned held, std::string& sdp, std::string& error);
  bool make_video_offer(bool enable, bool held, std::string& sdp, std::string& error);
  std::vector<PayloadFormat> video_reoffer_codecs() const;
  bool make_local_ice(bool video, std::string& error);
  bool write_ice_attributes(std::string& sdp, std::string& error) const;
  bool apply_stun_mapping(std::string& sdp, std::string& error);
  bool finalize_local_sdp(std::string& sdp, std::string& error, bool append_video);

  // Remote transport and ZRTP hashes.
  bool apply_remote_transport(const SessionDescription& remote, const OfferTransports& transports, bool video,
                              bool answer, std::string& error);
  bool apply_remote_zrtp_hashes(const SessionDescription& remote, std::string& error);

  // Answers.
  bool answer_offer(const std::string& offer, const std::string& local_host, int32_t media_id, std::string& sdp,
                    std::string& error);
  bool answer_reoffer(const std::string& offer, bool held, std::string& sdp, std::string& error);
  bool apply_answer(const std::string& answer, std::string& error);
  // The same from a body the caller has already parsed within kSdpLimits:
  // `remote` is `offer` parsed, so it is not parsed again here.
  bool answer_offer(const std::string& offer, const SessionDescription& remote, const std::string& local_host,
                    int32_t media_id, std::string& sdp, std::string& error);
  bool answer_reoffer(const std::string& offer, const SessionDescription& remote, bool held, std::string& sdp,
                      std::string& error);
  bool apply_answer(SessionDescription answer, std::string& error);
  bool apply_early_answer(const std::string& answer, std::string& error);
  bool apply_final_answer(const std::string& answer, std::string& error);
  bool start_media(std::string& error);
  bool activate_stream(bool video, bool reconfigure, std::string& error);

  // Re-INVITE.
  void save_reinvite_snapshot();
  bool reconfigure_media(std::string& error);
  bool rollback_reinvite(std::string& error);

  // Reset and in-call controls.
  void reset();
  bool send_dtmf(uint32_t event, std::string& error);
  bool set_muted(bool muted, std::string& error);
  bool set_recording(bool start, const std::string& path, std::string& error);
  // True while the call's recording is being written.
  bool is_recording() const;
  bool is_video_active() const { return video_active; }
  // Media health: false with a sentence when the streams' security failed.
  bool check_media_health(std::string& error) const;

  // Members, in the order the call code relies on.
  std::string local_zrtp_hash;
  std::string stun_server;
  bool route_by_policy = false;
  bool nat64_allowed = false;
  bool nat64 = false;
  std::string ip_policy;
  std::string nat64_stun_server;
  std::string server_host;
  std::map<std::pair<const qv_owned_media_session*, uint16_t>, std::pair<std::string, uint16_t>> stun_mappings;
  std::optional<SessionDescription> remote_description;
  std::optional<DirectionState> direction_state;
  int32_t hosted = 0;
  bool offer_rtcp_mux = false;
  MediaSettings media;
  std::function<bool()> video_permission;
  std::function<storage::QosSettings()> qos_source;
  qv_owned_media_session* audio_session = nullptr;
  qv_owned_media_activate_config audio_config{};
  std::string local_media_address;
  std::string remote_audio_address;
  std::vector<uint8_t> audio_local_key, audio_remote_key;
  uint16_t audio_rtp_port = 0, audio_rtcp_port = 0;
  bool audio_prepared = false, audio_active = false, parked = false, inband_dtmf = false;
  std::optional<IceAttributes> audio_local_ice, audio_remote_ice;
  std::unique_ptr<IceThread> audio_ice_thread;
  bool audio_ice_controlling = false, audio_ice_dropped = false;
  std::string local_offer_sdp;
  std::string early_answer_sdp;
  std::vector<PayloadFormat> offered_audio_formats;
  std::vector<SdesCryptoLine> offered_audio_crypto;
  std::vector<std::vector<uint8_t>> local_audio_keys;
  std::vector<PayloadFormat> negotiated_audio_formats, candidate_audio_formats;
  std::vector<SdesCryptoLine> negotiated_audio_crypto;
  bool audio_rtcp_mux = false;
  uint64_t sdp_version = 1;
  int32_t media_id = 0;
  qv_owned_media_session* video_session = nullptr;
  qv_owned_media_activate_config video_config{};
  std::string remote_video_address;
  std::vector<uint8_t> video_local_key, video_remote_key;
  std::vector<SdesCryptoLine> offered_video_crypto;
  std::vector<std::vector<uint8_t>> local_video_keys;
  uint16_t video_rtp_port = 0, video_rtcp_port = 0;
  bool video_active = false;
  std::optional<IceAttributes> video_local_ice, video_remote_ice;
  std::unique_ptr<IceThread> video_ice_thread;
  bool video_ice_controlling = false, video_ice_dropped = false, video_rtcp_mux = false;
  bool video_change_pending = false, video_wanted = false, video_negotiated = false;
  std::optional<ReinviteSnapshot> reinvite_snapshot;

  // Replaceable for tests: the local address probe and the NAT64 synthesizer.
  AddressProbe address_probe;
  Nat64Synthesizer nat64_synthesizer;

 private:
  // answer_reoffer without its phase timer.
  bool reanswer(const std::string& offer, const SessionDescription& remote, bool held, std::string& sdp,
                std::string& error);
  bool reserve(bool video, uint32_t rtcp_mux, qv_owned_media_session*& session, uint16_t& rtp, uint16_t& rtcp,
               int& result);
  // The section of `type` that fits our security: the first with a port,
  // else (unless `with_port`) the first at all, so a declined stream keeps
  // its place in the m-lines.
  const MediaDescription* find_remote_section(const SessionDescription& remote, const char* type,
                                              bool with_port = false) const;
  bool align_with_remote(std::string& sdp, std::string& error, bool append_video) const;
  bool fill_audio_config(const PayloadFormat& chosen, int dtmf_payload_type, MediaDirection direction,
                         const ParsedMediaSection& section, int suite, std::string& error);
  void point_configs();
  bool zrtp_mode() const;
};

}  // namespace quillon::media
