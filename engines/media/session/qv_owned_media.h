#pragma once

// The media session interface: the C surface through which the call code
// drives one stream (audio or video) of a call. Every record carries its own
// size; every function returns 0 or a code from -600 to -610 unless stated.
//
//   -600 invalid argument, record or state     -601 allocation, reservation or internal failure
//   -602 active or holding an ICE agent        -603 remote endpoint refused
//   -604 SRTP keys, ZRTP or SAS refused         -605 audio session missing or refused
//   -606 audio device or conference refused    -607 receive format or media start refused
//   -608 exception while deactivating or reconfiguring ICE media
//   -609 ICE configuration, step or cancel failed   -610 no ICE agent

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qv_owned_media_session qv_owned_media_session;

// 20 bytes, or 32 with the QoS classes.
typedef struct qv_owned_media_reserve_config {
  uint32_t size;
  int32_t call_id;
  uint32_t kind;            // 0 audio, 1 video
  uint32_t address_family;  // 4 or 6
  uint32_t rtcp_mux;        // 0 or 1
  uint32_t qos_given;       // 32-byte record only
  uint32_t rtp_traffic_class;
  int32_t rtcp_traffic_class;
} qv_owned_media_reserve_config;

// 96 bytes: the negotiated media of one stream.
typedef struct qv_owned_media_activate_config {
  uint32_t size;
  uint32_t reserved0;
  const char* remote_address;
  uint16_t remote_rtp_port;
  uint16_t remote_rtcp_port;
  uint8_t send_payload_type;
  uint8_t receive_payload_type;
  uint16_t reserved1;
  uint32_t clock_rate;  // of the receive format
  uint32_t direction;   // 0 sendrecv, 1 sendonly, 2 recvonly, 3 inactive
  uint32_t audio_codec; // 0 PCMU, 1 PCMA, 2 opus, 3 G722, 4 G729, 5 iLBC, 6 AMR, 7 AMR-WB
  int32_t telephone_event_payload_type;  // -1 none
  int32_t srtp_suite;                    // -1 plain RTP
  uint32_t reserved2;
  const uint8_t* local_key;  // master key + salt
  uint64_t local_key_length;
  const uint8_t* remote_key;
  uint64_t remote_key_length;
  int32_t amr_mode;           // -1 none
  int32_t frame_duration_ms;  // 0 (20), 20, or 30 for iLBC
  uint32_t amr_octet_aligned;
  uint32_t reserved3;
} qv_owned_media_activate_config;

// 48 bytes.
typedef struct qv_owned_media_ice_candidate {
  uint32_t size;
  uint32_t type;  // 0 host, 1 peer-reflexive, 2 server-reflexive, 3 relayed
  const char* foundation;
  const char* address;
  const char* related_address;  // null or empty: none
  uint32_t priority;
  uint16_t component;
  uint16_t port;
  uint16_t related_port;
  uint16_t reserved;
  uint32_t padding;
} qv_owned_media_ice_candidate;

// 88 bytes.
typedef struct qv_owned_media_ice_config {
  uint32_t size;
  uint32_t reserved;
  const char* local_ufrag;
  const char* local_password;
  const char* remote_ufrag;
  const char* remote_password;
  const qv_owned_media_ice_candidate* local_candidates;
  uint64_t local_candidate_count;
  const qv_owned_media_ice_candidate* remote_candidates;
  uint64_t remote_candidate_count;
  uint64_t tie_breaker;
  uint32_t role;  // 0 controlling, 1 controlled
  uint32_t rtcp_mux;
} qv_owned_media_ice_config;

// 16 bytes; the caller sets the size.
typedef struct qv_owned_media_ice_state {
  uint32_t size;
  uint32_t state;          // 0 not configured, 1 checking, 2 connected, 3 failed, 4 consent lost, 5 cancelled
  uint32_t connected_now;  // 1 only in the step that connected
  uint32_t reserved;
} qv_owned_media_ice_state;

// 88 bytes; the caller sets the size.
typedef struct qv_owned_media_video_transport_stats {
  uint32_t size;
  uint32_t reserved;
  uint64_t rtp_packets_sent;
  uint64_t rtp_packets_received;
  uint64_t rtcp_packets_sent;
  uint64_t rtcp_packets_received;
  uint64_t source_rejects;
  uint64_t auth_failures;
  uint64_t malformed;
  uint64_t payload_type_rejects;
  uint64_t ssrc_rejects;
  uint64_t socket_errors;
} qv_owned_media_video_transport_stats;

typedef void (*qv_owned_media_log_callback)(int level, const char* text, void* user);

// Sessions.
int qv_owned_media_session_reserve(const qv_owned_media_reserve_config* config, qv_owned_media_session** session,
                                   uint16_t* rtp_port, uint16_t* rtcp_port);
int qv_owned_media_session_activate(qv_owned_media_session* session, const qv_owned_media_activate_config* config);
int qv_owned_media_session_reconfigure(qv_owned_media_session* session,
                                       const qv_owned_media_activate_config* config);
int qv_owned_media_session_select_rtcp_mux(qv_owned_media_session* session, uint32_t enabled);
int qv_owned_media_session_deactivate(qv_owned_media_session* session);
void qv_owned_media_session_destroy(qv_owned_media_session* session);

// ICE and STUN.
int qv_owned_media_session_configure_ice(qv_owned_media_session* session, const qv_owned_media_ice_config* config);
int qv_owned_media_session_prepare_ice_media(qv_owned_media_session* session,
                                             const qv_owned_media_activate_config* config);
int qv_owned_media_session_step_ice(qv_owned_media_session* session, uint64_t now_ms,
                                    qv_owned_media_ice_state* state);
int qv_owned_media_session_reconfigure_ice_media(qv_owned_media_session* session,
                                                 const qv_owned_media_activate_config* config);
int qv_owned_media_session_cancel_ice(qv_owned_media_session* session);
void qv_owned_media_session_interrupt_ice_checks(qv_owned_media_session* session);
// 0, -600, or the transport's own code.
int qv_owned_media_session_gather_stun(qv_owned_media_session* session, const char* host, uint16_t port,
                                       uint16_t component, char* address, size_t capacity, uint16_t* mapped_port);

// Audio controls.
int qv_owned_media_session_send_dtmf(qv_owned_media_session* session, uint32_t event);
int qv_owned_media_session_send_inband_dtmf(qv_owned_media_session* session, uint32_t event);
void qv_owned_media_session_set_muted(qv_owned_media_session* session, int muted);
int qv_owned_media_session_set_recording(qv_owned_media_session* session, const char* path, int on);
// 1 while the session's recording is written (it goes on across
// renegotiations of the same sample rate), 0 otherwise.
int qv_owned_media_session_is_recording(qv_owned_media_session* session);
int qv_owned_media_set_audio_conference(const int32_t* call_ids, size_t count);

// Video controls. Views are opaque window handles.
void qv_owned_media_session_set_video_sending(qv_owned_media_session* session, int on);
void qv_owned_media_set_video_sending(int32_t call_id, int on);
void qv_owned_media_set_video_local_view(int32_t call_id, void* window);
void qv_owned_media_set_video_remote_view(int32_t call_id, void* window);
int qv_owned_media_get_video_transport_stats(int32_t call_id, qv_owned_media_video_transport_stats* stats);

// Security. The copy functions return the full length + 1 and copy at most
// capacity - 1 bytes and a NUL.
size_t qv_owned_media_copy_security_json(int32_t call_id, char* buffer, size_t capacity);
int qv_owned_media_session_prepare_zrtp(qv_owned_media_session* session, const char* trust_cache_path,
                                        char* hashes, size_t hash_capacity, char* error, size_t error_capacity);
int qv_owned_media_session_set_zrtp_hashes(qv_owned_media_session* session, const char* hashes, char* error,
                                           size_t error_capacity);
int qv_owned_media_session_security_error(qv_owned_media_session* session, char* buffer, size_t capacity);
int qv_owned_media_verify_zrtp_sas(int32_t call_id, const char* sas, uint32_t verified);

// Logging: without a callback the media log goes to standard error.
void qv_owned_media_set_log_callback(qv_owned_media_log_callback callback, void* user);

// Exported for callers that expect them; they do nothing.
void qv_owned_media_relayout_video(void);
void qv_owned_media_set_audio_session_active(int active);
void qv_owned_media_set_video_orientation(int32_t call_id, int orientation);
void qv_owned_media_toggle_video_camera(int32_t call_id);

// Also exported (audio plane): the audio statistics JSON of a call.
size_t qv_owned_media_copy_audio_stats_json(int32_t call_id, char* buffer, size_t capacity);

#ifdef __cplusplus
}

namespace quillon::media {
// Creates and starts the session's audio session for `config` (replacing any
// previous one): 0, -600 for a frame duration the codec does not allow, -605
// when the audio session does not start.
int prepare_audio(qv_owned_media_session* session, const qv_owned_media_activate_config* config);
}  // namespace quillon::media

static_assert(sizeof(qv_owned_media_reserve_config) == 32);
static_assert(sizeof(qv_owned_media_activate_config) == 96);
static_assert(offsetof(qv_owned_media_activate_config, remote_address) == 8);
static_assert(offsetof(qv_owned_media_activate_config, clock_rate) == 24);
static_assert(offsetof(qv_owned_media_activate_config, srtp_suite) == 40);
static_assert(offsetof(qv_owned_media_activate_config, local_key) == 48);
static_assert(offsetof(qv_owned_media_activate_config, amr_mode) == 80);
static_assert(offsetof(qv_owned_media_activate_config, amr_octet_aligned) == 88);
static_assert(sizeof(qv_owned_media_ice_candidate) == 48);
static_assert(offsetof(qv_owned_media_ice_candidate, priority) == 32);
static_assert(offsetof(qv_owned_media_ice_candidate, related_port) == 40);
static_assert(sizeof(qv_owned_media_ice_config) == 88);
static_assert(offsetof(qv_owned_media_ice_config, tie_breaker) == 72);
static_assert(sizeof(qv_owned_media_ice_state) == 16);
static_assert(sizeof(qv_owned_media_video_transport_stats) == 88);
#endif
