#pragma once

// baresip on 127.0.0.1 as a call peer: a sine source and a bridge player (no
// sound card), auto-answer, and ctrl_tcp for dialling and hanging up.

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/peers/peer_process.h"

namespace quillon::testing {

struct BaresipConfig {
  std::string user = "bob";
  std::string password = "bobpw";
  // The registrar and proxy (kamailio) on 127.0.0.1; 0 registers nowhere.
  int registrar_port = 0;
  bool auto_answer = true;
  // Its codec list in its order, with rates and channels where they are not
  // 8000 and 1 ("opus/48000/2,G722/16000/1,PCMU").
  std::string audio_codecs = "PCMU";
  // "srtp-mand" for SDES-SRTP, "dtls_srtp" for DTLS-SRTP; empty for plain
  // RTP.
  std::string media_encryption;
  // Dumps what it sends and what it decoded as WAV files (recording_dir()).
  bool record = false;
  // Empty: a sine as its source and an in-process bridge as its player.
  // "alsa,pulse": plays and records through the sound server of
  // PULSE_SERVER, as a softphone on a desktop does.
  std::string audio_device;
  // Where its SIP and media listen, and the registrar's host.
  std::string address = "127.0.0.1";
  std::string registrar_host = "127.0.0.1";
};

class Baresip {
 public:
  explicit Baresip(BaresipConfig config);
  ~Baresip() { stop(); }

  // Starts baresip and waits until it is ready (and registered, with a
  // registrar). False with `error` and the log.
  bool start(std::string& error, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  void stop();
  // One ctrl_tcp command ("dial", "hangup", ...); false when it could not
  // be delivered.
  bool command(const std::string& name, const std::string& params, std::string& error);
  std::string log_text() const { return read_text(dir_.path() / "baresip.log"); }
  // Opens a control connection of its own on which baresip reports events
  // (calls, DTMF); events() returns what came so far.
  bool watch_events(std::string& error);
  std::string events();
  std::filesystem::path recording_dir() const { return dir_.path() / "rec"; }
  int sip_port() const { return sip_port_; }
  // The first of its ten RTP ports.
  int rtp_base() const { return rtp_base_; }
  pid_t pid() const { return process_.pid(); }

 private:
  void choose_ports();
  // Writes the configuration for the ports chosen and starts the process.
  bool launch(std::string& error);
  std::string audio_lines() const;

  BaresipConfig config_;
  TempDir dir_{"quillon-baresip"};
  PeerProcess process_;
  int sip_port_ = 0;
  int ctrl_port_ = 0;
  int rtp_base_ = 0;
  int events_fd_ = -1;
  std::string events_;
};

}  // namespace quillon::testing
