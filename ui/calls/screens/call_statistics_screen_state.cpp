/*
 * Polls the call list for one call and turns its statistics into rows for a page. start() reads
 * once and then on a timer; refresh() takes either the answer or a time limit, and apply_sample()
 * compares the new counters with the previous sample to get throughput. publish() rebuilds the
 * rows from sections() after a sample or a failed read. Polling stops when the call is no longer
 * listed or the state is disposed. push_call_statistics() ties a state to the page that shows it.
 */
#include "ui/calls/screens/call_statistics_screen_state.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantMap>

#include <cstdio>
#include <memory>

#include "ui/app/page_stack.h"
#include "ui/l10n/app_localizations.h"
#include "ui/platform/channel_call.h"

namespace quillon::ui {

namespace {

using uikit::Value;
using uikit::ValueMap;

// A null map, a missing key and a value that is no number give the same empty result, so callers
// need a single test.
std::optional<double> number(const ValueMap* map, const std::string& key) {
  const Value* v = map ? map->find(std::string_view(key)) : nullptr;
  if (!v) return std::nullopt;
  if (v->is_int64()) return static_cast<double>(v->as_int64());
  if (v->is_int32()) return v->as_int32();
  if (v->is_double()) return v->as_double();
  return std::nullopt;
}

std::string two_decimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// Integers keep their plain form while doubles get two decimals: 20 gives "20" and 20.5 gives
// "20.50". Null, lists and maps give an empty text.
std::string written(const Value& v) {
  if (v.is_string()) return v.as_string();
  if (v.is_int64()) return std::to_string(v.as_int64());
  if (v.is_int32()) return std::to_string(v.as_int32());
  if (v.is_double()) return two_decimals(v.as_double());
  if (v.is_bool()) return v.as_bool() ? "true" : "false";
  return {};
}

// The pointer leads into the optional itself, so it must not be used after that optional is
// reassigned.
const ValueMap* map_of(const std::optional<ValueMap>& m) { return m ? &*m : nullptr; }

}  // namespace

CallStatisticsScreenState::CallStatisticsScreenState(uikit::UiChannel& channel, CallSession call,
                                                     CallStatisticsTimings timings, Clocks clocks, QObject* parent)
    : QObject(parent), channel_(channel), call_(std::move(call)), timings_(timings), clocks_(std::move(clocks)) {
  // Throughput needs elapsed time, which a change of the system clock must not disturb. The shared
  // pointer keeps the timer alive as long as a copy of the function exists.
  if (!clocks_.sample_ms) {
    auto watch = std::make_shared<QElapsedTimer>();
    watch->start();
    clocks_.sample_ms = [watch] { return watch->elapsed(); };
  }
  // Wall time is needed here because duration() subtracts answeredAtMs from it.
  if (!clocks_.now_ms) clocks_.now_ms = [] { return QDateTime::currentMSecsSinceEpoch(); };
  timer_.setInterval(timings_.refresh);
  connect(&timer_, &QTimer::timeout, this, &CallStatisticsScreenState::refresh);
}

CallStatisticsScreenState::~CallStatisticsScreenState() { dispose(); }

void CallStatisticsScreenState::start() {
  // The first read does not wait for a timer interval. If it is answered at once and the call is
  // gone, the timer must not start.
  refresh();
  if (!ended_ && !disposed_) timer_.start();
}

// May run more than once: when the page closes and again from the destructor.
void CallStatisticsScreenState::dispose() {
  disposed_ = true;
  timer_.stop();
}

void CallStatisticsScreenState::refresh() {
  // A tick that comes while a read is pending is dropped, so reads do not overlap.
  if (refreshing_ || ended_ || disposed_) return;
  refreshing_ = true;
  // Whichever comes first answers: the list or the read limit.
  auto once = std::make_shared<bool>(false);
  auto answer = [this, guard = QPointer(this), once](Result<Value> r) {
    if (*once || !guard) return;
    *once = true;
    refreshing_ = false;
    if (disposed_) return;
    // The last statistics and the previous sample are kept. If the read between samples at 0 and
    // 2000 ms fails, the next rate simply covers 2000 ms.
    if (!r.ok()) {
      error_ = "Unable to read call statistics. Retrying\u2026";
      return publish();
    }
    // The sample is timed when the answer arrives, not when it was requested.
    apply_sample(r.value(), clocks_.sample_ms());
  };
  // The limit still fires after a timely answer, but then finds the flag set and does nothing.
  QTimer::singleShot(timings_.read_limit, this, [answer] {
    answer(AppError::of(AppError::Kind::kTimeout, "The call statistics did not arrive in time."));
  });
  call_method(channel_, "callsSnapshot", {}, answer);
}

void CallStatisticsScreenState::apply_sample(const Value& list, int64_t now) {
  const ValueMap* entry = nullptr;
  if (const auto* items = list.get_if<Value::List>()) {
    for (const auto& item : *items) {
      const auto* m = item.get_if<ValueMap>();
      const Value* id = m ? m->find("callId") : nullptr;
      // The loop runs on after a match, so the last entry with this id is used.
      if (id && id->is_string() && id->as_string() == call_.callId) entry = m;
    }
  }
  // Stays empty when the call is listed without a statistics map.
  std::optional<ValueMap> fresh;
  if (const Value* s = entry ? entry->find("statistics") : nullptr) {
    if (const auto* m = s->get_if<ValueMap>()) fresh = *m;
  }
  // Bytes times 8 over milliseconds is kbit/s: 20000 more bytes in 1000 ms give 160. There is no
  // rate without two samples at increasing times, or when a counter fell, as the result would be
  // negative.
  auto rate = [&](const char* key) -> std::optional<double> {
    if (!previous_at_ || *previous_at_ >= now) return std::nullopt;
    const auto before = number(map_of(previous_), key);
    const auto after = number(map_of(fresh), key);
    if (!before || !after || *after < *before) return std::nullopt;
    return (*after - *before) * 8.0 / static_cast<double>(now - *previous_at_);
  };
  ended_ = entry == nullptr;
  error_.clear();
  // Both rates must be computed before previous_ and previous_at_ are overwritten below.
  rx_rate_ = rate("rxBytes");
  tx_rate_ = rate("txBytes");
  // Without fresh statistics the page keeps showing the last ones, but previous_ becomes empty, so
  // the next sample has no rate either.
  if (fresh) statistics_ = fresh;
  previous_ = fresh;
  previous_at_ = now;
  if (ended_) timer_.stop();
  publish();
}

// Flattens the sections into one list whose rows carry their section's title, with "first" marking
// where a section begins. It also runs after a failed read, so the duration keeps moving.
void CallStatisticsScreenState::publish() {
  QVariantList rows;
  for (const auto& section : sections()) {
    const QVariantMap s = section.toMap();
    bool first = true;
    for (const auto& row : s.value("rows").toList()) {
      QVariantMap r = row.toMap();
      // The section is part of the key because labels repeat: "Data received/Packets" and "Data
      // sent/Packets" must stay apart.
      r.insert({{"key", s.value("key").toString() + '/' + r.take("key").toString()},
                {"title", s.value("title")},
                {"first", first}});
      rows.push_back(r);
      first = false;
    }
  }
  row_model_.setRows(rows);
  if (texts_.update({error()})) emit textsChanged();
  if (flags_.update({ended()})) emit flagsChanged();
  emit sampled();
}

std::string CallStatisticsScreenState::value(const char* key, const std::string& suffix,
                                             const std::string& waiting) const {
  const Value* v = statistics_ ? statistics_->find(key) : nullptr;
  // A null counts as not yet known. The waiting text is translated, the suffix is added as given.
  if (!v || v->is_null()) return ui::tr(waiting);
  return written(*v) + suffix;
}

// The prefix picks the keys: "local" reads localAddress and localPort. Both are needed before an
// endpoint is shown.
std::string CallStatisticsScreenState::endpoint(const std::string& prefix) const {
  const Value* address = statistics_ ? statistics_->find(std::string_view(prefix + "Address")) : nullptr;
  const Value* port = statistics_ ? statistics_->find(std::string_view(prefix + "Port")) : nullptr;
  if (!address || !address->is_string() || address->as_string().empty() || !port || port->is_null()) {
    return ui::tr("Waiting for media");
  }
  std::string a = address->as_string();
  // A colon marks an IPv6 address, which needs brackets to set off the port: "::1" with port 5004
  // gives "[::1]:5004".
  if (a.find(':') != std::string::npos) a = "[" + a + "]";
  return a + ":" + written(*port);
}

std::string CallStatisticsScreenState::loss(const std::string& prefix) const {
  const auto lost = number(map_of(statistics_), prefix + "Lost");
  const auto packets = number(map_of(statistics_), prefix + "Packets");
  if (!lost || !packets) return ui::tr("Waiting for RTCP");
  // Received packets do not include the lost ones, sent packets do. So 95 received and 5 lost is 5
  // of 100, and 100 sent with 5 lost is 5 of 100 too, both "5 (5.00%)".
  const double base = prefix == "rx" ? *packets + *lost : *packets;
  // Before the first packet the base is 0, and dividing by it is avoided.
  const std::string percent = base > 0 ? two_decimals(*lost * 100.0 / base) : "0.00";
  // The count is written from the raw value so that an integer keeps no decimals. statistics_ is
  // set here, because lost was found in it.
  const Value* raw = statistics_->find(std::string_view(prefix + "Lost"));
  return written(*raw) + " (" + percent + "%)";
}

std::string CallStatisticsScreenState::duration() const {
  if (!call_.answeredAtMs) return "\u2014";
  // A clock set back to before the answer gives 0:00 rather than a negative time.
  const int64_t seconds = std::max<int64_t>(0, (clocks_.now_ms() - *call_.answeredAtMs) / 1000);
  char buf[32];
  // Minutes do not roll over into hours: 125 seconds give "2:05" and 3725 give "62:05".
  std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return buf;
}

QVariantList CallStatisticsScreenState::sections() const {
  // Keyed by the English texts: whatever the language, a row stays itself.
  auto row = [](const char* label, const std::string& value) {
    return QVariantMap{{"key", QString::fromLatin1(label)},
                       {"label", QString::fromStdString(ui::tr(label))},
                       {"value", QString::fromStdString(value)}};
  };
  auto section = [](const char* title, QVariantList rows) {
    return QVariantMap{{"key", QString::fromLatin1(title)}, {"title", QString::fromStdString(ui::tr(title))}, {"rows", rows}};
  };
  // The first sample has nothing to compare with, so a rate appears with the second at the
  // earliest.
  auto throughput = [](const std::optional<double>& r) {
    return r ? two_decimals(*r) + " kbit/s" : ui::tr("Measuring\u2026");
  };
  return {
      section("Call", {row("Remote peer", call_.remote.number), row("Call ID", call_.callId),
                       row("Duration", duration())}),
      section("Audio", {row("Codec", value("codec")), row("Sample rate", value("sampleRate", " Hz")),
                        row("Local RTP", endpoint("local")), row("Remote RTP", endpoint("remote")),
                        row("Encryption", value("encryption"))}),
      section("Data received", {row("Packets", value("rxPackets")), row("Total size", value("rxBytes", " bytes")),
                                row("Throughput", throughput(rx_rate_)), row("Lost", loss("rx")),
                                row("Discarded", value("rxDiscarded")), row("Jitter", value("rxJitterMs", " ms"))}),
      section("Data sent", {row("Packets", value("txPackets")), row("Total size", value("txBytes", " bytes")),
                            row("Throughput", throughput(tx_rate_)), row("Lost", loss("tx")),
                            row("Jitter", value("txJitterMs", " ms", "Waiting for RTCP"))}),
      section("Round trip", {row("Round-trip time", value("rttMs", " ms", "Waiting for RTCP"))}),
  };
}

bool push_call_statistics(QObject* navigator, uikit::UiChannel& channel, const CallSession& call) {
  auto* stack = qobject_cast<PageStack*>(navigator);
  // Any other navigator is refused before a state is created.
  if (!stack) return false;
  // The stack keeps it while its page is open.
  auto* state = new CallStatisticsScreenState(channel, call, {}, {}, stack);
  // The pointer is handed to QML, whose engine must not delete an object that belongs to the
  // stack.
  QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
  state->start();
  stack->push(QStringLiteral("/call-statistics"),
              {{"qml", QStringLiteral("qrc:/qt/qml/Quillon/Shell/CallStatisticsScreen.qml")},
               {"statistics", QVariant::fromValue<QObject*>(state)},
               {"required", QStringList{QStringLiteral("statistics")}}},
              true, [state = QPointer(state)](QVariant) {
                if (!state) return;
                state->dispose();
                state->deleteLater();
              });
  return true;
}

}  // namespace quillon::ui
