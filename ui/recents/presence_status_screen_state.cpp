/*
 * Builds the rows of a presence picker and carries out the choice made in it. statuses() turns a
 * fixed table into variant maps with translated labels and the current value marked. select sends
 * the chosen word to the directory; on success finish clears shown_ and emits closeRequested with
 * that word, while a failure clears busy_ and shows a message, so another choice can be made.
 * close leaves through finish too, with an empty QVariant.
 */
#include "ui/recents/presence_status_screen_state.h"

#include <QPointer>
#include <QVariantMap>

#include "ui/l10n/app_localizations.h"

namespace quillon::ui {

const std::vector<PresenceStatus>& presence_statuses() {
  static const std::vector<PresenceStatus> statuses = {
      {"available", "Available", "check", "success", ""},
      {"away", "Away", "schedule", "", "#D97706"},
      {"busy", "Busy", "remove", "danger", ""},
      {"dnd", "Do Not Disturb", "notifications_off", "doNotDisturb", ""},
      {"offline", "Appear Offline", "visibility_off", "", "#64748B"},
  };
  return statuses;
}

PresenceStatusScreenState::PresenceStatusScreenState(NativeHostedDirectoryRepository& directory,
                                                     std::string availability, bool dialog_form, QObject* parent)
    : QObject(parent), directory_(directory), presence_(std::move(availability)), dialog_form_(dialog_form) {
  status_model_.setRows(statuses());
}

QVariantList PresenceStatusScreenState::statuses() const {
  QVariantList out;
  for (const PresenceStatus& s : presence_statuses()) {
    // Only the exact word marks a row: "DND" or "lunch" mark none.
    out.push_back(QVariantMap{{"value", s.value},
                              {"label", QString::fromStdString(ui::tr(s.label))},
                              {"icon", s.icon},
                              {"tone", s.tone},
                              {"color", s.color},
                              {"current", presence_ == s.value}});
  }
  return out;
}

void PresenceStatusScreenState::select(const QString& value) {
  // A choice made while a request is running, or after the screen has closed, is ignored.
  if (busy_ || !shown_) return;
  busy_ = true;
  emit changed();
  const QString word = value;
  directory_.setAvailability(value.toStdString(), [guard = QPointer(this), word](Result<Ok> result) {
    // The reply can come after this object is destroyed, which nulls the guard, or after close has
    // already emitted closeRequested; in both cases it is dropped.
    if (!guard || !guard->shown_) return;
    if (result.ok()) return guard->finish(word);
    // The details (status, body, transport) are not for the user.
    guard->busy_ = false;
    emit guard->changed();
    guard->messenger_.removeCurrent();
    guard->messenger_.show(QString::fromStdString(ui::tr(kPresenceUpdateFailed)));
  });
}

void PresenceStatusScreenState::close() {
  if (shown_) finish(QVariant());
}

void PresenceStatusScreenState::finish(const QVariant& result) {
  shown_ = false;
  emit closeRequested(result);
}

}  // namespace quillon::ui
