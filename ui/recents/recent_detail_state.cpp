/*
 * Turns one recents row into the texts and leg maps its page shows, and passes the page's call and
 * delete requests on to the callbacks in its inputs. The row is replaced through set_row, which
 * refills the leg model before it signals rowChanged; the call destination and the delete state
 * signal changed instead. Answers that arrive after dispose() or after the object's deletion are
 * dropped.
 */
#include "ui/recents/recent_detail_state.h"

#include <QJSEngine>

#include "ui/calls/dial_link.h"
#include "ui/domain/recents_grouping.h"
#include "ui/l10n/app_localizations.h"
#include "ui/recents/recents_screen_state.h"

namespace quillon::ui {

std::string leg_date(const std::optional<DateTime>& date) {
  if (!date) return {};
  const auto& l10n = current_localizations();
  return ui::tr("{arg0} {arg1}",
                {{"arg0", l10n.date(*date)}, {"arg1", l10n.time(*date, platform_uses_24_hour_clock())}});
}

RecentDetailState::RecentDetailState(RecentDetailInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), destination_(inputs_.call_destination) {
  // A change of destination alters selecting and the call action's label and icon, so it is passed
  // on as this object's own signal. Without a destination those fall back to the plain call
  // action.
  if (destination_) connect(destination_.data(), &ObservableCall::changed, this, &RecentDetailState::changed);
  leg_model_.setRows(legs());
}

QString RecentDetailState::display_name() const {
  const auto& row = inputs_.row;
  return QString::fromStdString(row.name.empty() ? sip_message_label(row.number) : sip_message_label(row.name));
}

QString RecentDetailState::number_label() const {
  const QString label = QString::fromStdString(sip_message_label(inputs_.row.number));
  return label == display_name() ? QString() : label;
}

QString RecentDetailState::line_text() const {
  if (inputs_.row.line_label.empty()) return {};
  return QString::fromStdString(ui::tr("Line") + ": " + inputs_.row.line_label);
}

QString RecentDetailState::call_action_label() const {
  return QString::fromStdString(
      ui::tr(callDestinationAction(destination_ ? destination_->value() : std::nullopt)));
}

QString RecentDetailState::call_action_icon() const {
  return QString::fromStdString(callDestinationIcon(destination_ ? destination_->value() : std::nullopt));
}

std::vector<CallLeg> RecentDetailState::shown_legs() const { return call_legs(inputs_.row); }

void RecentDetailState::set_row(const RecentSummary& row) {
  // The list hands over its row at each rebuild, so an equal row is dropped here to spare the page
  // a refill and a signal.
  if (row == inputs_.row) return;
  inputs_.row = row;
  leg_model_.setRows(legs());
  emit rowChanged();
}

QString RecentDetailState::history_title() const {
  const size_t n = shown_legs().size();
  if (n <= 1) return QString::fromStdString(ui::tr("Call history"));
  return QString::fromStdString(ui::tr("{arg0} calls", {{"arg0", std::to_string(n)}}));
}

QVariantList RecentDetailState::legs() const {
  QVariantList out;
  for (const CallLeg& leg : shown_legs()) {
    // An end reason of "dnd" takes the place of the title the call type would give.
    const char* title = leg.end_reason == "dnd" ? "Rejected — Do Not Disturb" : call_type_text(leg.type);
    QVariantList recordings;
    for (size_t i = 0; i < leg.recordings.size(); ++i) {
      // A single recording gets no number; three are labelled "Recording 1" to "Recording 3".
      const std::string label = leg.recordings.size() == 1
                                    ? ui::tr("Call recording")
                                    : ui::tr("Recording {arg0}", {{"arg0", std::to_string(i + 1)}});
      recordings.push_back(QVariantMap{{"path", QString::fromStdString(leg.recordings[i])},
                                       {"label", QString::fromStdString(label)}});
    }
    // A missed call (type 2) shows no duration. For other calls zero is shown only when it is
    // known: 0 and known gives "0:00", 0 and unknown gives an empty text.
    const bool show_duration = leg.type != 2 && (leg.duration > 0 || leg.duration_known);
    // A leg that started at 3000000 with type 2 gets the key "3000000-2", whatever its place in
    // the list.
    const QString key = QStringLiteral("%1-%2").arg(leg.date ? leg.date->ms_since_epoch : 0).arg(leg.type);
    out.push_back(QVariantMap{
        {"key", key},
        {"type", QVariant::fromValue<qlonglong>(leg.type)},
        {"icon", QString::fromLatin1(call_type_icon(leg.type))},
        {"title", QString::fromStdString(ui::tr(title))},
        {"date", QString::fromStdString(leg_date(leg.date))},
        {"duration", show_duration ? QString::fromStdString(format_call_duration(leg.duration)) : QString()},
        {"hasRecording", leg.has_recording},
        {"disposition", leg.outcome_label.empty() ? QString()
                                                  : QString::fromStdString(ui::tr("Disposition") + ": " + leg.outcome_label)},
        {"notes", leg.note.empty() ? QString() : QString::fromStdString(ui::tr("Notes") + ": " + leg.note)},
        {"recordings", recordings},
    });
  }
  return out;
}

void RecentDetailState::callBack(bool video) {
  if (disposed_ || !inputs_.on_call) return;
  // While a destination is picked only the voice action is offered.
  if (video && selecting()) return;
  inputs_.on_call(video);
}

RecordingPlayerState* RecentDetailState::makePlayer(const QString& path, const QString& label) {
  auto* player = new RecordingPlayerState(path.toStdString(), label.toStdString(), inputs_.player);
  // The player has no parent, so ownership is given to the QML engine, which frees it when the
  // view no longer refers to it.
  QJSEngine::setObjectOwnership(player, QJSEngine::JavaScriptOwnership);
  return player;
}

void RecentDetailState::deleteRow() {
  if (disposed_ || deleting_ || !inputs_.on_delete) return;
  deleting_ = true;
  emit changed();
  // The answer may come after the page is deleted, so the guard is tested before any member is
  // read.
  inputs_.on_delete([guard = QPointer(this)](Status s) {
    if (!guard || guard->disposed_) return;
    // Cleared on failure as well as success, so that the user can try again on a page that stays
    // open.
    guard->deleting_ = false;
    emit guard->changed();
    if (s.ok()) return emit guard->closeRequested(true);
    if (guard->inputs_.messenger) guard->inputs_.messenger->show(QString::fromStdString(ui::tr("Unable to delete call history")));
  });
}

}  // namespace quillon::ui
