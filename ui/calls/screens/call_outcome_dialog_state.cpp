/*
 * Drives the wrap-up form for one draft: load() asks the portal which dispositions it offers, the
 * setters write straight into the shared draft, and save() puts that draft to the record of its
 * call. Changes reach the view through publish(), which rebuilds the rows and emits a signal where
 * the flags or texts differ. A failed save goes on to after_failed_save(), which reads the record
 * back and either marks the draft stale or loads the options again. Answers arrive in callbacks
 * that first test a guard pointer and disposed_, since the dialog may be gone by then.
 */
#include "ui/calls/screens/call_outcome_dialog_state.h"

#include <QByteArray>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <cctype>

namespace quillon::ui {

using nlohmann::json;

// Encoding the slash as well keeps an id from splitting the path: "a/b c" gives
// "/call-outcomes/a%2Fb%20c".
std::string outcome_record_path(const std::string& cdr_id) {
  return "/call-outcomes/" + QByteArray::fromStdString(cdr_id).toPercentEncoding().toStdString();
}

CallOutcomeDialogState::CallOutcomeDialogState(CallOutcomeDialogInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)) {
  // Gives the model its "No disposition" row before a view binds to it. Nothing is requested until
  // load() is called.
  publish();
}

// The rows are set before the signals go out, so a handler already finds the new options in the
// model. Until a load succeeds, options() is empty and "No disposition" is the single row.
void CallOutcomeDialogState::publish() {
  QVariantList rows{QVariantMap{{"id", QString()}, {"label", QStringLiteral("No disposition")}}};
  rows.append(options());
  option_model_.setRows(rows);
  if (flags_.update({loaded(), loading(), saving(), stale(), canSave(), canRetry(), editable()})) emit flagsChanged();
  if (texts_.update({error(), outcomeId(), note()})) emit textsChanged();
}

QString CallOutcomeDialogState::heading() const {
  const auto& d = *inputs_.draft;
  std::string callee;
  if (d.call.is_object()) {
    // A callee that is missing or no string leaves the heading ending after the arrow.
    const auto it = d.call.find("callee");
    if (it != d.call.end() && it->is_string()) callee = it->get<std::string>();
  }
  return QString::fromStdString(d.profile.display_name + " (" + d.profile.extension + ") \u2192 " + callee);
}

QVariantList CallOutcomeDialogState::options() const {
  QVariantList list;
  if (!options_) return list;
  for (const auto& o : *options_) {
    list.append(QVariantMap{{"id", QString::fromStdString(o.id)}, {"label", QString::fromStdString(o.label)}});
  }
  return list;
}

QString CallOutcomeDialogState::outcomeId() const {
  return QString::fromStdString(inputs_.draft->outcomeId.value_or(std::string()));
}

bool CallOutcomeDialogState::has_content() const {
  const auto& note = inputs_.draft->note;
  // The unsigned char parameter matters: std::isspace is undefined for negative values, which
  // UTF-8 bytes can be where char is signed.
  return inputs_.draft->outcomeId.has_value() ||
         std::any_of(note.begin(), note.end(), [](unsigned char c) { return !std::isspace(c); });
}

bool CallOutcomeDialogState::canSave() const { return !saving_ && !stale_ && options_ && has_content(); }

void CallOutcomeDialogState::load() {
  if (disposed_) return;
  error_.reset();
  options_.reset();
  // Outdates an answer still on its way: after two calls the first answer carries 1 while the
  // counter is 2, so it is dropped.
  const uint64_t generation = ++load_generation_;
  publish();
  const auto& draft = *inputs_.draft;
  inputs_.client->getForProfile(
      hosted_profile_of(draft.profile), "/call-outcomes/options",
      [this, guard = QPointer(this), generation](JsonResult answer) {
        if (!guard || disposed_ || generation != load_generation_) return;
        if (answer.ok() && answer.value().is_object()) {
          const json& body = answer.value();
          const auto prompt = body.find("promptEnabled");
          // A missing value counts as off too. The dialog then ends through on_done without an
          // error.
          if (prompt == body.end() || *prompt != true) return done();  // wrap-ups switched off
          const auto enabled = body.find("enabled");
          const auto list = body.find("options");
          // An empty array still counts as loaded. If the list is not enabled or is no array,
          // control falls through to the load error.
          if (enabled != body.end() && *enabled == true && list != body.end() && list->is_array()) {
            std::vector<Option> offered;
            for (const auto& o : *list) {
              // The object test comes first because value() throws on other types. A missing
              // "active" reads as null, so that option is skipped.
              if (!o.is_object() || o.value("active", json()) != true) continue;
              const auto id = o.find("id");
              const auto label = o.find("label");
              offered.push_back({id != o.end() && id->is_string() ? id->get<std::string>() : std::string(),
                                 label != o.end() && label->is_string() ? label->get<std::string>() : std::string()});
            }
            // The draft may hold a choice made before this load. Left in place, it would be saved
            // although no row shows it.
            auto& chosen = inputs_.draft->outcomeId;
            if (chosen && std::none_of(offered.begin(), offered.end(), [&](const Option& o) { return o.id == *chosen; })) {
              chosen.reset();  // no longer offered
            }
            options_ = std::move(offered);
            publish();
            return;
          }
        }
        error_ = kOutcomeLoadError;
        publish();
      });
}

void CallOutcomeDialogState::selectOutcome(const QString& id) {
  // The draft stays frozen while its save is under way and once it is stale.
  if (disposed_ || !editable()) return;
  if (id.isEmpty()) {
    inputs_.draft->outcomeId.reset();
  } else {
    inputs_.draft->outcomeId = id.toStdString();
  }
  publish();
}

void CallOutcomeDialogState::setNote(const QString& note) {
  if (disposed_ || !editable()) return;
  const std::string text = note.toStdString();
  if (text == inputs_.draft->note) return;
  inputs_.draft->note = text;
  publish();
}

void CallOutcomeDialogState::save() {
  if (disposed_ || saving_ || stale_ || !has_content()) return;
  // Stays true after a successful save, so a later skip() or save() cannot run on_done a second
  // time.
  saving_ = true;
  error_.reset();
  publish();
  const auto& draft = *inputs_.draft;
  const json body{{"outcomeId", draft.outcomeId ? json(*draft.outcomeId) : json(nullptr)},
                  {"evidence", "agent_observation"},
                  {"note", draft.note},
                  {"version", draft.version()}};
  inputs_.client->putForProfile(hosted_profile_of(draft.profile), outcome_record_path(draft.cdrId()), body,
                                [this, guard = QPointer(this)](JsonResult answer) {
                                  if (!guard || disposed_) return;
                                  if (answer.ok()) {
                                    if (inputs_.on_saved) inputs_.on_saved();
                                    done();
                                    return;
                                  }
                                  after_failed_save();
                                });
}

void CallOutcomeDialogState::after_failed_save() {
  const auto& draft = *inputs_.draft;
  // A newer review at the portal means this one would overwrite it.
  inputs_.client->getForProfile(hosted_profile_of(draft.profile), outcome_record_path(draft.cdrId()),
                                [this, guard = QPointer(this)](JsonResult record) {
                                  if (!guard || disposed_) return;
                                  // A different version in either direction counts as stale: a
                                  // draft at 2 and a record at 3 do. A record that cannot be read
                                  // leaves stale_ as it was, and the save is reported as
                                  // unconfirmed.
                                  if (record.ok() && record.value().is_object() &&
                                      outcome_review_version(record.value()) != inputs_.draft->version()) {
                                    stale_ = true;
                                  }
                                  // load() clears error_, so the message has to be set after it.
                                  if (!stale_) load();
                                  error_ = stale_ ? kOutcomeStaleError : kOutcomeUnconfirmedError;
                                  saving_ = false;
                                  publish();
                                });
}

void CallOutcomeDialogState::skip() {
  if (disposed_ || saving_) return;
  done();
}

void CallOutcomeDialogState::done() {
  if (inputs_.on_done) inputs_.on_done();
}

}  // namespace quillon::ui
