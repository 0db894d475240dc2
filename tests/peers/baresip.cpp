#include "tests/peers/baresip.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace quillon::testing {

Baresip::Baresip(BaresipConfig config) : config_(std::move(config)) { choose_ports(); }

void Baresip::choose_ports() {
  sip_port_ = free_port_run(2);  // SIP on the first, TLS on the next
  ctrl_port_ = free_port();
  rtp_base_ = free_port_run(10);  // its rtp_ports range
}

bool Baresip::start(std::string& error, std::chrono::milliseconds timeout) {
  if (find_program("baresip").empty()) {
    error = "baresip is not installed";
    return false;
  }
  // A port found free can be taken by another test before baresip binds
  // it: baresip then exits at once, and starts again on other ports.
  for (int attempt = 0;; ++attempt) {
    if (!launch(error)) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto ready = [&] {
      const std::string text = log_text();
      if (text.find("baresip is ready") == std::string::npos) return false;
      return config_.registrar_port == 0 || text.find("200 OK") != std::string::npos;
    };
    while (!ready() && process_.running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ready() && wait_for_tcp_port(ctrl_port_, std::chrono::seconds(2))) return true;
    const std::string text = log_text();
    stop();
    if (attempt < 4 && text.find("Address already in use") != std::string::npos) {
      choose_ports();
      continue;
    }
    error = "baresip did not get ready: " + text;
    return false;
  }
}

std::string Baresip::audio_lines() const {
  if (config_.audio_device.empty()) return "audio_player aubridge,quillon\naudio_source ausine,1000\n";
  return "audio_player " + config_.audio_device + "\naudio_source " + config_.audio_device + "\n";
}

bool Baresip::launch(std::string& error) {
  dir_.write("config", "sip_listen " + config_.address + ":" + std::to_string(sip_port_) +
                           "\nnet_interface " + config_.address + "\n" +
                           audio_lines() +
                           "ausrc_srate 48000\nauplay_srate 48000\nausrc_channels 2\nauplay_channels 2\n"
                           "rtp_ports " + std::to_string(rtp_base_) + "-" + std::to_string(rtp_base_ + 9) +
                           "\nmodule_path /usr/lib/baresip/modules\n"
                           "module g711.so\nmodule g722.so\nmodule opus.so\nmodule amr.so\nmodule srtp.so\n" +
                           std::string(config_.audio_device.empty() ? "module ausine.so\nmodule aubridge.so\n" : "module alsa.so\n") +
                           std::string(config_.media_encryption == "dtls_srtp" ? "module dtls_srtp.so\n" : "") +
                           std::string(config_.record ? "module sndfile.so\nsnd_path " + recording_dir().string() + "\n" : "") +
                           "module_app account.so\nmodule_app menu.so\nmodule_app ctrl_tcp.so\n"
                           "ctrl_tcp_listen 127.0.0.1:" + std::to_string(ctrl_port_) + "\n");
  std::string account = "<sip:" + config_.user + "@127.0.0.1>;auth_pass=" + config_.password;
  if (config_.registrar_port != 0) {
    account += ";outbound=\"sip:" + config_.registrar_host + ":" + std::to_string(config_.registrar_port) +
               "\";regint=60";
  } else {
    account += ";regint=0";
  }
  if (config_.auto_answer) account += ";answermode=auto";
  if (!config_.media_encryption.empty()) account += ";mediaenc=" + config_.media_encryption;
  account += ";audio_codecs=" + config_.audio_codecs + "\n";
  if (config_.record) std::filesystem::create_directories(recording_dir());
  dir_.write("accounts", account);
  const std::filesystem::path log = dir_.path() / "baresip.log";
  return process_.start({"baresip", "-f", dir_.path().string()}, log, error);
}

void Baresip::stop() {
  process_.stop();
  if (events_fd_ >= 0) ::close(events_fd_);
  events_fd_ = -1;
}

bool Baresip::watch_events(std::string& error) {
  events_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(ctrl_port_));
  if (::connect(events_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(events_fd_);
    events_fd_ = -1;
    error = "baresip ctrl_tcp refused the connection";
    return false;
  }
  return true;
}

std::string Baresip::events() {
  char buffer[4096];
  while (events_fd_ >= 0) {
    const ssize_t n = ::recv(events_fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) break;
    events_.append(buffer, static_cast<size_t>(n));
  }
  return events_;
}

bool Baresip::command(const std::string& name, const std::string& params, std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(ctrl_port_));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    error = "baresip ctrl_tcp refused the connection";
    return false;
  }
  const std::string json = "{\"command\":\"" + name + "\",\"params\":\"" + params + "\",\"token\":\"t\"}";
  const std::string netstring = std::to_string(json.size()) + ":" + json + ",";
  const bool sent = ::send(fd, netstring.data(), netstring.size(), 0) == static_cast<ssize_t>(netstring.size());
  char reply[512];
  timeval tv{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)::recv(fd, reply, sizeof reply, 0);
  ::close(fd);
  if (!sent) error = "baresip ctrl_tcp command not sent";
  return sent;
}

}  // namespace quillon::testing
