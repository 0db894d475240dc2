// The whole program under Xvfb for a long run: calls in a row to baresip
// through kamailio, each dialled from the keypad or through a tel: link
// handed to a second start and held with the call page shown, and between
// them rounds of the main pages opened and closed (a contact's detail, a
// recent's detail, a message thread, each settings page). After the first
// calls it reads the program's resident memory, open descriptors and
// threads, then again at the end; it counts the QML engine's warnings and
// the calls' history rows. The peers are the whole-program tests' own.
//
//   soak_bench [--calls N] [--rounds N] [--warmup N] [--hold-seconds N]
//              [--minutes N] [--csv PATH] [--census-every N] [--exit-at-end 1]
//              [--history N]
//
// Calls and rounds spread over the run's steps, as many as the larger of
// the two: each step makes a call, a round or both. In an optimised build
// the program runs with qobject_census preloaded, which after every
// --census-every steps (and after the warm-up and at the end) reads the
// heap in use after a garbage collection and malloc_trim, and the live
// QObjects by class: growth that is held, not the allocator's high water.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "bench/support/bench_support.h"
#include "tests/e2e/shell_e2e_fixture.h"

namespace quillon::testing {
namespace {

struct Options {
  int calls = 200;
  int rounds = 100;
  int warmup = 20;
  int hold_seconds = 2;
  int minutes = 120;  // the whole run stops here, however far it got
  std::string csv;
  int census_every = 10;  // steps; 0: no census
  int history = 0;  // calls in the history before the start
  bool exit_at_end = false;  // the census ends the program without its destructors
};
Options g_options;

struct Usage {
  long rss_kb = 0;
  int fds = 0;
  int threads = 0;
};

Usage usage_of(pid_t pid) {
  const std::string status = bench::read_proc(pid, "status");
  Usage u;
  u.rss_kb = static_cast<long>(bench::status_number(status, "VmRSS"));
  u.threads = static_cast<int>(bench::status_number(status, "Threads"));
  u.fds = bench::open_files(pid);
  return u;
}

// What the preloaded census wrote.
struct Census {
  long rss_kb = 0;
  long rss_trimmed_kb = 0;
  long anon_kb = 0;  // after the trim
  long file_kb = 0;
  long heap_kb = 0;
  long qobjects = 0;
  long gc_us = 0;    // the census's own collection
  long trim_us = 0;  // and malloc_trim
  std::map<std::string, int> classes;  // the GUI thread's objects
  std::map<std::string, int> live;     // the same before the collection
};

class SoakBench : public ShellE2eTest {
 protected:
  SoakBench() {
    presence_ = true;  // SIP messaging and its tab need it
    extra_env_ = {"QV_CALLS_TRACE=1", "QV_RECENTS_TRACE=1", "QV_CONTACTS_TRACE=1"};
    std::string preload;
#ifdef QUILLON_CENSUS
    if (g_options.census_every > 0) {
      census_dir_ = dir_.path() / "census";
      std::filesystem::create_directories(census_dir_);
      preload = QUILLON_CENSUS;
      extra_env_.push_back("QV_CENSUS_DIR=" + census_dir_.string());
    }
#endif
    // SOAK_PROGRAM_ENV: more of the program's environment, space-separated
    // (LD_PRELOAD=/usr/lib/heaptrack/libheaptrack_preload.so
    // DUMP_HEAPTRACK_OUTPUT=/tmp/raw for a heap profile).
    std::istringstream more(std::getenv("SOAK_PROGRAM_ENV") ? std::getenv("SOAK_PROGRAM_ENV") : "");
    for (std::string entry; more >> entry;) {
      if (entry.rfind("LD_PRELOAD=", 0) == 0) {
        preload = entry.substr(11) + (preload.empty() ? "" : ":" + preload);
      } else {
        extra_env_.push_back(entry);
      }
    }
    if (!preload.empty()) extra_env_.push_back("LD_PRELOAD=" + preload);
  }
  bool census_on() const { return !census_dir_.empty(); }
  // Ends the program at once, its destructors not run (--exit-at-end).
  void census_exit() {
    {
      std::ofstream request(census_dir_ / "request.part");
      request << program_.pid() << " exit\n";
    }
    std::filesystem::rename(census_dir_ / "request.part", census_dir_ / "request");
    wait_until([&] { return !std::filesystem::exists(census_dir_ / "request"); }, 30s);
    std::this_thread::sleep_for(2s);
  }
  // Asks the program for a census and reads it.
  std::optional<Census> census() {
    if (!census_on()) return std::nullopt;
    const auto path = census_dir_ / ("census-" + std::to_string(++censuses_) + ".txt");
    {
      std::ofstream request(census_dir_ / "request.part");
      request << program_.pid() << "\n";
    }
    std::filesystem::rename(census_dir_ / "request.part", census_dir_ / "request");
    if (!wait_until([&] { return std::filesystem::exists(path); }, 60s)) return std::nullopt;
    Census c;
    std::ifstream in(path);
    for (std::string key; in >> key;) {
      if (key == "class" || key == "live") {
        int count = 0;
        std::string name;
        in >> count >> name;
        (key == "class" ? c.classes : c.live)[name] = count;
      } else {
        long value = 0;
        in >> value;
        if (key == "rss_kb") c.rss_kb = value;
        if (key == "rss_trimmed_kb") c.rss_trimmed_kb = value;
        if (key == "rss_anon_kb") c.anon_kb = value;
        if (key == "rss_file_kb") c.file_kb = value;
        if (key == "heap_in_use") c.heap_kb = value / 1024;
        if (key == "qobjects") c.qobjects = value;
        if (key == "gc_us") c.gc_us = value;
        if (key == "trim_us") c.trim_us = value;
      }
    }
    return c;
  }
  void SetUp() override {
    for (const char* p : {"xdotool", "import", "convert"}) {
      if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
    }
    ShellE2eTest::SetUp();
  }
  // A contact for 1002 and one SIP conversation with it.
  void prepare_database(const std::string& db) override {
    // --history N: calls with 1002 already in the history, a day apart.
    const std::string history =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" + std::to_string(g_options.history) +
        ") INSERT INTO CallSummaries(Name,Number,Date,Type,SipAccountId,SipProfileId,LineLabel,DurationSeconds,"
        "EndReason) SELECT 'Bob Soak','1002',datetime('now','localtime','-'||i||' days'),i%3,a.Id,a.ProfileId,'',"
        "20,'' FROM n, SIPAccounts a WHERE a.Username='alice' AND " + std::to_string(g_options.history) + ">0;";
    run_sql(db, contact_12_sql("Bob", "Soak", "1002", false) + kSipMessagesTable +
                    "INSERT INTO SipMessages(ProfileId,Uri,Body,Outgoing,Status,Read) SELECT ProfileId,"
                    "'sip:1002@127.0.0.1','Soak thread',0,200,1 FROM SIPAccounts WHERE Username='alice';" + history);
  }

  bool out_of_time() const { return std::chrono::steady_clock::now() > end_; }
  bool logged(const std::string& text, size_t from) { return log().find(text, from) != std::string::npos; }
  // The first call id logged in `state` after `from`.
  std::string call_in_state(int state, size_t from) {
    const std::string s = log();
    const std::string head = "QV_CALL state=" + std::to_string(state) + " ";
    const size_t at = s.find(head, from);
    if (at == std::string::npos) return {};
    const size_t start = s.find(" call_id=", at);
    if (start == std::string::npos || start > s.find('\n', at)) return {};
    return s.substr(start + 9, s.find_first_of(" \n", start + 9) - start - 9);
  }
  // The active call screen's End, the red circle in its middle column.
  int end_y() {
    pointer_away();
    const auto runs = grab().runs(252 - 18, "198,40,40", 30);
    return runs.empty() ? -1 : runs.back();
  }

  // One call: dialled, connected with the call page shown, held, ended.
  bool call(int n, std::string& why) {
    if (!wait_until([&] { return call_button_shown(); }, 30s)) {
      // A page left over covers the keypad: the Phone tab brings it back.
      click(kPhoneTab);
      if (!wait_until([&] { return call_button_shown(); }, 10s)) return why = "no keypad", false;
    }
    const size_t from = log().size();
    if (n % 2 == 0) {
      for (const char c : std::string("1002")) click(key(c));
      click(kCallButton);
    } else {
      PeerProcess link;
      std::string error;
      if (!link.start({QUILLON_PELLIDOR, "tel:1002"}, dir_.path() / "link.log", error, program_env())) {
        return why = "link: " + error, false;
      }
      if (link.wait(60s) != 0) return why = "the link's start did not end", false;
    }
    std::string id;
    if (!wait_until([&] { return !(id = call_in_state(3, from)).empty(); }, 60s)) return why = "never connected", false;
    if (!wait_until([&] { return end_y() > 0; }, 30s)) return why = "no call page", false;
    std::this_thread::sleep_for(std::chrono::seconds(g_options.hold_seconds));
    const size_t ending = log().size();
    if (!wait_until([&] {
          const int y = end_y();
          if (y > 0) click(252, y);
          return wait_until([&] { return !call_in_state(6, ending).empty(); }, 5s);
        }, 60s)) {
      return why = "never ended", false;
    }
    return true;
  }

  // Presses down column x until `route` is pushed.
  bool open_page(int x, int top, int bottom, const std::string& route, size_t from, std::string& why) {
    const auto pushed = [&] { return logged("QV_PAGE push route=" + route + " ", from); };
    if (!press_column(x, top, bottom, pushed) && !press_column(x, top, bottom, pushed)) {
      screenshot("soak_not_opened");
      return why = route + " never opened", false;
    }
    std::this_thread::sleep_for(500ms);
    return true;
  }
  // The page bar's back arrow until the page at the top, `route`, closes.
  bool close_page(const std::string& route, size_t from, std::string& why) {
    if (!wait_until([&] {
          click(kBackButton);
          return wait_until([&] { return logged("QV_PAGE closed route=" + route + "\n", from); }, 2s);
        }, 30s)) {
      screenshot("soak_not_closed");
      return why = route + " never closed", false;
    }
    return true;
  }
  bool visit(int x, int top, int bottom, const std::string& route, std::string& why) {
    const size_t from = log().size();
    return open_page(x, top, bottom, route, from, why) && close_page(route, from, why);
  }
  void tab(std::pair<int, int> cell) {
    click(cell);
    std::this_thread::sleep_for(700ms);
  }
  // One round of the main pages.
  bool round(std::string& why) {
    tab(kContactsTab);
    if (!visit(200, 170, 260, "/contact", why)) return false;
    tab(kRecentsTab);
    if (!visit(380, 186, 282, "/recent", why)) return false;
    tab(kMessagesTab);
    if (!visit(250, 170, 290, "/sip-message", why)) return false;
    for (const auto& [y, route] : kSettingsRows) {
      tab(kSettingsTab);
      const size_t from = log().size();
      if (!open_page(200, y, y, route, from, why)) return false;
      if (route == "/preferences") {
        // Its own pages: devices at its top, QoS at its foot.
        if (!visit(200, 149, 149, "/desktop-devices", why) || !visit(200, 529, 529, "/qos-settings", why)) {
          return false;
        }
      }
      if (!close_page(route, from, why)) return false;
    }
    tab(kPhoneTab);
    return true;
  }

  // QML's own warnings in the log ("qrc:/…qml:LINE: …"), after `from`.
  std::vector<std::string> qml_warnings(size_t from) const {
    std::vector<std::string> out;
    const std::string s = log();
    for (size_t at = s.find(".qml:", from); at != std::string::npos; at = s.find(".qml:", at + 1)) {
      const size_t start = s.rfind('\n', at) + 1;
      const size_t end = s.find('\n', at);
      out.push_back(s.substr(start, end - start));
      at = end == std::string::npos ? s.size() - 1 : end;
    }
    return out;
  }

  static constexpr std::pair<int, int> kPhoneTab{42, 122}, kContactsTab{42, 178}, kRecentsTab{42, 234},
      kMessagesTab{42, 290}, kSettingsTab{42, 620};
  static constexpr std::pair<int, int> kBackButton{101, 93};
  // The settings menu's rows and the pages they push.
  static inline const std::vector<std::pair<int, std::string>> kSettingsRows = {
      {149, "/accounts"}, {205, "/preferences"}, {261, "/about"},
      {317, "/help"},     {373, "/sip-log"},     {429, "/permissions"}};
  std::chrono::steady_clock::time_point end_ =
      std::chrono::steady_clock::now() + std::chrono::minutes(g_options.minutes);
  std::filesystem::path census_dir_;
  int censuses_ = 0;
};

// The classes whose live count changed between two censuses, most first.
void print_class_changes(const std::map<std::string, int>& from, const std::map<std::string, int>& to) {
  std::vector<std::pair<int, std::string>> changes;
  std::set<std::string> names;
  for (const auto& [name, n] : from) names.insert(name);
  for (const auto& [name, n] : to) names.insert(name);
  for (const std::string& name : names) {
    const auto a = from.find(name);
    const auto b = to.find(name);
    const int d = (b == to.end() ? 0 : b->second) - (a == from.end() ? 0 : a->second);
    if (d != 0) changes.emplace_back(d, name);
  }
  std::sort(changes.begin(), changes.end(), [](const auto& x, const auto& y) {
    return std::abs(x.first) != std::abs(y.first) ? std::abs(x.first) > std::abs(y.first) : x.second < y.second;
  });
  if (changes.size() > 40) changes.resize(40);
  for (const auto& [d, name] : changes) std::printf("  %+d %s\n", d, name.c_str());
}

TEST_F(SoakBench, CallsAndPageRounds) {
  const pid_t pid = program_.pid();
  std::ofstream csv;
  if (!g_options.csv.empty()) {
    csv.open(g_options.csv);
    csv << "step,calls,rounds,rss_kb,fds,threads,seconds,rss_trimmed_kb,anon_kb,file_kb,heap_kb,qobjects\n";
  }
  const auto started = std::chrono::steady_clock::now();
  Usage first = usage_of(pid), baseline{};
  size_t warm_log = 0;
  int calls = 0, rounds = 0;
  const int steps = std::max(g_options.calls, g_options.rounds);
  std::string why;
  // (step, census) after the warm-up.
  std::vector<std::pair<int, Census>> censuses;
  std::printf("start rss=%ld kB fds=%d threads=%d\n", first.rss_kb, first.fds, first.threads);
  int step = 0;
  while (step < steps && !out_of_time()) {
    ++step;
    // Calls and rounds spread over the steps.
    if (calls < g_options.calls && calls * steps < step * g_options.calls) {
      if (!call(calls, why)) break;
      ++calls;
    }
    if (rounds < g_options.rounds && rounds * steps < step * g_options.rounds) {
      if (!round(why)) break;
      ++rounds;
    }
    const Usage u = usage_of(pid);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::optional<Census> c;
    if (step == g_options.warmup) {
      std::this_thread::sleep_for(3s);
      baseline = usage_of(pid);
      warm_log = log().size();
      std::printf("after %d steps (%d calls, %d rounds): rss=%ld kB fds=%d threads=%d\n", step, calls, rounds,
                  baseline.rss_kb, baseline.fds, baseline.threads);
    }
    if (census_on() && step >= g_options.warmup &&
        (step == g_options.warmup || (step - g_options.warmup) % g_options.census_every == 0 || step == steps)) {
      c = census();
      if (c) censuses.emplace_back(step, *c);
    }
    if (csv.is_open()) {
      csv << step << ',' << calls << ',' << rounds << ',' << u.rss_kb << ',' << u.fds << ',' << u.threads << ','
          << seconds << ',';
      if (c) {
        csv << c->rss_trimmed_kb << ',' << c->anon_kb << ',' << c->file_kb << ',' << c->heap_kb << ',' << c->qobjects;
      } else {
        csv << ",,,,";
      }
      csv << '\n' << std::flush;
    }
    if (step % 10 == 0) {
      std::printf("step %d calls %d rounds %d rss=%ld kB fds=%d threads=%d %.0f s", step, calls, rounds, u.rss_kb,
                  u.fds, u.threads, seconds);
      if (c) std::printf(" trimmed rss=%ld kB heap=%ld kB qobjects=%ld", c->rss_trimmed_kb, c->heap_kb, c->qobjects);
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  if (census_on() && step > g_options.warmup && (censuses.empty() || censuses.back().first != step)) {
    if (auto c = census()) censuses.emplace_back(step, *c);
  }
  screenshot("soak_last");
  std::this_thread::sleep_for(3s);
  const Usage last = usage_of(pid);
  // The last call's row is written as it ends.
  int64_t history = -1;
  const int expected = calls + g_options.history;
  wait_until([&] { return (history = db_number("SELECT COUNT(*) FROM CallSummaries")) >= expected; }, 30s);
  const auto warnings = qml_warnings(0);
  const auto late = qml_warnings(warm_log);
  std::printf("ran %d calls and %d page rounds in %.0f s%s%s\n", calls, rounds,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
              why.empty() ? "" : "; stopped: ", why.c_str());
  std::printf("end rss=%ld kB fds=%d threads=%d\n", last.rss_kb, last.fds, last.threads);
  std::printf("history rows %lld for %d calls and %d rows before\n", static_cast<long long>(history), calls,
              g_options.history);
  std::printf("QML warnings %zu (%zu after the warm-up)\n", warnings.size(), late.size());
  std::set<std::string> seen(warnings.begin(), warnings.end());
  for (const std::string& w : seen) std::printf("  %s\n", w.c_str());
  if (censuses.size() >= 2) {
    // Growth per step over the first and the second half after the warm-up:
    // a leak keeps its slope, a high-water mark flattens.
    const auto& [s0, c0] = censuses.front();
    const auto& [s2, c2] = censuses.back();
    const auto& [s1, c1] = censuses[censuses.size() / 2];
    const auto slope = [](long a, long b, int sa, int sb) { return sb > sa ? (b - a) / 1024.0 / (sb - sa) : 0.0; };
    std::printf("census steps %d..%d..%d: heap %ld..%ld..%ld kB, trimmed rss %ld..%ld..%ld kB, qobjects "
                "%ld..%ld..%ld\n",
                s0, s1, s2, c0.heap_kb, c1.heap_kb, c2.heap_kb, c0.rss_trimmed_kb, c1.rss_trimmed_kb,
                c2.rss_trimmed_kb, c0.qobjects, c1.qobjects, c2.qobjects);
    std::printf("MiB a step: heap %.4f then %.4f, anonymous %.4f then %.4f, file %.4f then %.4f, trimmed rss %.4f "
                "then %.4f, rss %.4f then %.4f\n",
                slope(c0.heap_kb, c1.heap_kb, s0, s1), slope(c1.heap_kb, c2.heap_kb, s1, s2),
                slope(c0.anon_kb, c1.anon_kb, s0, s1), slope(c1.anon_kb, c2.anon_kb, s1, s2),
                slope(c0.file_kb, c1.file_kb, s0, s1), slope(c1.file_kb, c2.file_kb, s1, s2),
                slope(c0.rss_trimmed_kb, c1.rss_trimmed_kb, s0, s1), slope(c1.rss_trimmed_kb, c2.rss_trimmed_kb, s1, s2),
                slope(c0.rss_kb, c1.rss_kb, s0, s1), slope(c1.rss_kb, c2.rss_kb, s1, s2));
    long gc_most = 0, trim_most = 0;
    for (const auto& [n, c] : censuses) {
      gc_most = std::max(gc_most, c.gc_us);
      trim_most = std::max(trim_most, c.trim_us);
    }
    std::printf("longest collection %.1f ms, longest malloc_trim %.1f ms\n", gc_most / 1000.0, trim_most / 1000.0);
    std::printf("GUI-thread QObjects that changed after the warm-up:\n");
    print_class_changes(c0.classes, c2.classes);
    std::printf("GUI-thread QObjects that lived until the last census's garbage collection:\n");
    print_class_changes(c2.classes, c2.live);
  }
  if (census_on() && g_options.exit_at_end) census_exit();
  EXPECT_TRUE(why.empty()) << why << "\n" << log().substr(log().size() > 20000 ? log().size() - 20000 : 0);
  EXPECT_EQ(history, expected);
  if (step > g_options.warmup) {
    std::printf("growth after the warm-up: rss %+ld kB fds %+d threads %+d\n", last.rss_kb - baseline.rss_kb,
                last.fds - baseline.fds, last.threads - baseline.threads);
    EXPECT_LE(last.rss_kb - baseline.rss_kb, 10 * 1024);
    EXPECT_LE(last.fds, baseline.fds);
    EXPECT_LE(last.threads, baseline.threads);
    EXPECT_TRUE(late.empty());
  }
}

}  // namespace
}  // namespace quillon::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  auto& o = quillon::testing::g_options;
  quillon::bench::Arguments arguments(argc, argv);
  arguments.take("--calls", o.calls, 0, INT_MAX);
  arguments.take("--rounds", o.rounds, 0, INT_MAX);
  arguments.take("--warmup", o.warmup, 0, INT_MAX);
  arguments.take("--hold-seconds", o.hold_seconds, 0, INT_MAX);
  arguments.take("--minutes", o.minutes, 0, INT_MAX);
  arguments.take("--csv", o.csv);
  arguments.take("--census-every", o.census_every, 0, INT_MAX);
  std::string exit_at_end;
  if (arguments.take("--exit-at-end", exit_at_end)) o.exit_at_end = exit_at_end == "1";
  arguments.take("--history", o.history, 0, INT_MAX);
  if (!arguments.all_taken("[--calls N] [--rounds N] [--warmup N] [--hold-seconds N] [--minutes N] [--csv PATH] "
                           "[--census-every N] [--history N] [--exit-at-end 1]")) {
    return 2;
  }
  return RUN_ALL_TESTS();
}
