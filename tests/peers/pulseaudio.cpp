#include "tests/peers/pulseaudio.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace quillon::testing {

PulseDaemon::~PulseDaemon() { stop(); }

bool PulseDaemon::start(std::string& error, std::chrono::milliseconds timeout) {
  const std::string pulseaudio = find_program("pulseaudio");
  if (pulseaudio.empty()) {
    error = "pulseaudio is required";
    return false;
  }
  const std::string t = dir_.path().string();
  // The sine tones play into null sinks of their own, and the sources are
  // remaps of those sinks' monitors: they deliver in small fragments as a
  // sound card does (the server's sine source sends half-second blocks).
  const std::string defaults =
      "load-module module-null-sink sink_name=sink_a rate=16000 "
      "sink_properties=device.description=SinkA\n"
      "load-module module-null-sink sink_name=sink_b rate=16000 "
      "sink_properties=device.description=SinkB\n"
      "load-module module-null-sink sink_name=tone_a rate=16000\n"
      "load-module module-null-sink sink_name=tone_b rate=16000\n"
      "load-module module-sine sink=tone_a frequency=440\n"
      "load-module module-sine sink=tone_b frequency=660\n"
      "load-module module-remap-source source_name=sine_a master=tone_a.monitor "
      "source_properties=device.description=SineA\n"
      "load-module module-remap-source source_name=sine_b master=tone_b.monitor "
      "source_properties=device.description=SineB\n"
      "set-default-sink sink_a\nset-default-source sine_a\n";
  dir_.write("pa.pa", "load-module module-native-protocol-unix socket=" + t + "/native auth-anonymous=1\n" +
                          (modules_.empty() ? defaults : modules_));
  if (!daemon_.start({pulseaudio, "-n", "-F", t + "/pa.pa", "--daemonize=no", "--exit-idle-time=-1",
                      "--use-pid-file=no", "--log-target=file:" + t + "/pa.log"},
                     dir_.path() / "pa.out", error, private_daemon_environment(dir_.path()))) {
    return false;
  }
  const auto socket = dir_.path() / "native";
  const std::string server = "unix:" + socket.string();
  const std::string pactl = find_program("pactl");
  // The socket comes before the daemon's last start-up steps, which can
  // still fail; it is up once a client's request is answered.
  const auto answers = [&] {
    if (!std::filesystem::exists(socket)) return false;
    if (pactl.empty()) return true;
    const std::string command = "PULSE_SERVER=" + server + " " + pactl + " info >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  };
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool up = false;
  while (!(up = answers()) && daemon_.running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!up) {
    error = "PulseAudio did not start: " + log_text();
    daemon_.stop();
    return false;
  }
  // A null sink nobody listens to closely renders 2 s ahead, so a stream
  // that opens on its monitor would wait up to 2 s for its first sample;
  // one close listener each keeps the tone sinks a sound card's few
  // milliseconds ahead.
  const std::string parec = find_program("parec");
  if (modules_.empty() && !parec.empty() && !pactl.empty()) {
    const char* monitor[2] = {"tone_a.monitor", "tone_b.monitor"};
    for (int i = 0; i < 2; ++i) {
      if (!listeners_[i].start({parec, "--raw", "--latency-msec=10", std::string("--device=") + monitor[i]},
                               "/dev/null", error, {"PULSE_SERVER=" + server})) {
        stop();
        return false;
      }
    }
    const std::string count = "PULSE_SERVER=" + server + " " + pactl + " list short source-outputs 2>/dev/null | wc -l";
    const auto listening = [&] {
      FILE* p = popen(count.c_str(), "r");
      int n = 0;
      if (p != nullptr) {
        if (std::fscanf(p, "%d", &n) != 1) n = 0;
        pclose(p);
      }
      return n >= 2;
    };
    while (!listening() && listeners_[0].running() && listeners_[1].running() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // What the sinks rendered ahead before anyone listened is dropped: a
    // resumed sink starts again from now.
    for (const char* sink : {"tone_a", "tone_b"}) {
      for (const char* on : {"1", "0"}) {
        const std::string command =
            "PULSE_SERVER=" + server + " " + pactl + " suspend-sink " + sink + " " + on + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) break;
      }
    }
  }
  setenv("PULSE_SERVER", server.c_str(), 1);
  started_ = true;
  return true;
}

bool PulseDaemon::pactl(const std::string& arguments, std::string& error) {
  const std::string program = find_program("pactl");
  if (program.empty()) {
    error = "pactl is required";
    return false;
  }
  const std::string command = program + " " + arguments + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    error = "pactl " + arguments + " failed";
    return false;
  }
  return true;
}

void PulseDaemon::stop() {
  if (started_) unsetenv("PULSE_SERVER");
  started_ = false;
  for (PeerProcess& l : listeners_) l.stop();
  daemon_.stop();
}

}  // namespace quillon::testing
