/*
 * Drives the Outlook import page in two stages: read() fills contacts_ and the user ticks some of
 * them, then importSelected() saves those through a session. Once the session exists the choice is
 * frozen, and later presses run the same session again. busy_ bars a second read or import while
 * one is under way. State changes reach the view through publish(), and both asynchronous
 * callbacks check alive_ first because the page may be gone by then.
 */
#include "ui/contacts/outlook_contact_import_state.h"

namespace quillon::ui {
namespace {

constexpr char kNotRunning[] =
    "Open classic Outlook and its contacts folder, then try again. New Outlook does not support local contact import.";
constexpr char kUnavailable[] = "Outlook contacts are unavailable. Close any Outlook dialogs and try again.";
constexpr char kReadFailed[] = "Unable to read Outlook contacts. Please try again.";
constexpr char kStopped[] = "Import stopped. Retry to continue from the last saved contact.";

}  // namespace

OutlookContactImportState::OutlookContactImportState(OutlookImportInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)) {}

// The callbacks hold their own copy of the shared pointer, so a late answer can still read the
// flag after this object is gone and return before touching it.
OutlookContactImportState::~OutlookContactImportState() { *alive_ = false; }

QVariantList OutlookContactImportState::contacts() const {
  QVariantList rows;
  for (const ImportedContact& c : contacts_) {
    // Dereferenced unchecked: the parser gives each contact its import identifier, and contacts_
    // is filled from nowhere else.
    const std::string& id = *c.draft.import_identifier;
    rows.push_back(QVariantMap{
        {"id", QString::fromStdString(id)},
        {"title", QString::fromStdString(c.draft.first_name + " " + c.draft.last_name).trimmed()},
        {"number", QString::fromStdString(c.number)},
        {"selected", selected_.count(id) > 0},
    });
  }
  return rows;
}

// A session outlives a failed run, so its presence means that the next press is a retry.
QString OutlookContactImportState::import_label() const {
  if (session_) return QStringLiteral("Retry import");
  return QStringLiteral("Import %1 contacts").arg(selected_.size());
}

void OutlookContactImportState::publish() {
  contact_model_.setRows(contacts());
  if (flags_.update({busy(), choosing(), nothing_found(), all_selected(), can_import()})) emit flagsChanged();
  if (texts_.update({error(), import_label()})) emit textsChanged();
}

void OutlookContactImportState::set_busy(bool on) {
  busy_ = on;
  publish();
}

void OutlookContactImportState::read() {
  // A session bars a new read, since clearing the contacts would no longer match what is being
  // saved.
  if (busy_ || session_ || !inputs_.read) return;
  error_.clear();
  contacts_.clear();
  selected_.clear();
  // nothing_found() needs this flag to tell a finished read without contacts from one that failed
  // or is still running.
  read_done_ = false;
  set_busy(true);
  inputs_.read([this, alive = alive_](CorvaneRead result) {
    if (!*alive) return;
    if (!result.ok()) {
      // Only a format error carries a message fit for the user; other failures get the general
      // sentence.
      error_ = result.format_error ? result.message : kReadFailed;
    } else if (const std::string status = result.object->value("status", std::string()); status != "granted") {
      error_ = status == "notRunning" ? kNotRunning : kUnavailable;
    } else {
      MacContactsParse parsed = parseMacContactsForImport(*result.object, kOutlookSourcePrefix, kOutlookGroupName);
      if (parsed.data) {
        contacts_ = std::move(parsed.data->contacts);
        read_done_ = true;
      } else {
        error_ = parsed.error;
      }
    }
    set_busy(false);
  });
}

void OutlookContactImportState::setSelected(const QString& id, bool on) {
  if (!choosing()) return;
  const std::string key = id.toStdString();
  // Unknown ids are ignored to keep selected_ within contacts_, because all_selected() compares
  // only the two sizes.
  const bool known = std::any_of(contacts_.begin(), contacts_.end(),
                                 [&](const ImportedContact& c) { return *c.draft.import_identifier == key; });
  if (!known) return;
  if (on) {
    selected_.insert(key);
  } else {
    selected_.erase(key);
  }
  publish();
}

void OutlookContactImportState::selectAll(bool on) {
  if (!choosing()) return;
  selected_.clear();
  if (on) {
    for (const ImportedContact& c : contacts_) selected_.insert(*c.draft.import_identifier);
  }
  publish();
}

void OutlookContactImportState::importCsvInstead() {
  if (choosing() && inputs_.back_to_csv) inputs_.back_to_csv();
}

void OutlookContactImportState::importSelected() {
  if (busy_ || selected_.empty()) return;
  error_.clear();
  // Made on the first press only, with copies of the ticked contacts in list order. A retry keeps
  // the session and so goes on where it stopped.
  if (!session_) {
    std::vector<ImportedContact> chosen;
    for (const ImportedContact& c : contacts_) {
      if (selected_.count(*c.draft.import_identifier)) chosen.push_back(c);
    }
    session_ = std::make_unique<MacContactImportSession>(std::move(chosen), *inputs_.repository,
                                                         kOutlookSourcePrefix, kOutlookGroupName);
  }
  set_busy(true);
  session_->run({}, [this, alive = alive_](const Outcome<Done>& outcome) {
    if (!*alive) return;
    if (outcome.ok()) {
      // Cleared before close is called, as canGoBack() refuses while busy. Nothing of this object
      // is used after close, which may end the page.
      busy_ = false;
      if (inputs_.show_message) {
        inputs_.show_message(QStringLiteral("Imported %1 contacts. %2 already imported.")
                                 .arg(session_->imported())
                                 .arg(session_->already_imported()));
      }
      if (inputs_.close) inputs_.close(true);
      return;
    }
    // session_ is kept, so the button turns to "Retry import" and choosing() stays false.
    error_ = kStopped;
    set_busy(false);
  });
}

}  // namespace quillon::ui
