#include "ui/contacts/contact_import_screen_state.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>

#include "ui/contacts/outlook_contact_import_state.h"
#include "ui/l10n/app_localizations.h"

namespace quillon::ui {
namespace {

constexpr char kTitle[] = "Import contacts";
constexpr char kUnreadable[] = "Unable to open contact file.";
constexpr char kStopped[] = "Import stopped. Retry to continue from the last saved contact.";

QString text(std::string_view english, const TrArgs& args = {}) { return QString::fromStdString(tr(english, args)); }

std::string display_name(const ImportedContact& c) {
  return QString::fromStdString(c.draft.first_name + " " + c.draft.last_name).trimmed().toStdString();
}

// One byte past the parser's bound is enough for it to refuse the file.
std::optional<std::string> read_local_file(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.read(static_cast<qint64>(kContactCsvMaxBytes) + 1);
  if (bytes.isEmpty() && file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes.toStdString();
}

}  // namespace

ContactImportScreenState::ContactImportScreenState(ContactImportInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)) {
  if (!inputs_.read_file) inputs_.read_file = read_local_file;
  if (!inputs_.read_outlook) inputs_.read_outlook = [](auto done) { readCorvane(std::move(done)); };
  // Whole-program tests read the page's progress from standard output.
}

void ContactImportScreenState::publish() {
  preview_model_.setRows(preview());
  if (flags_.update(
          {outlook(), busy(), replace(), choosing(), can_import(), QVariant::fromValue<QObject*>(outlook_import())}))
    emit flagsChanged();
  if (texts_.update({file_name(), ready_text(), more_text(), error(), import_label()})) emit textsChanged();
  if (progress_.update({progress(), progress_text()})) emit progressChanged();
  // Whole-program tests read the page's progress from standard output.
  static const bool trace = qEnvironmentVariableIsSet("QV_CONTACTS_TRACE");
  if (!trace) return;
  const std::string text = "QV_CONTACT_IMPORT busy=" + std::string(busy_ ? "1" : "0") + " file=" + file_name_ +
                           " contacts=" + std::to_string(contacts_.size()) + " error=" + error_ + "\n";
  if (text == traced_) return;
  traced_ = text;
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

ContactImportScreenState::~ContactImportScreenState() { *alive_ = false; }

QString ContactImportScreenState::ready_text() const {
  if (file_name_.empty()) return {};
  return text("{arg0} contacts ready to import", {{"arg0", std::to_string(contacts_.size())}});
}

QVariantList ContactImportScreenState::preview() const {
  QVariantList rows;
  for (size_t i = 0; i < contacts_.size() && i < kPreviewRows; ++i) {
    const ImportedContact& c = contacts_[i];
    const std::string subtitle =
        !c.number.empty() ? c.number : (c.draft.details.empty() ? std::string() : c.draft.details.front().value);
    rows.push_back(QVariantMap{{"key", QStringLiteral("%1:%2").arg(file_generation_).arg(i)},
                               {"name", QString::fromStdString(display_name(c))},
                               {"subtitle", QString::fromStdString(subtitle)},
                               {"group", QString::fromStdString(c.group_name)}});
  }
  return rows;
}

QString ContactImportScreenState::more_text() const {
  if (contacts_.size() <= kPreviewRows) return {};
  return text("and {arg0} more", {{"arg0", std::to_string(contacts_.size() - kPreviewRows)}});
}

QString ContactImportScreenState::progress_text() const {
  if (!session_) return {};
  return text("Saved {arg0} of {arg1} contacts",
              {{"arg0", std::to_string(session_->saved())}, {"arg1", std::to_string(session_->total())}});
}

QString ContactImportScreenState::import_label() const { return text(session_ ? "Retry" : "Import"); }

void ContactImportScreenState::set_busy(bool on) {
  busy_ = on;
  publish();
}

void ContactImportScreenState::setReplace(bool on) {
  if (!choosing() || replace_ == on) return;
  replace_ = on;
  publish();
}

OutlookContactImportState* ContactImportScreenState::outlook_import() const { return outlook_state_; }

void ContactImportScreenState::setOutlook(bool on) {
  if (on == outlook_ || (on && !choosing())) return;
  outlook_ = on;
  if (on) {
    // Made afresh each time it is shown; the CSV state stays as it was.
    OutlookImportInputs in;
    in.repository = inputs_.repository;
    in.read = inputs_.read_outlook;
    in.back_to_csv = [this] { setOutlook(false); };
    in.show_message = inputs_.show_message;
    in.close = [this](bool result) { finish(result); };
    outlook_state_ = new OutlookContactImportState(std::move(in), this);
  } else if (outlook_state_) {
    // Its own button may be what led back here.
    outlook_state_->deleteLater();
    outlook_state_ = nullptr;
  }
  publish();
}

void ContactImportScreenState::browse() {
  if (busy_ || session_) return;
  error_.clear();
  set_busy(true);
  if (!inputs_.open_file) {
    awaiting_file_ = true;
    emit openFileRequested(text(kTitle), {QStringLiteral("CSV (*.csv)")});
    return;
  }
  inputs_.open_file(kTitle, {"csv"}, [this, alive = alive_](std::optional<std::string> path) {
    if (*alive) picked(std::move(path));
  });
}

void ContactImportScreenState::fileChosen(const QString& path) {
  if (!awaiting_file_) return;
  awaiting_file_ = false;
  if (path.isEmpty()) return picked(std::nullopt);
  const QUrl url(path);
  picked((url.isLocalFile() ? url.toLocalFile() : path).toStdString());
}

void ContactImportScreenState::picked(std::optional<std::string> path) {
  if (path) {
    const std::optional<std::string> bytes = inputs_.read_file(*path);
    ContactCsvResult parsed;
    if (bytes) parsed = parseContactCsv(*bytes);
    ++file_generation_;
    if (bytes && parsed.ok()) {
      contacts_ = std::move(parsed.contacts);
      file_name_ = QFileInfo(QString::fromStdString(*path)).fileName().toStdString();
    } else {
      contacts_.clear();
      file_name_.clear();
      error_ = ui::tr(bytes ? parsed.error : std::string(kUnreadable));
    }
  }
  set_busy(false);
}

void ContactImportScreenState::finish(bool result) {
  emit closeRequested(result);
  if (inputs_.close) inputs_.close(result);
}

void ContactImportScreenState::startImport() {
  if (busy_ || contacts_.empty()) return;
  if (replace_ && !session_ && inputs_.confirm_replace) {
    inputs_.confirm_replace([this, alive = alive_](bool replace) {
      if (*alive && replace && !busy_) run_session();
    });
    return;
  }
  run_session();
}

void ContactImportScreenState::run_session() {
  error_.clear();
  if (!session_) session_ = std::make_unique<ContactImportSession>(contacts_, *inputs_.repository, replace_);
  set_busy(true);
  session_->run(
      [this, alive = alive_] {
        if (*alive) publish();
      },
      [this, alive = alive_](const Outcome<Done>& outcome) {
        if (!*alive) return;
        if (outcome.ok()) {
          busy_ = false;
          if (inputs_.show_message) {
            inputs_.show_message(text("Imported {arg0} contacts.", {{"arg0", std::to_string(session_->saved())}}));
          }
          finish(true);
          return;
        }
        error_ = ui::tr(kStopped);
        set_busy(false);
      });
}

void ContactImportScreenState::cancel() {
  if (busy_) return;
  if (session_) session_->keep_saved();
  finish(session_ != nullptr);
}

}  // namespace quillon::ui
