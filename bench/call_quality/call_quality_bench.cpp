// How a call sounds on a bad network: mouth-to-ear delay each way, the
// share of lost sound on a steady tone, and how speech comes through
// (ESTOI and the log-spectral distance against what was said), for our
// engine (through its C interface) calling baresip, beside baresip calling
// baresip on the same path at the same time.
//
// Each pairing has its own private sound server whose one 4-channel null
// sink holds, on one sample clock, the caller's mouth, the callee's ear, the
// callee's mouth and the caller's ear: each end captures its mouth channel
// and plays into its ear channel, and one recording of the sink's monitor
// gives both directions. Media runs through a seeded impairing relay that
// the registrar puts in the path by rewriting the SDP; both pairings get the
// same plan. Everything runs on loopback, every peer is started here and
// stopped by its process id.
//
//   call_quality_bench [--codec pcmu|opus|both] [--seconds N] [--seed N]
//                      [--speech-seconds N] [--impairment NAME]... [--keep DIR]
//                      [--analyse FILE]

#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_support.h"
#include "call_quality_relay.h"
#include "call_quality_signal.h"
#include "engine/core/qv_engine.h"
#include "platform/audio/call_audio_streams.h"
#include "storage/account_store.h"
#include "storage/app_database.h"
#include "tests/peers/baresip.h"
#include "tests/peers/kamailio.h"
#include "tests/peers/peer_process.h"
#include "tests/peers/pulseaudio.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon::bench;
using namespace quillon::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The caller's tone and the callee's; neither fits a 20 ms frame a whole
// number of times.
constexpr double kCallerTone = 730;
constexpr double kCalleeTone = 970;
constexpr int kSettleSeconds = 3;  // of each recording, not judged
// Between the tone and the speech, and after the speech: silence, so that
// neither the tone's tail nor the end of the recording is scored.
constexpr int kSpeechLead = 1, kSpeechTail = 3;

const std::vector<Impairment> kImpairments = {
    {"none", 0, 0, 0},          {"loss 2%", 0.02, 0, 0},      {"loss 5%", 0.05, 0, 0},
    {"loss 10%", 0.10, 0, 0},   {"bursts 3-5, 5%", 0, 0.05, 0}, {"jitter 20", 0, 0, 20},
    {"jitter 40", 0, 0, 40},
};

struct Options {
  std::vector<std::string> codecs = {"pcmu", "opus"};
  int seconds = 30;
  uint32_t seed = 78;
  std::vector<Impairment> impairments = kImpairments;
  int speech_seconds = 20;  // after the tone; 0 for none
  std::string keep;  // a folder for the recordings
  // Seconds of tone each mouth says before its speech.
  int tone_seconds() const { return kSettleSeconds + seconds + 1; }
  int call_seconds() const {
    return tone_seconds() + (speech_seconds > 0 ? kSpeechLead + speech_seconds + kSpeechTail : 0);
  }
};

using quillon::bench::wait_until;

bool fail(const std::string& what) {
  std::fprintf(stderr, "call_quality_bench: %s\n", what.c_str());
  return false;
}

// The sound card of one pairing: the probe sink and, over its channels,
// each end's mouth (a sink we play into), microphone and ear.
std::string sound_modules() {
  std::string m =
      "load-module module-null-sink sink_name=probe rate=8000 format=s16le channels=4 "
      "channel_map=aux0,aux1,aux2,aux3\n";
  // Positions without a place in space, which the server never mixes into
  // each other.
  const char* channel[4] = {"aux0", "aux1", "aux2", "aux3"};
  const auto sink = [&](const char* name, int c) {
    m += std::string("load-module module-remap-sink sink_name=") + name +
         " master=probe channels=1 channel_map=mono remix=no master_channel_map=" + channel[c] + "\n";
  };
  const auto source = [&](const char* name, int c) {
    m += std::string("load-module module-remap-source source_name=") + name +
         " master=probe.monitor channels=1 channel_map=mono remix=no master_channel_map=" + channel[c] + "\n";
  };
  sink("mouth_a", 0);
  source("mic_a", 0);
  sink("ear_b", 1);
  sink("mouth_b", 2);
  source("mic_b", 2);
  sink("ear_a", 3);
  // The caller's devices are the defaults: our engine plays to the
  // server's default sink by name.
  return m + "set-default-sink ear_a\nset-default-source mic_a\n";
}

// Kamailio puts the relay into every SDP that passes it: the caller's
// (alice's) to the caller's face, the callee's to the callee's.
std::string rewrite(const std::string& user_var, int port) {
  const auto to = [&](const char* face) {
    return std::string("subst_body(\"/IN IP4 127.0.0.1/IN IP4 ") + face + "/g\"); subst_body(\"/m=audio [0-9]+ /m=audio " +
           std::to_string(port) + " /\"); subst_body(\"/a=rtcp:[0-9]+/a=rtcp:" + std::to_string(port + 1) + "/\");";
  };
  return "if (has_body(\"application/sdp\")) { if (" + user_var + " == \"alice\") { " + to(kCallerFace) +
         " } else { " + to(kCalleeFace) + " } }";
}

void set_env(const char* name, const std::string& value) {
  if (value.empty()) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value.c_str(), 1);
  }
}

// A baresip playing and recording through the pairing's sound server.
std::unique_ptr<Baresip> start_baresip(const std::string& user, int registrar, const std::string& codec,
                                       bool auto_answer, const char* ear, const char* mic, std::string& error) {
  BaresipConfig c;
  c.user = user;
  c.password = user + "pw";
  c.registrar_port = registrar;
  c.auto_answer = auto_answer;
  c.audio_codecs = codec == "opus" ? "opus/48000/2" : "PCMU";
  c.audio_device = "alsa,pulse";
  auto b = std::make_unique<Baresip>(c);
  // The pulse plugin opens the server's default devices: these, for this
  // process alone.
  set_env("PULSE_SINK", ear);
  set_env("PULSE_SOURCE", mic);
  const bool ok = b->start(error, 60s);
  set_env("PULSE_SINK", "");
  set_env("PULSE_SOURCE", "");
  if (!ok) return nullptr;
  return b;
}

std::vector<int16_t> read_samples(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> s(data.size() / 2);
  std::memcpy(s.data(), data.data(), s.size() * 2);
  return s;
}

void write_samples(const fs::path& path, const std::vector<int16_t>& s) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size() * 2));
}

std::string calls_json(qv_engine* engine) {
  const size_t size = qv_engine_copy_calls_json(engine, nullptr, 0);
  std::string text(size, '\0');
  qv_engine_copy_calls_json(engine, text.data(), text.size());
  if (!text.empty()) text.resize(size - 1);
  return text;
}

// The first call of the snapshot in `state`, "" when none.
std::string call_in_state(qv_engine* engine, int state) {
  const auto json = nlohmann::json::parse(calls_json(engine), nullptr, false);
  if (json.is_discarded() || !json.contains("calls")) return "";
  for (const auto& call : json["calls"]) {
    if (call.value("state", -1) == state) return call.value("callId", "");
  }
  return "";
}

struct JitterSample {
  double at_s = 0;
  long queued = 0, target = 0, concealed = 0;
};

long long steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Our receiving side's jitter buffer while the probe listened, from the
// audio health log it writes every 5 s (stamped with the steady clock).
std::vector<JitterSample> health_samples(const fs::path& log, long long from_ms, long long to_ms) {
  std::vector<JitterSample> out;
  std::istringstream in(read_text(log));
  std::string line;
  const auto number = [&](const std::string& key) {
    const size_t at = line.find(" " + key + "=");
    return at == std::string::npos ? -1LL : std::atoll(line.c_str() + at + key.size() + 2);
  };
  while (std::getline(in, line)) {
    const long long t = std::atoll(line.c_str() + std::strlen("time_ms="));
    if (t < from_ms || t > to_ms) continue;
    out.push_back({static_cast<double>(t - from_ms) / 1000.0, static_cast<long>(number("queued")),
                   static_cast<long>(number("prefetch")), static_cast<long>(number("conceal"))});
  }
  return out;
}

// Speech as one ear heard it, against the mouth: ESTOI (0..1) and the
// log-spectral distance (dB), after the measure's own time alignment.
struct SpeechResult {
  bool scored = false;
  double estoi = 0, lsd_db = 0, delay_ms = 0;
};

// The speech measures are the benchmark's Python module, on the system's
// python with numpy and scipy.
constexpr const char* kPython = "/usr/bin/python3";

std::string run_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// `seconds` of several voices' sentences at 8 kHz, starting with voice `first`.
std::vector<int16_t> speech_signal(int seconds, int first, const fs::path& scratch) {
  const fs::path out = scratch / ("speech_" + std::to_string(first) + ".raw");
  run_output(std::string(kPython) + " " + QUILLON_SPEECH_SCORE + " speak --seconds " + std::to_string(seconds) +
             " --first-voice " + std::to_string(first) + " '" + out.string() + "'");
  std::vector<int16_t> s = read_samples(out);
  if (s.empty()) std::fprintf(stderr, "call_quality_bench: espeak-ng gave no speech\n");
  return s;
}

SpeechResult score_speech(const std::vector<int16_t>& mouth, const std::vector<int16_t>& ear, const fs::path& folder,
                          const std::string& name) {
  SpeechResult r;
  const fs::path m = folder / (name + "_mouth.raw"), e = folder / (name + "_ear.raw");
  write_samples(m, mouth);
  write_samples(e, ear);
  const auto json = nlohmann::json::parse(
      run_output(std::string(kPython) + " " + QUILLON_SPEECH_SCORE + " score '" + m.string() + "' '" + e.string() + "'"),
      nullptr, false);
  if (json.is_discarded() || !json.contains("estoi")) return r;
  r.scored = true;
  r.estoi = json["estoi"].get<double>();
  r.lsd_db = json["lsd_db"].get<double>();
  r.delay_ms = json["delay_ms"].get<double>();
  return r;
}

// One end of a pairing as the driver sees it.
struct CallResult {
  DirectionResult forward;   // caller to callee
  DirectionResult backward;  // callee to caller
  SpeechResult speech_forward, speech_backward;
  std::vector<JitterSample> jitter;  // the caller's, when it is ours
  long long underruns = -1;  // our playout stream's while listening, when ours
  RelayCounts relay[2];
  std::string failure;
};

// Both directions of one recording of the probe: the tone's part judged
// for lost sound and delay, the speech after it scored.
CallResult analyse_recording(const fs::path& file, const Options& options) {
  CallResult r;
  const std::vector<int16_t> all = read_samples(file);
  std::vector<int16_t> ch[4];
  for (auto& c : ch) c.reserve(all.size() / 4);
  for (size_t i = 0; i + 3 < all.size(); i += 4) {
    for (int c = 0; c < 4; ++c) ch[c].push_back(all[i + static_cast<size_t>(c)]);
  }
  // Each mouth's signal starts where its channel first moves; the two
  // mouths start within a few milliseconds of each other.
  const auto start_of = [](const std::vector<int16_t>& mouth) {
    const auto it = std::find_if(mouth.begin(), mouth.end(), [](int16_t v) { return v != 0; });
    return it == mouth.end() ? size_t{0} : static_cast<size_t>(it - mouth.begin()) - (it != mouth.begin());
  };
  const auto part = [](const std::vector<int16_t>& v, size_t from, size_t to) {
    from = std::min(from, v.size());
    return std::vector<int16_t>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(std::min(to, v.size())));
  };
  const size_t skip = static_cast<size_t>(kSettleSeconds) * kRate;
  const size_t tone = static_cast<size_t>(options.tone_seconds()) * kRate;
  const auto direction = [&](int mouth, int ear, double hz, DirectionResult& d, SpeechResult& sp, const char* name) {
    const size_t at = start_of(ch[mouth]);
    d = analyse_direction(part(ch[mouth], 0, at + tone), part(ch[ear], 0, at + tone), hz, skip + at);
    if (options.speech_seconds <= 0) return;
    // From half the lead on: the source then starts in silence, which the
    // measure leaves out, and the ear's tone tail falls there.
    const size_t from = at + tone + static_cast<size_t>(kSpeechLead) * kRate / 2;
    const size_t to = at + tone + static_cast<size_t>(kSpeechLead + options.speech_seconds) * kRate;
    sp = score_speech(part(ch[mouth], from, to), part(ch[ear], from, to + static_cast<size_t>(kSpeechTail) * kRate),
                      file.parent_path(), name);
  };
  direction(0, 1, kCallerTone, r.forward, r.speech_forward, "forward");
  direction(2, 3, kCalleeTone, r.backward, r.speech_backward, "backward");
  return r;
}

// What a mouth says: the tone, then (after a silence) the speech.
std::vector<int16_t> mouth_file(double tone_hz, int first_voice, const Options& options, const fs::path& scratch) {
  std::vector<int16_t> m = mouth_signal(tone_hz, options.tone_seconds());
  if (options.speech_seconds > 0) {
    m.resize(m.size() + static_cast<size_t>(kSpeechLead) * kRate, 0);
    const std::vector<int16_t> speech = speech_signal(options.speech_seconds, first_voice, scratch);
    m.insert(m.end(), speech.begin(), speech.end());
    m.resize(static_cast<size_t>(options.call_seconds()) * kRate, 0);
  }
  return m;
}

// One pairing's whole set-up: its sound server, registrar, relay and ends.
class Pairing {
 public:
  Pairing(bool ours, const std::string& codec, const Impairment& impairment, uint32_t seed)
      : ours_(ours), codec_(codec), impairment_(impairment), seed_(seed) {}
  ~Pairing() { stop(); }

  // The sound server, the relay, the registrar and baresip as the callee
  // (and as the caller for the reference).
  bool prepare(std::string& error) {
    if (!pulse_.start(error, 60s)) return false;
    pulse_server_ = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
    if (!relay_.start(impairment_, seed_, error)) return false;
    KamailioConfig k;
    k.tls = false;
    k.users = {{"alice", "alicepw"}, {"bob", "bobpw"}};
    k.before_relay = rewrite("$fU", relay_.port());
    k.reply_route = rewrite("$tU", relay_.port());
    kamailio_ = std::make_unique<Kamailio>(k);
    if (!kamailio_->start(error, 60s)) return false;
    callee_ = start_baresip("bob", kamailio_->udp_port(), codec_, true, "ear_b", "mic_b", error);
    if (!callee_) return false;
    if (!callee_->watch_events(error)) return false;
    if (!ours_) {
      caller_ = start_baresip("alice", kamailio_->udp_port(), codec_, false, "ear_a", "mic_a", error);
      if (!caller_) return false;
    }
    return true;
  }

  // Our engine on its own database, alice at this registrar. Done last:
  // the engine opens its streams on the process's sound server and devices.
  bool prepare_engine(std::string& error) {
    const fs::path h = home_.path();
    for (const char* sub : {"local/quillon", "roam"}) fs::create_directories(h / sub);
    set_env("LOCALAPPDATA", (h / "local").string());
    set_env("APPDATA", (h / "roam").string());
    set_env("PULSE_SERVER", pulse_server_);
    set_env("PULSE_SINK", "ear_a");
    set_env("PULSE_SOURCE", "mic_a");
    db_ = (h / "local/quillon/quillon-v2.sqlite3").string();
    if (!quillon::bench::store_alice(db_, "alice", kamailio_->udp_port(), error)) return false;
    const qv_engine_config config{16, QV_ENGINE_CONFIG_VERSION, db_.c_str()};
    engine_ = qv_engine_create(&config);
    if (engine_ == nullptr) return (error = "the engine was not created"), false;
    if (qv_engine_use_stored_accounts(engine_) != 0 || qv_engine_start(engine_) != 0) {
      return (error = "the engine did not start"), false;
    }
    if (!wait_until([&] { return qv_engine_registration_state(engine_) == 4; }, 60s)) {
      return (error = "the engine did not register"), false;
    }
    return true;
  }

  bool dial(std::string& error) {
    if (ours_) {
      int result = -4;
      for (int attempt = 0; attempt < 5 && result == -4; ++attempt) result = qv_engine_dial(engine_, "bob");
      if (result != 0) return (error = "the engine refused the dial: " + std::to_string(result)), false;
    } else if (!caller_->command("dial", "sip:bob@127.0.0.1", error)) {
      return false;
    }
    return true;
  }

  bool established() {
    if (ours_) return !call_in_state(engine_, 3).empty();
    return callee_->events().find("CALL_ESTABLISHED") != std::string::npos;
  }

  // Both mouths start speaking and the probe starts listening.
  bool start_listening(const fs::path& folder, const Options& options, std::string& error) {
    folder_ = folder;
    options_ = options;
    fs::create_directories(folder);
    write_samples(folder / "mouth_a.raw", mouth_file(kCallerTone, 0, options, folder));
    write_samples(folder / "mouth_b.raw", mouth_file(kCalleeTone, 1, options, folder));
    listening_ms_[0] = steady_ms();
    underruns_[0] = quillon::platform::playout_underruns();
    const std::vector<std::string> env = {"PULSE_SERVER=" + pulse_server_, "PULSE_SINK", "PULSE_SOURCE"};
    const auto raw = [](const std::string& device, int channels) {
      return std::vector<std::string>{"--raw", "--format=s16le", "--rate=8000", "--channels=" + std::to_string(channels),
                                      "--device=" + device};
    };
    std::vector<std::string> record = {"parec"};
    for (auto& a : raw("probe.monitor", 4)) record.push_back(a);
    record.push_back("--channel-map=aux0,aux1,aux2,aux3");
    record.push_back("--latency-msec=50");
    // parec writes to its standard output, which PeerProcess sends to the file.
    if (!recorder_.start(record, folder / "probe.raw", error, env)) return false;
    for (const auto& [who, process] : {std::pair{"a", &mouth_a_}, std::pair{"b", &mouth_b_}}) {
      std::vector<std::string> play = {"pacat", "--playback"};
      for (auto& a : raw(std::string("mouth_") + who, 1)) play.push_back(a);
      play.push_back((folder / (std::string("mouth_") + who + ".raw")).string());
      if (!process->start(play, folder / (std::string("pacat_") + who + ".log"), error, env)) return false;
    }
    return true;
  }

  void stop_listening() {
    if (listening_ms_[1] == 0) {
      listening_ms_[1] = steady_ms();
      underruns_[1] = quillon::platform::playout_underruns();
    }
    recorder_.stop(2s);
    mouth_a_.stop(2s);
    mouth_b_.stop(2s);
  }

  void hang_up() {
    std::string error;
    if (ours_ && engine_ != nullptr) {
      const std::string call = call_in_state(engine_, 3);
      if (!call.empty()) qv_engine_end_call(engine_, call.c_str());
    } else if (callee_) {
      callee_->command("hangup", "", error);
    }
  }

  CallResult result() const {
    CallResult r = analyse_recording(folder_ / "probe.raw", options_);
    if (ours_) r.underruns = static_cast<long long>(underruns_[1] - underruns_[0]);
    if (ours_) r.jitter = health_samples(home_.path() / "local/quillon/windows-audio-health.log", listening_ms_[0],
                                       listening_ms_[1]);
    r.relay[0] = relay_.counts(0);
    r.relay[1] = relay_.counts(1);
    return r;
  }

  void stop() {
    stop_listening();
    if (engine_ != nullptr) qv_engine_destroy(engine_);
    engine_ = nullptr;
    caller_.reset();
    callee_.reset();
    if (kamailio_) kamailio_->stop();
    relay_.stop();
    pulse_.stop();
  }

  std::string logs() const {
    std::string text;
    if (callee_) text += "callee:\n" + callee_->log_text();
    if (caller_) text += "caller:\n" + caller_->log_text();
    if (kamailio_) text += "kamailio:\n" + kamailio_->log_text();
    return text;
  }

 private:
  const bool ours_;
  const std::string codec_;
  const Impairment impairment_;
  const uint32_t seed_;
  TempDir home_{"quillon-call-quality"};
  PulseDaemon pulse_{sound_modules()};
  std::string pulse_server_;
  ImpairingRelay relay_;
  std::unique_ptr<Kamailio> kamailio_;
  std::unique_ptr<Baresip> callee_, caller_;
  qv_engine* engine_ = nullptr;
  std::string db_;
  fs::path folder_;
  Options options_;
  PeerProcess recorder_, mouth_a_, mouth_b_;
  long long listening_ms_[2] = {0, 0};
  uint64_t underruns_[2] = {0, 0};
};

// Ours and the reference on the same impairment, their calls at once so
// that both meet the same machine.
bool run_pair(const Options& options, const std::string& codec, const Impairment& impairment, CallResult& ours,
              CallResult& reference, const fs::path& folder) {
  std::string error;
  Pairing ref(false, codec, impairment, options.seed);
  Pairing our(true, codec, impairment, options.seed);
  // The reference's peers take the sound server set for the process when
  // they start; ours is prepared last and keeps its own.
  if (!ref.prepare(error)) return fail("reference: " + error + "\n" + ref.logs());
  if (!our.prepare(error) || !our.prepare_engine(error)) return fail("ours: " + error + "\n" + our.logs());
  if (!ref.dial(error) || !our.dial(error)) return fail(error);
  if (!wait_until([&] { return ref.established() && our.established(); }, 30s)) {
    return fail(std::string("the calls were not established (ours ") + (our.established() ? "up" : "down") +
                ")\n" + our.logs() + ref.logs());
  }
  if (!ref.start_listening(folder / "reference", options, error) ||
      !our.start_listening(folder / "ours", options, error)) {
    return fail(error);
  }
  std::this_thread::sleep_for(std::chrono::seconds(options.call_seconds() + 1));
  ref.stop_listening();
  our.stop_listening();
  ours = our.result();
  reference = ref.result();
  our.hang_up();
  ref.hang_up();
  return true;
}

std::string ms(double v) {
  char t[32];
  if (v < 0) return "-";
  std::snprintf(t, sizeof t, "%.0f", v);
  return t;
}

std::string ratio(double a, double b) {
  char t[32];
  if (a < 0 || b <= 0) return "-";
  std::snprintf(t, sizeof t, "%.2f", a / b);
  return t;
}

std::string share(const DirectionResult& d) {
  char t[32];
  std::snprintf(t, sizeof t, "%.1f%%", 100.0 * d.lost_share());
  return t;
}

std::string jitter_line(const std::vector<JitterSample>& samples) {
  std::string out;
  char t[64];
  for (const JitterSample& s : samples) {
    std::snprintf(t, sizeof t, "%s%.0fs:%ld/%ld", out.empty() ? "" : " ", s.at_s, s.queued * 20, s.target * 20);
    out += t;
  }
  return out.empty() ? "-" : out;
}

// The goal where we receive: no more lost sound than the reference, and no
// more than 10 ms more delay.
const char* verdict(const DirectionResult& o, const DirectionResult& r) {
  if (o.median_ms < 0 || r.median_ms < 0) return "?";
  return o.lost_share() <= r.lost_share() && o.median_ms <= r.median_ms + 10 ? "met" : "short";
}

void print_direction(const char* label, const DirectionResult& o, const DirectionResult& r, bool judged) {
  std::printf("    %-16s %5s %5s | %5s %5s | %5s | %6s %6s | %5d/%-3d %5d/%-3d %s\n", label, ms(o.median_ms).c_str(),
              ms(o.p95_ms).c_str(), ms(r.median_ms).c_str(), ms(r.p95_ms).c_str(), ratio(o.median_ms, r.median_ms).c_str(),
              share(o).c_str(), share(r).c_str(), o.marks_heard, o.marks_sent, r.marks_heard, r.marks_sent,
              judged ? verdict(o, r) : "");
}

std::string speech(const SpeechResult& s) {
  char t[48];
  if (!s.scored) return "    -      -  ";
  std::snprintf(t, sizeof t, "%5.3f %5.1f", s.estoi, s.lsd_db);
  return t;
}

// ESTOI and the log-spectral distance, ours beside the reference's.
void print_speech(const char* label, const SpeechResult& o, const SpeechResult& r) {
  std::printf("    %-16s speech ESTOI LSD ours %s | ref %s | delay ours %s ref %s ms\n", label, speech(o).c_str(),
              speech(r).c_str(), o.scored ? ms(o.delay_ms).c_str() : "-", r.scored ? ms(r.delay_ms).c_str() : "-");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string analyse;
  quillon::bench::Arguments arguments(argc, argv);
  std::string codec;
  if (arguments.take("--codec", codec)) {
    options.codecs = codec == "both" ? std::vector<std::string>{"pcmu", "opus"} : std::vector<std::string>{codec};
  }
  arguments.take("--seconds", options.seconds, 5, 300);
  std::string seed;
  if (arguments.take("--seed", seed)) options.seed = static_cast<uint32_t>(std::strtoul(seed.c_str(), nullptr, 10));
  bool chosen = false;
  for (std::string name; arguments.take("--impairment", name);) {
    const auto it = std::find_if(kImpairments.begin(), kImpairments.end(),
                                 [&](const Impairment& x) { return x.name.rfind(name, 0) == 0; });
    if (it == kImpairments.end()) return fail("unknown impairment " + name), 2;
    if (!chosen) options.impairments.clear();
    chosen = true;
    options.impairments.push_back(*it);
  }
  arguments.take("--speech-seconds", options.speech_seconds, 0, 120);
  arguments.take("--analyse", analyse);
  arguments.take("--keep", options.keep);
  if (!arguments.all_taken("[--codec pcmu|opus|both] [--seconds N] [--seed N] [--speech-seconds N]\n"
                           "          [--impairment NAME]... [--keep DIR] [--analyse FILE]\n"
                           "  impairments: none, loss 2%, loss 5%, loss 10%, bursts 3-5, jitter 20, jitter 40 "
                           "(a prefix)")) {
    return 2;
  }
  if (!analyse.empty()) {
    // Judges a kept recording again (with the --seconds and
    // --speech-seconds it was made with).
    const CallResult r = analyse_recording(analyse, options);
    for (const auto* d : {&r.forward, &r.backward}) {
      const SpeechResult& sp = d == &r.forward ? r.speech_forward : r.speech_backward;
      std::printf("%s: m2e %s/%s ms, marks %d/%d, lost %d of %d frames; speech ESTOI LSD %s, delay %s ms\n",
                  d == &r.forward ? "forward" : "backward", ms(d->median_ms).c_str(), ms(d->p95_ms).c_str(),
                  d->marks_heard, d->marks_sent, d->broken, d->frames, speech(sp).c_str(),
                  sp.scored ? ms(sp.delay_ms).c_str() : "-");
    }
    return 0;
  }
  if (!quillon::bench::programs_installed("call_quality_bench",
                                          {"kamailio", "baresip", "pulseaudio", "pacat", "parec", "espeak-ng", kPython})) {
    return 1;
  }
  for (const auto& codec : options.codecs) {
    if (codec != "opus" && codec != "pcmu") return fail("unknown codec " + codec), 2;
  }
  TempDir scratch("quillon-call-quality-run");
  const fs::path base = options.keep.empty() ? scratch.path() : fs::path(options.keep);
  std::printf("call_quality_bench: %d s calls, seed %u, load average at start %s", options.seconds, options.seed,
              read_text("/proc/loadavg").c_str());
  std::printf("  m2e: mouth-to-ear delay in ms, median and 95th percentile of the marks heard; lost: share of\n"
              "  20 ms tone frames missing or broken at the receiver; marks: heard/sent. Ours = our engine as the\n"
              "  caller with baresip; ref = baresip calling baresip, both calls at once through the same plan.\n"
              "  goal (where we receive): lost no more than ref's, m2e median at most ref's + 10 ms.\n"
              "  speech (after the tone): ESTOI, 0..1, higher is better; LSD: log-spectral distance in dB, lower\n"
              "  is better; each ear against its mouth after alignment.\n");
  for (const auto& codec : options.codecs) {
    std::printf("\n%s\n", codec == "opus" ? "opus" : "PCMU");
    std::printf("    %-16s %11s | %11s | %5s | %13s | %s\n", "direction", "ours m2e", "ref m2e", "ratio", "lost ours ref",
                "marks ours, ref, goal");
    for (const Impairment& impairment : options.impairments) {
      CallResult ours, reference;
      std::string folder = codec + "-" + impairment.name;
      for (char& c : folder) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
      }
      if (!run_pair(options, codec, impairment, ours, reference, base / folder)) return 1;
      std::printf("  %s (relay: ours %llu/%llu RTP dropped, %llu reordered; ref %llu/%llu, %llu; load %.*s)\n",
                  impairment.name.c_str(),
                  static_cast<unsigned long long>(ours.relay[0].dropped + ours.relay[1].dropped),
                  static_cast<unsigned long long>(ours.relay[0].rtp + ours.relay[1].rtp),
                  static_cast<unsigned long long>(ours.relay[0].reordered + ours.relay[1].reordered),
                  static_cast<unsigned long long>(reference.relay[0].dropped + reference.relay[1].dropped),
                  static_cast<unsigned long long>(reference.relay[0].rtp + reference.relay[1].rtp),
                  static_cast<unsigned long long>(reference.relay[0].reordered + reference.relay[1].reordered), 4,
                  read_text("/proc/loadavg").c_str());
      print_direction("to us", ours.backward, reference.backward, true);
      print_direction("from us", ours.forward, reference.forward, false);
      print_speech("to us", ours.speech_backward, reference.speech_backward);
      print_speech("from us", ours.speech_forward, reference.speech_forward);
      std::printf("    our jitter buffer, ms queued/target: %s; our playout underruns: %lld\n",
                  jitter_line(ours.jitter).c_str(), ours.underruns);
      // Concealed frames beside the packets dropped on their way to us tell
      // a lost packet from one the buffer gave up on.
      if (ours.jitter.size() >= 2) {
        std::printf("    our concealed frames while listening: %ld; RTP dropped to us in the call: %llu\n",
                    ours.jitter.back().concealed - ours.jitter.front().concealed,
                    static_cast<unsigned long long>(ours.relay[1].dropped));
      }
      std::fflush(stdout);
    }
  }
  return 0;
}
