/*
 * Runs the ICE path of a session, from the candidate lists to started media. Configure checks the
 * credentials and candidates and builds an agent on the session's own transport, prepare sets up
 * format, keys and audio while the checks are still running, and the caller then drives everything
 * by calling step with its clock. The step that reports the connection starts the media that was
 * prepared. Once connected, the media can be reconfigured without new checks, and cancel drops the
 * agent.
 */
#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "engines/media/session/media_session_state.h"

namespace quillon::media {
namespace {

// The ICE character set: letters, digits, plus and slash. Anything else, spaces included, makes
// the text invalid.
bool ice_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Present, ICE characters only, min..max long (counted up to max + 1).
bool ice_text(const char* text, size_t min, size_t max, std::string& out) {
  if (text == nullptr) return false;
  size_t n = 0;
  // Stops one past the limit, so an overlong text is not read to its end: with max 32 and 40
  // characters, n ends at 33 and the text is refused. out is written only on success.
  while (n <= max && text[n] != '\0') {
    if (!ice_char(text[n])) return false;
    ++n;
  }
  if (n < min || n > max) return false;
  out.assign(text, n);
  return true;
}

// Takes numeric addresses only, as inet_pton does not resolve names, and only of the session's own
// family: an IPv4 text fails in an IPv6 session. In IceAddress family 1 is IPv4 and 2 is IPv6. out
// is changed even when the parse fails.
bool parse_literal(const char* text, bool ipv6, uint16_t port, IceAddress& out) {
  out = IceAddress{};
  out.port = port;
  if (ipv6) {
    out.family = 2;
    return inet_pton(AF_INET6, text, out.address.data()) == 1;
  }
  out.family = 1;
  return inet_pton(AF_INET, text, out.address.data()) == 1;
}

bool convert_candidate(const qv_owned_media_session& s, const qv_owned_media_ice_candidate& c, bool local,
                       IceAgentCandidate& out) {
  if (c.size != sizeof(qv_owned_media_ice_candidate) || c.reserved != 0 || c.type > 3) return false;
  // Component 1 is RTP and 2 is RTCP. With both on one port there is no second component, so 2 is
  // refused.
  if (c.component != 1 && !(c.component == 2 && !s.rtcp_mux)) return false;
  // ICE priorities run from 1 to 2^31 - 1, so zero and values with the top bit set are refused.
  if (c.priority == 0 || c.priority >= 0x80000000u) return false;
  if (!ice_text(c.foundation, 1, 32, out.foundation)) return false;
  if (c.address == nullptr || c.address[0] == '\0' || c.port == 0) return false;
  if (!parse_literal(c.address, s.ipv6, c.port, out.address)) return false;
  const bool has_related = c.related_address != nullptr && c.related_address[0] != '\0';
  // The related address and port come together or not at all; an address with port 0 is refused,
  // and so is a port without an address.
  if (has_related != (c.related_port != 0)) return false;
  out.related_address = IceAddress{};
  if (has_related && !parse_literal(c.related_address, s.ipv6, c.related_port, out.related_address)) return false;
  if (local) {
    // A local candidate must belong to this session's sockets. A host candidate names the reserved
    // port itself, while a server reflexive one has the mapped port and names the reserved port as
    // its related port. With port 5000 reserved and mapped to 61000, the reflexive candidate has
    // port 61000 and related port 5000. Other types are taken only from the remote side.
    const uint16_t own_port = c.component == 1 ? s.transport->local_rtp_port() : s.transport->local_rtcp_port();
    if (c.type == kIceCandidateHost) {
      if (has_related || c.port != own_port) return false;
    } else if (c.type == kIceCandidateServerReflexive) {
      if (!has_related || c.related_port != own_port) return false;
    } else {
      return false;
    }
  }
  out.component = c.component;
  out.type = c.type;
  out.priority = c.priority;
  return true;
}

bool convert_list(const qv_owned_media_session& s, const qv_owned_media_ice_candidate* list, uint64_t count,
                  bool local, std::vector<IceAgentCandidate>& out) {
  // Between 1 and 64 candidates. One bad entry refuses the whole list, and what was already added
  // to out is then of no use to the caller.
  if (list == nullptr || count < 1 || count > 64) return false;
  bool rtp = false;
  bool rtcp = false;
  for (uint64_t i = 0; i < count; ++i) {
    IceAgentCandidate candidate;
    if (!convert_candidate(s, list[i], local, candidate)) return false;
    (candidate.component == 1 ? rtp : rtcp) = true;
    out.push_back(std::move(candidate));
  }
  // Each component in use needs a candidate: without multiplexing, a list that holds only
  // component 1 is refused.
  return rtp && (s.rtcp_mux || rtcp);
}

uint32_t reported_state(IceSessionState state) {
  const auto value = static_cast<uint32_t>(state);
  // Callers see only 0 to 5; a state above that is reported as 3.
  return value <= 5 ? value : 3;
}

}  // namespace
}  // namespace quillon::media

using namespace quillon::media;

extern "C" {

int qv_owned_media_session_configure_ice(qv_owned_media_session* session, const qv_owned_media_ice_config* config) {
  if (session == nullptr || config == nullptr || config->size != sizeof(qv_owned_media_ice_config)) {
    return kMediaInvalid;
  }
  qv_owned_media_session& s = *session;
  // One ICE run at a time, and never while media is active. The multiplexing choice must equal the
  // session's, because the candidate checks and the agent both go by the session's value; change
  // it first with select_rtcp_mux.
  if (s.active || s.ice != nullptr || config->tie_breaker == 0 || config->role > 1 || config->rtcp_mux > 1 ||
      (config->rtcp_mux == 1) != s.rtcp_mux) {
    return kMediaInvalid;
  }
  try {
    IceAgentConfig agent;
    // ICE asks for at least 4 characters in a user fragment and 22 in a password.
    if (!ice_text(config->local_ufrag, 4, 256, agent.local_ufrag) ||
        !ice_text(config->local_password, 22, 256, agent.local_password) ||
        !ice_text(config->remote_ufrag, 4, 256, agent.remote_ufrag) ||
        !ice_text(config->remote_password, 22, 256, agent.remote_password)) {
      return kMediaInvalid;
    }
    if (!convert_list(s, config->local_candidates, config->local_candidate_count, true, agent.local_candidates) ||
        !convert_list(s, config->remote_candidates, config->remote_candidate_count, false,
                      agent.remote_candidates)) {
      return kMediaInvalid;
    }
    // The agent gets a plain pointer to this object, so it has to outlive the ICE session. Moving
    // the unique_ptr into the session later does not move the object, and the pointer stays good.
    auto ice_transport = std::make_unique<UdpTransportIce>(*s.transport);
    agent.transport = ice_transport.get();
    agent.role = config->role;
    agent.tie_breaker = config->tie_breaker;
    agent.rtcp_mux = s.rtcp_mux;
    agent.ta_ms = 50;
    agent.stun_rto_ms = 500;
    agent.rc = 7;
    agent.consent_interval_ms = 5000;
    agent.consent_rto_ms = 500;
    auto ice = std::make_unique<OwnedIceSession>();
    // Both objects are still local here, so a refused configuration leaves the session as it was
    // and configure can be called again.
    if (ice->configure(agent) != 0) return kMediaIceFailed;
    s.ice_transport = std::move(ice_transport);
    s.ice = std::move(ice);
    return kMediaOk;
  } catch (...) {
    return kMediaInternal;
  }
}

int qv_owned_media_session_prepare_ice_media(qv_owned_media_session* session,
                                             const qv_owned_media_activate_config* config) {
  if (!valid_activate_config(session, config)) return kMediaInvalid;
  qv_owned_media_session& s = *session;
  // Possible once per run, and only while the checks are going on: after configure, and before the
  // step that connects.
  if (s.active || s.ice == nullptr || s.ice_media_prepared || s.ice->state() != IceSessionState::checking) {
    return kMediaInvalid;
  }
  try {
    if (s.transport->set_receive_format(config->receive_payload_type, static_cast<int32_t>(config->clock_rate)) !=
        0) {
      return kMediaFormat;
    }
    s.receive_payload_type = config->receive_payload_type;
    s.receive_clock_rate = config->clock_rate;
    if (s.kind == kMediaAudio) s.transport->set_telephone_event_payload_type(config->telephone_event_payload_type);
    if (const int keys = apply_keys(s, *config); keys != 0) return keys;
    if (s.kind == kMediaAudio) {
      // The audio session is built ahead of time, so that only the device is left to start at the
      // connection. Until then active is false and received audio is dropped.
      if (const int prepared = prepare_audio(&s, config); prepared != 0) return prepared;
    }
  } catch (...) {
    destroy_audio(s);
    return kMediaInternal;
  }
  // Kept in the session because step_ice gets no config and needs these values when it starts the
  // media.
  s.send_payload_type = config->send_payload_type;
  s.direction = config->direction;
  if (s.kind == kMediaVideo) {
    s.video_sending = config->direction == 0 || config->direction == 1;
    // Setting this now lets on_video_rtp take packets that arrive before the connecting step has
    // been handled.
    s.video_receiving = config->direction == 0 || config->direction == 2;
  }
  s.ice_media_prepared = true;
  return kMediaOk;
}

// The caller supplies the time and has to keep calling; the ICE session moves forward here only
// through these steps.
int qv_owned_media_session_step_ice(qv_owned_media_session* session, uint64_t now_ms,
                                    qv_owned_media_ice_state* state) {
  if (session == nullptr || state == nullptr || state->size != sizeof(qv_owned_media_ice_state)) {
    return kMediaInvalid;
  }
  qv_owned_media_session& s = *session;
  if (s.ice == nullptr) return kMediaNoIce;
  IceStepReport report;
  try {
    if (s.ice->step(now_ms, &report) != 0) return kMediaIceFailed;
  } catch (...) {
    return kMediaIceFailed;
  }
  // Media starts on the step that reports the new connection, and only if it was prepared before.
  // If the audio device does not start, the function returns at once and the caller's state is not
  // filled in.
  if (report.connected_now && s.ice_media_prepared) {
    if (s.kind == kMediaAudio) {
      if (const int started = start_audio_device(s); started != 0) return started;
    } else {
      start_video(s, s.direction, s.send_payload_type, s.receive_payload_type);
    }
    // Cleared so that a later step cannot start the same media a second time.
    s.ice_media_prepared = false;
  }
  state->state = reported_state(report.state);
  state->connected_now = report.connected_now ? 1 : 0;
  state->reserved = 0;
  return kMediaOk;
}

int qv_owned_media_session_reconfigure_ice_media(qv_owned_media_session* session,
                                                 const qv_owned_media_activate_config* config) {
  if (!valid_activate_config(session, config)) return kMediaInvalid;
  qv_owned_media_session& s = *session;
  // Needs a standing connection. The remote endpoint in the config is checked but not applied,
  // since the path found by ICE stays in use.
  if (s.ice == nullptr || s.ice->state() != IceSessionState::connected) return kMediaInvalid;
  int result = kMediaOk;
  try {
    // The device stops before destroy_audio, because it was given a plain pointer to the audio
    // session. The recording is kept for the new one.
    stop_media(s, true);
    destroy_audio(s);
    if (s.receive_payload_type != config->receive_payload_type || s.receive_clock_rate != config->clock_rate) {
      if (s.transport->change_receive_format(config->receive_payload_type,
                                             static_cast<int32_t>(config->clock_rate)) != 0) {
        result = kMediaFormat;
      } else {
        // Noted only after the transport accepted the change, so a later call compares with the
        // format really in use.
        s.receive_payload_type = config->receive_payload_type;
        s.receive_clock_rate = config->clock_rate;
      }
    }
    if (result == kMediaOk) {
      if (s.kind == kMediaAudio) {
        s.transport->set_telephone_event_payload_type(config->telephone_event_payload_type);
      }
      result = apply_keys(s, *config);
    }
    if (result == kMediaOk) {
      if (s.kind == kMediaVideo) {
        s.direction = config->direction;
        start_video(s, config->direction, config->send_payload_type, config->receive_payload_type);
      } else {
        result = prepare_audio(&s, config);
        if (result == kMediaOk) {
          // Must come before start_audio_device, which reads the direction from the session.
          s.direction = config->direction;
          result = start_audio_device(s);
        }
      }
    }
  } catch (...) {
    result = kMediaDeactivate;
  }
  // A failure leaves the media stopped but does not touch the ICE session, so the call can be
  // repeated while it stays connected.
  if (result != kMediaOk) {
    stop_media(s);
    destroy_audio(s);
  }
  return result;
}

int qv_owned_media_session_cancel_ice(qv_owned_media_session* session) {
  if (session == nullptr) return kMediaInvalid;
  qv_owned_media_session& s = *session;
  try {
    if (s.kind == kMediaVideo) s.video_receiving = false;
    // The agent goes before the ice_transport it points to. Without an ICE session this is
    // skipped, and cancelling still succeeds.
    if (s.ice != nullptr) {
      s.ice->cancel();
      s.ice.reset();
      s.ice_transport.reset();
    }
    // While media is active the device still uses the audio session, so it is destroyed only when
    // nothing runs.
    if (!s.active) destroy_audio(s);
  } catch (...) {
    return kMediaIceFailed;
  }
  // The next run has to be prepared again before a connection can start any media.
  s.ice_media_prepared = false;
  s.audio_sample_rate = 0;
  s.samples_per_frame = 0;
  return kMediaOk;
}

void qv_owned_media_session_interrupt_ice_checks(qv_owned_media_session* session) {
  // Only passes the request to the transport. The ICE session stays in place until cancel_ice or a
  // deactivation removes it.
  if (session != nullptr && session->transport != nullptr) session->transport->interrupt_ice_checks();
}

int qv_owned_media_session_gather_stun(qv_owned_media_session* session, const char* host, uint16_t port,
                                       uint16_t component, char* address, size_t capacity, uint16_t* mapped_port) {
  // Meant for the time before media starts: it asks from the reserved ports how they look from
  // outside, which gives the mapped address for a server reflexive candidate. An active session is
  // refused.
  if (session == nullptr || session->transport == nullptr || host == nullptr || host[0] == '\0' ||
      address == nullptr || capacity == 0 || mapped_port == nullptr || session->active) {
    return kMediaInvalid;
  }
  StunServerRequest request;
  request.host = host;
  request.port = port;
  request.component = component;
  request.initial_timeout_ms = 250;
  request.attempts = 3;
  StunBindingResult result;
  // A nonzero status from the transport is returned as it is, not turned into one of the media
  // codes.
  if (const int status = session->transport->gather_stun(request, &result); status != 0) return status;
  // INET6_ADDRSTRLEN has room for the longest address text of either family, NUL included.
  char text[INET6_ADDRSTRLEN] = {};
  const int family = result.mapped_address.family == 1 ? AF_INET : AF_INET6;
  if (inet_ntop(family, result.mapped_address.address.data(), text, sizeof(text)) == nullptr) return kMediaInvalid;
  const size_t length = std::strlen(text);
  // A short buffer is an error here and the address is not cut, since part of an address would be
  // wrong: 11 characters need a capacity of 12. Address and port are written only when everything
  // has succeeded.
  if (length + 1 > capacity) return kMediaInvalid;
  std::memcpy(address, text, length + 1);
  *mapped_port = result.mapped_address.port;
  return kMediaOk;
}

}  // extern "C"
