// A SIP flood at the engine's own transport, driven through its C interface:
// for a stretch, requests at its UDP port from sipp and a sender of ours
// (OPTIONS, INVITEs never acknowledged, malformed messages), OPTIONS relayed
// to it by the registrar, and TCP connections opened at its port and held;
// meanwhile a call from baresip is answered with audio both ways. Then a
// burst of incoming INVITEs through kamailio past the six-call limit, and
// one more call from baresip. Between the two, INVITEs forged from the
// registrar's own address and port (a raw socket; skipped without
// CAP_NET_RAW), which the engine's connected socket takes and nobody
// acknowledges, then a call from baresip that must still ring. Everything
// runs privately on 127.0.0.1.
//
//   sip_flood_bench [--flood-seconds N] [--rate N] [--burst-seconds N]
//                   [--burst-rate N] [--tcp N] [--forged N]

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_support.h"
#include "engine/core/engine.h"
#include "storage/account_store.h"
#include "storage/app_database.h"
#include "tests/peers/baresip.h"
#include "tests/peers/forged_udp.h"
#include "tests/peers/kamailio.h"
#include "tests/peers/peer_process.h"
#include "tests/peers/pulseaudio.h"
#include "tests/registration/session_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Options {
  int flood_seconds = 30;
  int rate = 200;  // requests a second at the engine, all senders together
  int burst_seconds = 10;
  int burst_rate = 20;  // incoming INVITEs a second through kamailio
  int tcp = 50;
  int forged = 140;  // INVITEs forged from the registrar's address
};

using quillon::bench::wait_until;

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string calls_text(qv_engine* engine) {
  const size_t size = qv_engine_copy_calls_json(engine, nullptr, 0);
  if (size == 0) return "{}";
  std::string text(size, '\0');
  qv_engine_copy_calls_json(engine, text.data(), text.size());
  text.resize(size - 1);
  return text;
}

// What the engine shows, polled on a thread of its own: every incoming call
// it reported, the most live and ringing calls at once, the registration
// state; ringing callers that are not `keep` are declined after `decline_after`
// as a user would, so the slots free up.
class Watch {
 public:
  struct Call {
    bool incoming = false;
    std::string remote;
    std::vector<int> states;
    uint64_t rx = 0, tx = 0;
    Clock::time_point rang;
    bool declined = false;
  };

  explicit Watch(qv_engine* engine) : engine_(engine), thread_([this] { run(); }) {}
  ~Watch() {
    stop_ = true;
    thread_.join();
  }

  std::atomic<bool> decline{false};
  std::string keep = "bob";
  std::chrono::milliseconds decline_after = 1500ms;

  std::map<std::string, Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int max_live() const { return max_live_; }
  int max_ringing() const { return max_ringing_; }
  long unregistered_samples() const { return unregistered_; }
  long samples() const { return samples_; }
  int declined() const { return declined_; }
  void reset_peaks() {
    max_live_ = 0;
    max_ringing_ = 0;
  }

  // The id of a new incoming call from `who`, once the engine shows it ringing.
  std::string ringing_from(const std::string& who, std::chrono::milliseconds limit) {
    std::string id;
    wait_until([&] {
      std::lock_guard lock(mutex_);
      for (const auto& [k, c] : calls_) {
        if (c.incoming && c.remote.find(who) != std::string::npos && !c.states.empty() && c.states.back() == 1 &&
            !taken_.count(k)) {
          id = k;
          taken_.insert(k);
          return true;
        }
      }
      return false;
    }, limit);
    return id;
  }

 private:
  void run() {
    while (!stop_) {
      sample();
      std::this_thread::sleep_for(20ms);
    }
  }
  void sample() {
    ++samples_;
    if (qv_engine_registration_state(engine_) != 4) ++unregistered_;
    int ringing = 0;
    const int live = qv_engine_live_call_count(engine_, &ringing);
    max_live_ = std::max(max_live_.load(), live);
    max_ringing_ = std::max(max_ringing_.load(), ringing);
    const auto json = nlohmann::json::parse(calls_text(engine_), nullptr, false);
    if (json.is_discarded() || !json.contains("calls")) return;
    std::vector<std::string> to_decline;
    {
      std::lock_guard lock(mutex_);
      for (const auto& call : json["calls"]) {
        const std::string id = call.value("callId", "");
        Call& c = calls_[id];
        const int state = call.value("state", -1);
        if (c.states.empty() || c.states.back() != state) c.states.push_back(state);
        if (state == 1 && c.rang == Clock::time_point()) c.rang = Clock::now();
        c.incoming = call.value("incoming", false);
        c.remote = call.value("remote", "");
        if (call.contains("statistics") && call["statistics"].is_object()) {
          const auto& s = call["statistics"];
          if (s.contains("rxPackets") && s["rxPackets"].is_number()) c.rx = std::max<uint64_t>(c.rx, s["rxPackets"]);
          if (s.contains("txPackets") && s["txPackets"].is_number()) c.tx = std::max<uint64_t>(c.tx, s["txPackets"]);
        }
        if (decline && c.incoming && state == 1 && !c.declined && c.remote.find(keep) == std::string::npos &&
            Clock::now() - c.rang > decline_after) {
          c.declined = true;
          to_decline.push_back(id);
        }
      }
    }
    for (const auto& id : to_decline) {
      if (qv_engine_reject_call(engine_, id.c_str(), 486) == 0) ++declined_;
    }
  }

  qv_engine* engine_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, Call> calls_;
  std::set<std::string> taken_;
  std::atomic<int> max_live_{0}, max_ringing_{0}, declined_{0};
  std::atomic<long> unregistered_{0}, samples_{0};
  std::thread thread_;
};

// The malformed messages the parser's tests refuse, each as one datagram.
std::vector<std::pair<std::string, std::string>> malformed_messages() {
  const auto with = [](const std::string& headers) { return "OPTIONS sip:a@b SIP/2.0\r\n" + headers + "\r\n"; };
  std::string many;
  for (int i = 0; i < 129; ++i) many += "X-H" + std::to_string(i) + ": v\r\n";
  return {
      {"lone LF", "\n"},
      {"LF inside line", "OPTIONS sip:a@b SIP/2.0\nX: y\r\n"},
      {"bare CR", "OPTIONS sip:a@b SIP/2.0\rX"},
      {"folded header", with("A: b\r\n c\r\n")},
      {"no colon", with("Abc\r\n")},
      {"colon first", with(": x\r\n")},
      {"blank before colon", with("Via : x\r\n")},
      {"control byte in value", with(std::string("A: b\x01\r\n"))},
      {"DEL in value", with("A: b\x7f\r\n")},
      {"bad UTF-8", with("A: \xc3\x28\r\n")},
      {"plus in length", with("Content-Length: +1\r\n")},
      {"two numbers", with("Content-Length: 1 2\r\n")},
      {"empty length", with("Content-Length:\r\n")},
      {"conflicting lengths", with("Content-Length: 0\r\nl: 1\r\n")},
      {"129 headers", with(many)},
      {"status 099", "SIP/2.0 099 X\r\n\r\n"},
      {"lower-case version", "OPTIONS sip:a@b sip/2.0\r\n\r\n"},
      {"body too large", with("Content-Length: 131073\r\n")},
      {"header line too long", with("A: " + std::string(8190, 'x') + "\r\n")},
      {"two messages", with("Content-Length: 0\r\n") + with("Content-Length: 0\r\n")},
      {"start line doubled space", "INVITE  sip:a@b SIP/2.0\r\n\r\n"},
      {"method with a bracket", "INV(TE sip:a@b SIP/2.0\r\n\r\n"},
  };
}

std::string request(const std::string& method, int port, int n, int from_port) {
  const std::string tag = std::to_string(n);
  std::string body;
  if (method == "INVITE") {
    body = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
           "m=audio 9 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
  }
  return method + " sip:alice@127.0.0.1:" + std::to_string(port) + " SIP/2.0\r\n" +
         "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(from_port) + ";branch=z9hG4bK-flood" + tag + "\r\n" +
         "From: <sip:flood@127.0.0.1>;tag=f" + tag + "\r\nTo: <sip:alice@127.0.0.1>\r\n" +
         "Call-ID: flood-" + tag + "\r\nCSeq: 1 " + method + "\r\n" +
         "Contact: <sip:flood@127.0.0.1:" + std::to_string(from_port) + ">\r\nMax-Forwards: 70\r\n" +
         (body.empty() ? "" : "Content-Type: application/sdp\r\n") +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct SenderResult {
  long sent = 0, send_errors = 0, replies = 0;
};

// Our sender: `rate` datagrams a second for `seconds`, in turn an OPTIONS,
// an INVITE it never acknowledges and each malformed case; any reply is
// counted and left unanswered.
SenderResult send_flood(int port, int rate, int seconds) {
  SenderResult r;
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local);
  socklen_t length = sizeof local;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto bad = malformed_messages();
  const long total = static_cast<long>(rate) * seconds;
  const auto start = Clock::now();
  char buffer[65536];
  for (long n = 0; n < total && Clock::now() - start < std::chrono::seconds(seconds + 5); ++n) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(n * 1000000 / rate));
    const long kind = n % static_cast<long>(bad.size() + 2);
    const std::string text = kind == 0   ? request("OPTIONS", port, static_cast<int>(n), ntohs(local.sin_port))
                             : kind == 1 ? request("INVITE", port, static_cast<int>(n), ntohs(local.sin_port))
                                         : bad[kind - 2].second;
    if (::sendto(s, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
      ++r.send_errors;
    } else {
      ++r.sent;
    }
    while (::recv(s, buffer, sizeof buffer, MSG_DONTWAIT) > 0) ++r.replies;
  }
  ::close(s);
  return r;
}

// `count` TCP connections at the engine's port, held open until closed.
struct TcpHold {
  std::vector<int> sockets;
  int connected = 0, refused = 0;
  void open(int port, int count) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
      const int s = ::socket(AF_INET, SOCK_STREAM, 0);
      if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        ++connected;
        sockets.push_back(s);
      } else {
        ++refused;
        ::close(s);
      }
    }
  }
  ~TcpHold() {
    for (int s : sockets) ::close(s);
  }
};

// The registrar's side: every `period` the seconds left on the user's
// binding, asked with a REGISTER of its own; a binding that lapsed at the
// registrar counts while the engine may still show it registered.
class RegistrarWatch {
 public:
  RegistrarWatch(int port, std::chrono::milliseconds period)
      : thread_([this, port, period] {
          while (!stop_) {
            std::vector<std::string> contacts;
            std::string error;
            const bool ok = query_contacts(port, "alice", "alicepw", contacts, error);
            {
              std::lock_guard lock(mutex_);
              ++asked_;
              if (!ok) {
                ++failed_;
              } else if (contacts.empty()) {
                ++lapsed_;
              } else {
                for (const auto& c : contacts) {
                  const size_t at = c.find("expires=");
                  if (at != std::string::npos) least_left_ = std::min(least_left_, std::atoi(c.c_str() + at + 8));
                }
              }
            }
            for (auto until = Clock::now() + period; !stop_ && Clock::now() < until;) std::this_thread::sleep_for(50ms);
          }
        }) {}
  ~RegistrarWatch() {
    stop_ = true;
    thread_.join();
  }
  std::string describe() {
    std::lock_guard lock(mutex_);
    char text[200];
    std::snprintf(text, sizeof text, "%d asked, %d without the binding, %d unanswered; least time left %d s", asked_,
                  lapsed_, failed_, least_left_);
    return text;
  }
  int lapsed() {
    std::lock_guard lock(mutex_);
    return lapsed_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  int asked_ = 0, lapsed_ = 0, failed_ = 0, least_left_ = 1 << 30;
  std::thread thread_;
};

struct Sipp {
  TempDir dir{"quillon-flood-sipp"};
  PeerProcess process;
  bool start(const std::vector<std::string>& args, std::string& error) {
    std::vector<std::string> argv = {"sipp"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::vector<std::string> tail = {"-i", "127.0.0.1", "-p", std::to_string(free_port()), "-nostdin",
                                           "-trace_err", "-error_file", (dir.path() / "errors.log").string()};
    argv.insert(argv.end(), tail.begin(), tail.end());
    return process.start(argv, dir.path() / "sipp.log", error);
  }
  // What sipp reported of its failed calls: each unexpected message's first
  // line (or the event), counted.
  std::string failures() const {
    const std::string text = read_text(dir.path() / "errors.log");
    std::map<std::string, int> kinds;
    for (size_t at = text.find("received '"); at != std::string::npos; at = text.find("received '", at + 1)) {
      const size_t from = at + 10;
      kinds[text.substr(from, text.find_first_of("\r\n", from) - from)]++;
    }
    for (const char* event : {"timeout", "Timeout", "retransmission"}) {
      const size_t n = count_of(text, event);
      if (n > 0) kinds[event] += static_cast<int>(n);
    }
    std::string out;
    for (const auto& [k, n] : kinds) out += (out.empty() ? "" : "; ") + std::to_string(n) + " x " + k;
    return out.empty() ? "none named" : out;
  }
  std::string logs() const { return read_text(dir.path() / "sipp.log") + read_text(dir.path() / "errors.log"); }
};

// A count from sipp's last screen: the cumulative value of a counter
// ("Successful call") or the count of a message line ("180 <----------").
long sipp_count(const std::string& log, const std::string& label) {
  const size_t at = log.rfind(label);
  if (at == std::string::npos) return -1;
  size_t from = at + label.size();
  if (label.find('|') == std::string::npos && label.find("Successful") == 0) {
    from = log.find('|', log.find('|', from) + 1) + 1;  // past the periodic value
  }
  return std::atol(log.c_str() + from);
}

std::string scenario(const std::string& name) { return std::string(QUILLON_FLOOD_SOURCE) + "/bench/sip_flood/" + name; }

bool fail(const std::string& what) {
  std::fprintf(stderr, "sip_flood_bench: %s\n", what.c_str());
  return false;
}

// One call from baresip to the engine: it rings, is answered, carries audio
// both ways for two seconds and is ended by the engine.
struct CallOutcome {
  bool rang = false, answered = false, audio_both_ways = false, ended = false;
  double ring_ms = 0;
  double rx_rate = 0, tx_rate = 0;  // RTP packets a second
};

CallOutcome call_from_baresip(qv_engine* engine, Watch& watch, Baresip& bob) {
  CallOutcome out;
  std::string error;
  const auto asked = Clock::now();
  if (!bob.command("dial", "sip:alice@127.0.0.1", error)) return out;
  const std::string id = watch.ringing_from("bob", 20s);
  if (id.empty()) return out;
  out.rang = true;
  out.ring_ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
  if (qv_engine_answer_call(engine, id.c_str()) != 0) return out;
  const auto seen = [&] { return watch.calls()[id]; };
  out.answered = wait_until([&] {
    const auto s = seen().states;
    return std::find(s.begin(), s.end(), 3) != s.end();
  }, 15s);
  // Packets a second each way over three seconds, a second after the answer.
  std::this_thread::sleep_for(1s);
  const auto first = seen();
  const auto from = Clock::now();
  std::this_thread::sleep_for(3s);
  const auto last = seen();
  const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
  out.rx_rate = static_cast<double>(last.rx - first.rx) / seconds;
  out.tx_rate = static_cast<double>(last.tx - first.tx) / seconds;
  out.audio_both_ways = out.rx_rate >= 10 && out.tx_rate >= 10;
  qv_engine_end_call(engine, id.c_str());
  out.ended = wait_until([&] { return calls_text(engine).find(id) == std::string::npos; }, 15s);
  return out;
}

void print_call(const char* when, const CallOutcome& c) {
  std::printf("  call from baresip %s: rang %s (%.0f ms), answered %s, audio both ways %s (%.0f packets/s in, "
              "%.0f out), ended %s\n",
              when, c.rang ? "yes" : "NO", c.ring_ms, c.answered ? "yes" : "NO", c.audio_both_ways ? "yes" : "NO",
              c.rx_rate, c.tx_rate, c.ended ? "yes" : "NO");
}

bool run(const Options& o) {
  std::string error;
  TempDir home("quillon-flood");
  PulseDaemon pulse;
  if (!pulse.start(error, 60s)) return fail(error);
  KamailioConfig k;
  k.tls = false;
  k.users = {{"alice", "alicepw"}, {"bob", "bobpw"}, {"carol", "carolpw"}};
  Kamailio kamailio(k);
  if (!kamailio.start(error, 60s)) return fail(error);
  BaresipConfig bob_config;
  bob_config.user = "bob";
  bob_config.password = "bobpw";
  bob_config.registrar_port = kamailio.udp_port();
  Baresip bob(bob_config);
  if (!bob.start(error, 60s)) return fail(error);

  ::setenv("LOCALAPPDATA", (home.path() / "local").c_str(), 1);
  ::setenv("APPDATA", (home.path() / "roaming").c_str(), 1);
  fs::create_directories(home.path() / "local" / "quillon");
  fs::create_directories(home.path() / "roaming");
  const std::string db = (home.path() / "local/quillon/quillon-v2.sqlite3").string();
  if (!quillon::storage::open_app_database(db, error)) return fail(error);
  {
    sqlite3* handle = nullptr;
    sqlite3_open(db.c_str(), &handle);
    sqlite3_exec(handle, "UPDATE Preferences SET siplog=1", nullptr, nullptr, nullptr);
    sqlite3_close(handle);
  }
  if (!quillon::bench::store_alice(db, "alice", kamailio.udp_port(), error)) return fail(error);
  const fs::path sip_log = home.path() / "local/quillon/logs/sip.log";
  {
    // A 30 s registration refreshes every 24 s: during the flood and the burst.
    sqlite3* handle = nullptr;
    sqlite3_open(db.c_str(), &handle);
    sqlite3_exec(handle, "UPDATE SIPAccounts SET RegExpiry=30", nullptr, nullptr, nullptr);
    sqlite3_close(handle);
  }

  qv_engine_config config{16, QV_ENGINE_CONFIG_VERSION, db.c_str()};
  qv_engine* engine = qv_engine_create(&config);
  if (engine == nullptr) return fail("no engine");
  struct Destroy {
    qv_engine* e;
    ~Destroy() { qv_engine_destroy(e); }
  } destroy{engine};
  if (qv_engine_use_stored_accounts(engine) != 0 || qv_engine_start(engine) != 0) return fail("the engine did not start");
  if (!wait_until([&] { return qv_engine_registration_state(engine) == 4; }, 60s)) return fail("not registered");
  // The engine's own port, from the Contact it registered.
  int port = 0;
  {
    const std::string log = read_text(sip_log);
    const size_t at = log.find("Contact: <sip:alice@127.0.0.1:");
    if (at != std::string::npos) port = std::atoi(log.c_str() + at + std::strlen("Contact: <sip:alice@127.0.0.1:"));
  }
  if (port <= 0) return fail("no Contact port in the SIP log");
  Watch watch(engine);
  // One call first: the audio path's first use is not the flood's cost.
  const double rss_cold = quillon::bench::rss_mib();
  const CallOutcome warm = call_from_baresip(engine, watch, bob);
  if (!warm.audio_both_ways) return fail("the first call carried no audio");
  std::this_thread::sleep_for(3s);
  const double rss_before = quillon::bench::rss_mib();
  std::printf("engine registered at 127.0.0.1:%d (UDP); RSS %.1f MB registered, %.1f MB after a first call\n", port,
              rss_cold, rss_before);

  // --- the flood ---------------------------------------------------------
  // Half through the registrar (the only source the engine's connected UDP
  // socket takes), a quarter each from sipp and our sender straight at it.
  const int quarter = std::max(1, o.rate / 4);
  const int relayed = std::max(1, o.rate - 2 * quarter);
  const int total = quarter * o.flood_seconds;
  const std::string timeout = std::to_string(o.flood_seconds + 30) + "s";
  Sipp via_proxy, direct;
  if (!via_proxy.start({"127.0.0.1:" + std::to_string(kamailio.udp_port()), "-sf", scenario("options_via_proxy.xml"),
                        "-s", "alice", "-r", std::to_string(relayed), "-m", std::to_string(relayed * o.flood_seconds), "-timeout",
                        timeout},
                       error)) {
    return fail(error);
  }
  if (!direct.start({"127.0.0.1:" + std::to_string(port), "-sf", scenario("options_direct.xml"), "-r",
                     std::to_string(quarter), "-m", std::to_string(total), "-timeout", timeout},
                    error)) {
    return fail(error);
  }
  const auto flood_start = Clock::now();
  auto registrar = std::make_unique<RegistrarWatch>(kamailio.udp_port(), 2s);
  SenderResult sender;
  std::thread ours([&] { sender = send_flood(port, quarter, o.flood_seconds); });
  TcpHold tcp;
  tcp.open(port, o.tcp);
  std::this_thread::sleep_for(5s);
  const CallOutcome during = call_from_baresip(engine, watch, bob);
  ours.join();
  const int via_proxy_exit = via_proxy.process.wait(60s);
  const int direct_exit = direct.process.wait(60s);
  const double flood_ran = std::chrono::duration<double>(Clock::now() - flood_start).count();
  const double rss_at_end = quillon::bench::rss_mib();
  for (int s : tcp.sockets) ::close(s);
  tcp.sockets.clear();
  std::this_thread::sleep_for(10s);
  const double rss_after = quillon::bench::rss_mib();
  const CallOutcome after_flood = call_from_baresip(engine, watch, bob);

  std::printf("\nflood: %.1f s, %d requests a second aimed at the engine's UDP port\n", flood_ran, o.rate);
  std::printf("  sipp OPTIONS straight at the port: %d (%d/s), %ld answered, exit %d\n", total, quarter,
              sipp_count(direct.logs(), "Successful call"), direct_exit);
  std::printf("  sipp OPTIONS through the registrar: %d (%d/s), %ld answered, exit %d\n", relayed * o.flood_seconds,
              relayed,
              sipp_count(via_proxy.logs(), "Successful call"), via_proxy_exit);
  std::printf("  our sender: %ld sent (OPTIONS, unacknowledged INVITEs, %zu malformed cases in turn), %ld send errors, "
              "%ld replies\n",
              sender.sent, malformed_messages().size(), sender.send_errors, sender.replies);
  std::printf("  TCP connections at the port: %d connected and held, %d refused\n", tcp.connected, tcp.refused);
  print_call("during the flood", during);
  print_call("after the flood", after_flood);
  std::printf("  registration: %ld of %ld samples not registered\n", watch.unregistered_samples(), watch.samples());
  std::printf("  the registrar, every 2 s: %s\n", registrar->describe().c_str());
  std::printf("  RSS: %.1f MB before, %.1f MB at the flood's end, %.1f MB 10 s later (%+.1f MB)\n", rss_before,
              rss_at_end, rss_after, rss_after - rss_before);
  std::fflush(stdout);

  // --- INVITEs forged from the registrar's address --------------------------
  // Each from a caller of its own; the six that ring are declined as a user
  // would, the rest are refused busy, and none is ever acknowledged.
  ForgedUdp forger;
  CallOutcome after_forged;
  size_t forged_503 = 0;
  if (forger.usable()) {
    const size_t before_503 = count_of(read_text(sip_log), "SIP/2.0 503 ");
    watch.decline = true;
    const auto registrar_port = static_cast<uint16_t>(kamailio.udp_port());
    for (int n = 0; n < o.forged; ++n) {
      std::string text = request("INVITE", port, 1000000 + n, registrar_port);
      const std::string caller = "sip:forged" + std::to_string(n) + "@";
      for (size_t at = text.find("sip:flood@"); at != std::string::npos; at = text.find("sip:flood@", at)) {
        text.replace(at, 10, caller);
      }
      forger.send(registrar_port, static_cast<uint16_t>(port), text);
      if (n % 10 == 9) std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(watch.decline_after + 1s);
    after_forged = call_from_baresip(engine, watch, bob);
    watch.decline = false;
    forged_503 = count_of(read_text(sip_log), "SIP/2.0 503 ") - before_503;
    std::printf("\nforged: %d unacknowledged INVITEs from the registrar's address and port; %zu 503s sent\n",
                o.forged, forged_503);
    print_call("after the forged INVITEs", after_forged);
  } else {
    std::printf("\nforged: skipped (no raw socket here)\n");
  }
  std::fflush(stdout);

  // --- the burst of incoming calls -----------------------------------------
  const auto known = watch.calls();
  watch.reset_peaks();
  watch.decline = true;
  const int calls = o.burst_rate * o.burst_seconds;
  Sipp burst;
  const std::vector<int> media = {free_port_run(4)};
  if (!burst.start({"127.0.0.1:" + std::to_string(kamailio.udp_port()), "-sf",
                    std::string(QUILLON_FLOOD_SOURCE) + "/engine/core/scenarios/caller_rejected.xml", "-s", "alice",
                    "-au", "carol", "-ap", "carolpw", "-mp", std::to_string(media[0]), "-r",
                    std::to_string(o.burst_rate), "-m", std::to_string(calls), "-l", std::to_string(calls),
                    "-timeout", std::to_string(o.burst_seconds + 60) + "s"},
                   error)) {
    return fail(error);
  }
  const int burst_exit = burst.process.wait(std::chrono::seconds(o.burst_seconds + 90));
  wait_until([&] { return qv_engine_live_call_count(engine, nullptr) == 0; }, 30s);
  watch.decline = false;
  const std::string burst_log = burst.logs();
  int reported = 0;
  for (const auto& [id, c] : watch.calls()) {
    if (!known.count(id) && c.incoming && c.remote.find("carol") != std::string::npos) ++reported;
  }
  const size_t ringing = static_cast<size_t>(std::max(0L, sipp_count(burst_log, "180 <----------")));
  const size_t busy = static_cast<size_t>(std::max(0L, sipp_count(burst_log, "486 <----------")));
  const long invites = sipp_count(burst_log, "Successful call");
  const int max_live = watch.max_live(), max_ringing = watch.max_ringing();
  const CallOutcome after_burst = call_from_baresip(engine, watch, bob);
  std::this_thread::sleep_for(3s);
  const double rss_end = quillon::bench::rss_mib();

  std::printf("\nburst: %d incoming INVITEs through kamailio at %d/s, sipp exit %d\n", calls, o.burst_rate, burst_exit);
  std::printf("  sipp's calls ended by a 486: %ld; they got %zu 180 Ringing and %zu 486: %d declined after ringing, "
              "%zu refused past the limit\n",
              invites, ringing, busy, watch.declined(), busy - std::min<size_t>(busy, watch.declined()));
  std::printf("  incoming-call reports %d for %zu calls that rang; at most %d live and %d ringing at once\n", reported,
              ringing, max_live, max_ringing);
  if (burst_exit != 0) {
    std::printf("  sipp's failed calls: %s\n", burst.failures().c_str());
    std::error_code ec;
    fs::copy_file(burst.dir.path() / "errors.log", fs::temp_directory_path() / "sip_flood_burst_errors.log",
                  fs::copy_options::overwrite_existing, ec);
    fs::copy_file(kamailio.folder() / "kamailio.log", fs::temp_directory_path() / "sip_flood_kamailio.log",
                  fs::copy_options::overwrite_existing, ec);
  }
  print_call("after the burst", after_burst);
  std::printf("  registration: %ld of %ld samples not registered\n", watch.unregistered_samples(), watch.samples());
  std::printf("  the registrar, every 2 s since the flood began: %s\n", registrar->describe().c_str());
  std::printf("  RSS at the end %.1f MB (%+.1f MB from before the flood)\n", rss_end, rss_end - rss_before);
  const bool forged_ok = !forger.usable() || (after_forged.rang && forged_503 == 0);
  const bool ok = forged_ok && burst_exit == 0 && during.audio_both_ways && after_flood.audio_both_ways && after_burst.rang &&
                  after_burst.audio_both_ways && watch.unregistered_samples() == 0 && registrar->lapsed() == 0 &&
                  rss_after - rss_before <= 5.0 && max_live <= 6 && reported <= static_cast<int>(ringing);
  std::printf("\n%s\n", ok ? "every figure within its bound" : "SOME FIGURE OUT OF BOUND");
  if (!ok) {
    std::fprintf(stderr, "--- sipp burst\n%s\n", burst.logs().substr(0, 4000).c_str());
  }
  qv_engine_stop(engine);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  quillon::bench::Arguments arguments(argc, argv);
  arguments.take("--flood-seconds", o.flood_seconds, 1, 1000);
  arguments.take("--rate", o.rate, 1, 1000);
  arguments.take("--burst-seconds", o.burst_seconds, 1, 1000);
  arguments.take("--burst-rate", o.burst_rate, 1, 1000);
  arguments.take("--tcp", o.tcp, 1, 1000);
  arguments.take("--forged", o.forged, 1, 1000);
  if (!arguments.all_taken("[--flood-seconds N] [--rate N] [--burst-seconds N] [--burst-rate N] [--tcp N] "
                           "[--forged N]")) {
    return 2;
  }
  if (!quillon::bench::programs_installed("sip_flood_bench", {"kamailio", "baresip", "sipp", "pulseaudio"})) return 1;
  return run(o) ? 0 : 1;
}
