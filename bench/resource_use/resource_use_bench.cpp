// What the whole program costs while it sits registered and while it holds
// one call, beside baresip on the same call: CPU, resident memory and
// wake-ups read from /proc. Everything runs privately: an Xvfb, a PulseAudio,
// kamailio, baresip as the callee and Pellidor with a stored account; the call
// is dialled through a tel: link handed to a second start.
//
//   resource_use_bench [--codec opus|pcmu|both] [--idle-seconds N]
//                      [--call-seconds N] [--renderer auto|software|opengl]
//                      [--program PATH]

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_support.h"
#include "host/xvfb_server_test.h"
#include "storage/account_store.h"
#include "storage/app_database.h"
#include "tests/peers/baresip.h"
#include "tests/peers/kamailio.h"
#include "tests/peers/peer_process.h"
#include "tests/peers/pulseaudio.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon::testing;
using quillon::bench::read_whole;
using quillon::bench::stat_ticks;
using quillon::bench::status_number;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// --- /proc ------------------------------------------------------------------

struct ThreadSample {
  std::string name;
  long long ticks = 0;
  long long wakeups = 0;  // voluntary context switches
  long long run_ns = 0;   // time on a CPU, from the scheduler
};

struct Sample {
  Clock::time_point at;
  long long ticks = 0;  // the whole process, exited threads included
  std::map<int, ThreadSample> threads;
  long long wakeups() const {
    long long sum = 0;
    for (const auto& [tid, t] : threads) sum += t.wakeups;
    return sum;
  }
};

Sample sample(pid_t pid) {
  Sample s;
  s.at = Clock::now();
  const std::string base = "/proc/" + std::to_string(pid);
  s.ticks = stat_ticks(read_whole(base + "/stat"));
  if (DIR* d = ::opendir((base + "/task").c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      const std::string task = base + "/task/" + e->d_name;
      ThreadSample t;
      t.ticks = stat_ticks(read_whole(task + "/stat"), &t.name);
      t.wakeups = status_number(read_whole(task + "/status"), "voluntary_ctxt_switches");
      t.run_ns = std::atoll(read_whole(task + "/schedstat").c_str());
      if (t.wakeups >= 0) s.threads[std::atoi(e->d_name)] = t;
    }
    ::closedir(d);
  }
  return s;
}

struct Memory {
  double rss = 0, anon = 0, file = 0, shmem = 0;  // MB
  long long threads = 0;
};

Memory memory(pid_t pid) {
  const std::string status = read_whole("/proc/" + std::to_string(pid) + "/status");
  const auto mb = [&](const char* key) { return static_cast<double>(status_number(status, key)) / 1024.0; };
  return {mb("VmRSS"), mb("RssAnon"), mb("RssFile"), mb("RssShmem"), status_number(status, "Threads")};
}

// Resident memory by mapping (anonymous ones together), largest first.
std::string largest_mappings(pid_t pid, int count) {
  std::istringstream in(read_whole("/proc/" + std::to_string(pid) + "/smaps"));
  std::map<std::string, long long> kb;
  std::string line, name;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      std::istringstream fields(line);
      std::string range, perms, offset, dev, inode;
      fields >> range >> perms >> offset >> dev >> inode;
      std::getline(fields >> std::ws, name);
      if (name.empty()) name = "[anon]";
      name = fs::path(name).filename().string();
    } else if (line.rfind("Rss:", 0) == 0) {
      kb[name] += std::atoll(line.c_str() + 4);
    }
  }
  std::vector<std::pair<long long, std::string>> rows;
  for (const auto& [n, k] : kb) rows.emplace_back(k, n);
  std::sort(rows.rbegin(), rows.rend());
  std::string out;
  char text[160];
  for (int i = 0; i < count && i < static_cast<int>(rows.size()); ++i) {
    std::snprintf(text, sizeof text, "%s%s %.1f", i ? ", " : "", rows[i].second.c_str(), rows[i].first / 1024.0);
    out += text;
  }
  return out;
}

double cpu_percent(const Sample& a, const Sample& b) {
  const double seconds = std::chrono::duration<double>(b.at - a.at).count();
  return seconds <= 0 ? 0 : 100.0 * static_cast<double>(b.ticks - a.ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) /
                                seconds;
}

// A per-second rate of one counter, summed over the threads alive at the
// second sample; one started in between counts from zero, one that ended is
// not counted.
double live_threads_rate(const Sample& a, const Sample& b, long long ThreadSample::*counter) {
  const double seconds = std::chrono::duration<double>(b.at - a.at).count();
  long long sum = 0;
  for (const auto& [tid, t] : b.threads) {
    const auto was = a.threads.find(tid);
    sum += t.*counter - (was == a.threads.end() ? 0 : was->second.*counter);
  }
  return seconds <= 0 ? 0 : static_cast<double>(sum) / seconds;
}

// To the nanosecond: ticks resolve 10 ms, too coarse for a few tenths of a
// percent over tens of seconds.
double scheduler_cpu_percent(const Sample& a, const Sample& b) {
  return 100.0 * live_threads_rate(a, b, &ThreadSample::run_ns) / 1e9;
}

double wakeups_per_second(const Sample& a, const Sample& b) { return live_threads_rate(a, b, &ThreadSample::wakeups); }

// The busiest threads between two samples, by `what` (ticks or wake-ups).
std::string top_threads(const Sample& a, const Sample& b, bool by_ticks, int count) {
  const double seconds = std::chrono::duration<double>(b.at - a.at).count();
  std::vector<std::pair<double, std::string>> rows;
  for (const auto& [tid, t] : b.threads) {
    const auto was = a.threads.find(tid);
    const long long before = was == a.threads.end() ? 0 : by_ticks ? was->second.ticks : was->second.wakeups;
    const double delta = static_cast<double>((by_ticks ? t.ticks : t.wakeups) - before);
    const double rate = by_ticks ? 100.0 * delta / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds : delta / seconds;
    rows.emplace_back(rate, t.name);
  }
  std::sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  std::string out;
  char text[96];
  for (int i = 0; i < count && i < static_cast<int>(rows.size()); ++i) {
    std::snprintf(text, sizeof text, "%s%s %.*f%s", i ? ", " : "", rows[i].second.c_str(), by_ticks ? 2 : 1, rows[i].first,
                  by_ticks ? "%" : "/s");
    out += text;
  }
  return out;
}

// --- the run -----------------------------------------------------------------

struct Options {
  std::vector<std::string> codecs = {"opus", "pcmu"};
  int idle_seconds = 30;
  int call_seconds = 30;
  std::string program = QUILLON_PELLIDOR;
  // "auto" leaves the choice to the program; "software" or "opengl" forces
  // one through the environment.
  std::string renderer = "auto";
  int hold_seconds = 0;  // keeps the idle program for a look from outside
  // "internal": baresip's own sine and bridge; "pulse": baresip plays and
  // records through the same private sound server as the program.
  std::string baresip_audio = "internal";
};

template <typename F>
bool wait_until(F done, std::chrono::milliseconds limit = 90s) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

bool wait_text(const fs::path& file, const std::string& text, size_t from = 0, std::chrono::milliseconds limit = 90s) {
  return wait_until([&] {
    const std::string s = read_text(file);
    return s.size() > from && s.find(text, from) != std::string::npos;
  }, limit);
}

long long number_after(const std::string& text, const std::string& key) {
  const size_t at = text.find(key);
  return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + key.size());
}

long long epoch_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void sleep_until(Clock::time_point t) { std::this_thread::sleep_until(t); }

// The lines of baresip's log that name the call's codec and encryption.
std::string baresip_media_lines(const std::string& log) {
  std::istringstream in(log);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind("mediaenc:", 0) == 0) continue;  // the modules it loaded
    if (line.find("audio:") != std::string::npos || line.find("SRTP") != std::string::npos) {
      out += "    " + line + "\n";
    }
  }
  return out;
}

// The programs playing to the private sound server, by name.
std::string sound_server_players() {
  std::string names;
  FILE* p = ::popen("pactl list sink-inputs 2>/dev/null", "r");
  if (p == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    const char* at = std::strstr(line, "application.process.binary = \"");
    if (at == nullptr) continue;
    std::string name(at + std::strlen("application.process.binary = \""));
    name = name.substr(0, name.find('"'));
    names += (names.empty() ? "" : ", ") + name;
  }
  ::pclose(p);
  return names;
}

bool fail(const std::string& what) {
  std::fprintf(stderr, "resource_use_bench: %s\n", what.c_str());
  return false;
}

bool run(const Options& options, const std::string& codec) {
  const bool opus = codec == "opus";
  std::string error;
  TempDir home("quillon-bench");
  quillon::host::testing::XvfbServer xvfb;
  if (xvfb.display().empty()) return fail("Xvfb did not start");
  PulseDaemon pulse;
  if (!pulse.start(error, 60s)) return fail(error);
  KamailioConfig k;
  k.tls = false;
  k.users = {{"alice", "alicepw"}, {"1002", "pw1002"}};
  Kamailio kamailio(k);
  if (!kamailio.start(error, 60s)) return fail(error);
  BaresipConfig callee;
  callee.user = "1002";
  callee.password = "pw1002";
  callee.registrar_port = kamailio.udp_port();
  callee.audio_codecs = opus ? "opus/48000/2" : "PCMU";
  callee.media_encryption = opus ? "srtp-mand" : "";
  if (options.baresip_audio == "pulse") callee.audio_device = "alsa,pulse";
  Baresip baresip(callee);
  if (!baresip.start(error, 60s)) return fail(error);

  // The account stored as the program stores it, in folders of this run.
  const fs::path h = home.path();
  for (const char* sub : {"local/quillon", "roam", "rt", "cache", "config", "data"}) fs::create_directories(h / sub);
  ::chmod((h / "rt").c_str(), 0700);
  setenv("LOCALAPPDATA", (h / "local").c_str(), 1);
  setenv("APPDATA", (h / "roam").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (h / "rt").c_str(), 1);
  setenv("XDG_CACHE_HOME", (h / "cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (h / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (h / "data").c_str(), 1);
  const std::string db = (h / "local/quillon/quillon-v2.sqlite3").string();
  if (!quillon::bench::store_alice(db, "Desk", kamailio.udp_port(), error)) return fail(error);
  {
    sqlite3* handle = nullptr;
    if (sqlite3_open(db.c_str(), &handle) != SQLITE_OK) return fail("the database does not open");
    // The SIP log records the registration; SDES-SRTP for the opus call.
    std::string sql = "UPDATE Preferences SET siplog=1;";
    // A fresh database has the media columns only once settings were
    // provisioned; left NULL they read as their defaults.
    for (const char* column : {"EncryptAudio", "MediaKeyExchange", "IceEnabled", "EnableSipVideo", "CallRecording",
                               "DTMFMode"}) {
      sqlite3_stmt* probe = nullptr;
      const std::string query = std::string("SELECT 1 FROM pragma_table_info('SIPAccounts') WHERE name='") + column + "'";
      const bool present = sqlite3_prepare_v2(handle, query.c_str(), -1, &probe, nullptr) == SQLITE_OK &&
                           sqlite3_step(probe) == SQLITE_ROW;
      sqlite3_finalize(probe);
      if (!present) sql += std::string("ALTER TABLE SIPAccounts ADD COLUMN ") + column + ";";
    }
    if (opus) sql += "UPDATE SIPAccounts SET EncryptAudio='Always',MediaKeyExchange='SDES';";
    char* message = nullptr;
    const int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &message);
    const std::string why = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(handle);
    if (rc != SQLITE_OK) return fail("seeding the database: " + why);
  }

  const fs::path log = h / "pellidor.log";
  const fs::path sip_log = h / "local/quillon/logs/sip.log";
  std::vector<std::string> env = {"QT_QPA_PLATFORM=xcb", "QT_QUICK_BACKEND", "QSG_RHI_BACKEND"};
  if (options.renderer == "software") env.push_back("QT_QUICK_BACKEND=software");
  if (options.renderer == "opengl") env.push_back("QSG_RHI_BACKEND=opengl");
  PeerProcess program;
  const long long launched_us = epoch_us();
  if (!program.start({options.program}, log, error, env)) return fail(error);
  if (!wait_text(log, "QV_STARTUP first_frame_us=")) return fail("no first frame:\n" + read_text(log));
  const Memory at_first_frame = memory(program.pid());
  const std::string started = read_text(log);
  const long long ui_entry_us = number_after(started, "QV_STARTUP ui_entry_us=");
  const long long first_frame_us = number_after(started, "QV_STARTUP first_frame_us=");
  if (!wait_text(sip_log, " registration=4")) return fail("not registered:\n" + read_text(log));

  // Idle: registered, no call, the window shown. Wake-ups over the first
  // 10 s, CPU and memory over the whole stretch.
  std::this_thread::sleep_for(5s);
  const Sample idle0 = sample(program.pid()), bidle0 = sample(baresip.pid());
  sleep_until(idle0.at + 10s);
  const Sample idle10 = sample(program.pid()), bidle10 = sample(baresip.pid());
  sleep_until(idle0.at + std::chrono::seconds(options.idle_seconds));
  const Sample idle1 = sample(program.pid()), bidle1 = sample(baresip.pid());
  const Memory idle_memory = memory(program.pid()), baresip_idle_memory = memory(baresip.pid());
  const std::string idle_mappings = largest_mappings(program.pid(), 12);
  if (options.hold_seconds > 0) {
    std::printf("holding Pellidor (pid %d, display %s) idle for %d s\n", static_cast<int>(program.pid()),
                xvfb.display().c_str(), options.hold_seconds);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(options.hold_seconds));
  }

  // The call: a tel: link given to a second start, answered by baresip.
  const size_t before_call = read_text(log).size();
  {
    PeerProcess second;
    if (!second.start({options.program, "tel:1002"}, h / "second.log", error, env)) return fail(error);
    if (second.wait(90s) != 0) return fail("the second start failed:\n" + read_text(h / "second.log"));
  }
  if (!wait_text(log, "QV_CALL state=3", before_call)) {
    std::error_code ec;
    fs::copy_file(sip_log, fs::temp_directory_path() / "resource_use_sip.log", fs::copy_options::overwrite_existing, ec);
    return fail("(SIP log in " + (fs::temp_directory_path() / "resource_use_sip.log").string() + ") " +"the call was not established:\n" + read_text(log).substr(before_call) + baresip.log_text());
  }
  std::this_thread::sleep_for(3s);
  const Sample call0 = sample(program.pid()), bcall0 = sample(baresip.pid());
  sleep_until(call0.at + std::chrono::seconds(options.call_seconds));
  const Sample call1 = sample(program.pid()), bcall1 = sample(baresip.pid());
  const Memory call_memory = memory(program.pid()), baresip_call_memory = memory(baresip.pid());
  const std::string players = sound_server_players();
  const size_t active = read_text(log).size();
  // Idle again after the call: the ended call stays in the engine's table.
  Sample after0, after1, bafter0, bafter1;
  if (baresip.command("hangup", "", error) && wait_text(log, "QV_CALL state=6", active, 30s)) {
    std::this_thread::sleep_for(3s);
    after0 = sample(program.pid());
    bafter0 = sample(baresip.pid());
    sleep_until(after0.at + 10s);
    after1 = sample(program.pid());
    bafter1 = sample(baresip.pid());
  }

  std::printf("\n%s, Qt Quick renderer: %s, baresip's audio: %s\n", opus ? "opus with SDES-SRTP" : "PCMU",
              options.renderer == "auto" ? "the program's choice" : options.renderer.c_str(),
              options.baresip_audio == "pulse" ? "the sound server" : "its own sine and bridge");
  std::printf("  %-34s %12s %12s\n", "", "Pellidor", "baresip");
  std::printf("  %-34s %11.2f%% %11.2f%%\n", ("CPU in the call (" + std::to_string(options.call_seconds) + " s)").c_str(),
              cpu_percent(call0, call1), cpu_percent(bcall0, bcall1));
  std::printf("  %-34s %11.2f%% %11.2f%%\n", ("CPU idle (" + std::to_string(options.idle_seconds) + " s)").c_str(),
              cpu_percent(idle0, idle1), cpu_percent(bidle0, bidle1));
  if (after1.at != Clock::time_point()) {
    std::printf("  %-34s %11.2f%% %11.2f%%\n", "CPU idle after the call (10 s)", cpu_percent(after0, after1),
                cpu_percent(bafter0, bafter1));
  }
  std::printf("  %-34s %11.3f%% %11.3f%%\n", "CPU idle, live threads to the ns", scheduler_cpu_percent(idle0, idle1),
              scheduler_cpu_percent(bidle0, bidle1));
  if (after1.at != Clock::time_point()) {
    std::printf("  %-34s %11.3f%% %11.3f%%\n", "  the same after the call", scheduler_cpu_percent(after0, after1),
                scheduler_cpu_percent(bafter0, bafter1));
  }
  std::printf("  %-34s %9.1f MB %12s\n", "RSS at the first frame", at_first_frame.rss, "-");
  std::printf("  %-34s %9.1f MB %9.1f MB\n", "RSS idle", idle_memory.rss, baresip_idle_memory.rss);
  std::printf("  %-34s %9.1f MB %9.1f MB\n", "RSS in the call", call_memory.rss, baresip_call_memory.rss);
  std::printf("  %-34s %12.1f %12.1f\n", "wake-ups per second idle (10 s)", wakeups_per_second(idle0, idle10),
              wakeups_per_second(bidle0, bidle10));
  std::printf("  %-34s %12.1f %12.1f\n", "wake-ups per second in the call", wakeups_per_second(call0, call1),
              wakeups_per_second(bcall0, bcall1));
  if (after1.at != Clock::time_point()) {
    std::printf("  %-34s %12.1f %12.1f\n", "wake-ups per second after the call", wakeups_per_second(after0, after1),
                wakeups_per_second(bafter0, bafter1));
  }
  std::printf("  %-34s %9.0f ms (to the UI entry %.0f ms)\n", "start to first frame",
              static_cast<double>(first_frame_us - launched_us) / 1000.0,
              static_cast<double>(ui_entry_us - launched_us) / 1000.0);
  std::printf("  Pellidor idle RSS: anon %.1f, file %.1f, shmem %.1f MB; %lld threads\n", idle_memory.anon,
              idle_memory.file, idle_memory.shmem, idle_memory.threads);
  std::printf("  Pellidor idle RSS by mapping (MB): %s\n", idle_mappings.c_str());
  std::printf("  Pellidor busiest threads in the call: %s\n", top_threads(call0, call1, true, 5).c_str());
  std::printf("  Pellidor busiest threads idle: %s\n", top_threads(idle0, idle1, true, 5).c_str());
  std::printf("  Pellidor wake-ups idle by thread: %s\n", top_threads(idle0, idle10, false, 5).c_str());
  if (after1.at != Clock::time_point()) {
    std::printf("  Pellidor wake-ups after the call by thread: %s\n", top_threads(after0, after1, false, 5).c_str());
  }
  std::printf("  playing to the sound server in the call: %s\n", players.empty() ? "none" : players.c_str());
  std::printf("  baresip on the call:\n%s", baresip_media_lines(baresip.log_text()).c_str());
  std::fflush(stdout);
  program.stop(10s);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  quillon::bench::Arguments arguments(argc, argv);
  std::string codec;
  if (arguments.take("--codec", codec)) {
    options.codecs = codec == "both" ? std::vector<std::string>{"opus", "pcmu"} : std::vector<std::string>{codec};
  }
  arguments.take("--idle-seconds", options.idle_seconds, 10, INT_MAX);
  arguments.take("--call-seconds", options.call_seconds, 1, INT_MAX);
  if (arguments.take("--renderer", options.renderer) && options.renderer != "auto" &&
      options.renderer != "software" && options.renderer != "opengl") {
    return fail("unknown renderer " + options.renderer), 2;
  }
  arguments.take("--hold-seconds", options.hold_seconds, INT_MIN, INT_MAX);
  if (arguments.take("--baresip-audio", options.baresip_audio) && options.baresip_audio != "internal" &&
      options.baresip_audio != "pulse") {
    return fail("unknown baresip audio " + options.baresip_audio), 2;
  }
  arguments.take("--program", options.program);
  if (!arguments.all_taken("[--codec opus|pcmu|both] [--idle-seconds N] [--call-seconds N]\n"
                           "          [--renderer auto|software|opengl] [--baresip-audio internal|pulse] "
                           "[--program PATH]")) {
    return 2;
  }
  if (!quillon::bench::programs_installed("resource_use_bench", {"Xvfb", "kamailio", "baresip", "pulseaudio"})) {
    return 1;
  }
  std::printf("%s\n", options.program.c_str());
  for (const auto& codec : options.codecs) {
    if (codec != "opus" && codec != "pcmu") return fail("unknown codec " + codec), 2;
    if (!run(options, codec)) return 1;
  }
  return 0;
}
