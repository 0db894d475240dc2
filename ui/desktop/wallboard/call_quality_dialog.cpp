/*
 * Turns a loosely shaped JSON quality reply into titled sections of label and value texts, and
 * offers them to QML as rows. The constructor picks one of three shapes, a participant list, two
 * parties or one plain record, and passes each stats object to section(). That walks a fixed
 * table, reads each entry with number() and formats it with value(). Everything is built during
 * construction, and the row model is filled last, from the finished sections. A malformed
 * measurement ends up as a text in its line and does not fail the dialog.
 */
#include "ui/desktop/wallboard/call_quality_dialog.h"

#include <QVariantMap>

#include <cmath>
#include <cstdio>

#include "ui/l10n/app_localizations.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using Unit = CallQualityDialog::Unit;

// One row of the lookup table: the key is searched in the stats object, the label is translated
// when a line is made, and the unit picks the text pattern. The order of the rows is the order of
// the lines on screen.
struct Measurement {
  const char* key;
  const char* label;
  Unit unit;
};

// Records from different sources name one measurement differently: several
// keys share a label.
constexpr Measurement kMeasurements[] = {
    {"mos", "Voice quality", Unit::score},
    {"qualityPct", "Audio quality", Unit::percent},
    {"jitterMs", "Audio timing variation (jitter)", Unit::ms},
    {"rttMs", "Round-trip delay", Unit::ms},
    {"jitterMaxVar", "Audio timing variation (jitter)", Unit::none},
    {"jitterLossRate", "Packet loss rate", Unit::none},
    {"packetsIn", "Audio packets received", Unit::none},
    {"packetsLost", "Audio packets lost", Unit::none},
    {"packetsSkipped", "Audio packets skipped or lost", Unit::none},
    {"flaws", "Audio errors", Unit::none},
    {"received", "Audio packets received", Unit::none},
    {"packets_out", "Audio packets sent", Unit::none},
    {"played", "Audio frames played", Unit::none},
    {"lost", "Audio packets lost", Unit::none},
    {"late", "Audio packets arriving late", Unit::none},
    {"duplicate", "Duplicate audio packets", Unit::none},
    {"concealed", "Audio gaps repaired", Unit::none},
    {"resynced", "Audio timing resets", Unit::none},
    {"overflowed", "Audio packets dropped from buffer", Unit::none},
    {"last_rtp_age_ms", "Time since last audio packet", Unit::ms},
};

constexpr char kNotYet[] = "Call quality statistics are not available yet.";

}  // namespace

// Accepts JSON numbers and plain numeric strings, so 12.5 and "12.5" read the same. Booleans,
// null, arrays and objects fall through both branches and give nullopt.
std::optional<double> CallQualityDialog::number(const json& value) {
  std::optional<double> n;
  if (value.is_number()) {
    n = value.get<double>();
  } else if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    // Integer or decimal notation only, the whole text.
    size_t i = 0;
    // One leading sign at most: "-1.5" passes, while "+-1" stops at the second sign in the loop
    // below. An exponent such as "1e3" stops there too.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    size_t digits = 0, dots = 0;
    for (; i < text.size(); ++i) {
      if (text[i] >= '0' && text[i] <= '9') {
        ++digits;
      } else if (text[i] == '.' && dots == 0) {
        ++dots;
      } else {
        return std::nullopt;
      }
    }
    // Catches texts that passed the loop without holding a number: "", "-" and ".".
    if (digits == 0) return std::nullopt;
    n = std::strtod(text.c_str(), nullptr);
  }
  // A very long digit string passes the notation check but overflows to infinity in strtod, so the
  // result is tested here for both sources.
  if (n && !std::isfinite(*n)) return std::nullopt;
  return n;
}

std::string CallQualityDialog::value(const std::optional<double>& number, Unit unit) {
  if (!number) return ui::tr("Not available");
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", *number);
  std::string text = buffer;
  // A small negative such as -0.004 rounds to "-0.00"; the sign would otherwise remain as "-0"
  // after the zeros are cut.
  if (text == "-0.00") text = "0.00";
  // One trailing run of zeros goes, with a point right before it.
  const auto dot = text.find('.');
  // The point ends the cutting: "12.50" becomes "12.5", and "100.00" becomes "100." and then
  // "100", so zeros of the whole part stay.
  if (dot != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  switch (unit) {
    case Unit::ms:
      return ui::tr("{arg0} ms", {{"arg0", text}});
    case Unit::percent:
      return ui::tr("{arg0}%", {{"arg0", text}});
    case Unit::score:
      return ui::tr("{arg0} / 5", {{"arg0", text}});
    case Unit::none:
      break;
  }
  return text;
}

CallQualityDialog::Section CallQualityDialog::section(const std::optional<std::string>& title, const json& stats) {
  static const json empty = json::object();
  const json& map = stats.is_object() ? stats : empty;
  Section out;
  out.title = title;
  bool any_number = false;
  std::vector<Line> lines;
  for (const auto& m : kMeasurements) {
    const auto it = map.find(m.key);
    if (it == map.end()) continue;
    const auto n = number(*it);
    any_number = any_number || n.has_value();
    lines.push_back({ui::tr(m.label), value(n, m.unit)});
  }
  // The lines are kept only if at least one measurement was readable. A lone {"mos": "n/a"} leaves
  // the section empty, but with a readable jitter beside it the same entry is shown as "Not
  // available".
  if (any_number) out.lines = std::move(lines);
  const auto mos = map.find("mos");
  out.score_note = mos != map.end() && number(*mos).has_value();
  return out;
}

CallQualityDialog::CallQualityDialog(json record, std::string caller_name, std::string recipient_name,
                                     NameOf name_of, QObject* parent)
    : QObject(parent) {
  // The lambda lets each shape return early while the row model after it is still filled.
  [&] {
    // A participants array decides the shape even when it is empty or "a" and "b" are present too.
    // An empty one makes no section, and empty_text() then has a text.
    if (record.is_object() && record.contains("participants") && record["participants"].is_array()) {
      for (const auto& p : record["participants"]) {
        if (!p.is_object()) continue;
        // The naming callback may be unset, and it gets null for a participant without an
        // extension. An empty answer falls back to the general title.
        std::string title = name_of ? name_of(p.contains("extension") ? p["extension"] : json()) : std::string();
        if (title.empty()) title = ui::tr("Participant");
        sections_.push_back(section(title, p.contains("stats") ? p["stats"] : json()));
      }
      return;
    }
    // One of the two keys is enough; the absent party still gets its titled section, without
    // lines.
    if (record.is_object() && (record.contains("a") || record.contains("b"))) {
      sections_.push_back(section(caller_name.empty() ? ui::tr("Caller") : ui::tr("Caller: {arg0}", {{"arg0", caller_name}}),
                                  record.contains("a") ? record["a"] : json()));
      sections_.push_back(section(
          recipient_name.empty() ? ui::tr("Recipient") : ui::tr("Recipient: {arg0}", {{"arg0", recipient_name}}),
          record.contains("b") ? record["b"] : json()));
      return;
    }
    sections_.push_back(section(std::nullopt, record));
  }();
  section_model_.setRows(sections());
}

QVariantList CallQualityDialog::sections() const {
  QVariantList list;
  for (const auto& s : sections_) {
    // A fixed list for the dialog's life: its rows are known by their places.
    QVariantMap m{{"key", QStringLiteral("section-%1").arg(list.size())}};
    // An untitled section leaves the key out of the map altogether.
    if (s.title) m["title"] = QString::fromStdString(*s.title);
    QVariantList lines;
    for (const auto& l : s.lines) {
      lines.push_back(QVariantMap{{"label", QString::fromStdString(l.label)}, {"value", QString::fromStdString(l.value)}});
    }
    m["lines"] = lines;
    m["empty"] = s.lines.empty() ? QString::fromStdString(ui::tr(kNotYet)) : QString();
    m["note"] = s.score_note ? QString::fromStdString(ui::tr("Voice quality is scored from 1 to 5. Higher is better."))
                             : QString();
    list.push_back(m);
  }
  return list;
}

QString CallQualityDialog::empty_text() const {
  return sections_.empty() ? QString::fromStdString(ui::tr(kNotYet)) : QString();
}

}  // namespace quillon::ui
