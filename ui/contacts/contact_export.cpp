/*
 * Encodes the contacts, asks for a path and writes the text there, reporting through one callback.
 */
#include "ui/contacts/contact_export.h"

#include <QSaveFile>

#include "ui/contacts/io/contact_csv.h"

namespace quillon::ui {

void saveContactCsv(const std::vector<ContactSummary>& contacts, const std::vector<GroupSummary>& groups,
                    const std::string& title, const SaveFileDialog& dialog, Callback<bool> done) {
  // Encoded before the dialog opens, so the caller's lists need not outlive it. The text is shared
  // because a std::function may be copied.
  auto bytes = std::make_shared<std::string>(encodeContactCsv(contacts, groups));
  dialog({title, "contacts.csv", {}}, [bytes, done = std::move(done)](std::optional<std::string> path) {
    if (!path) return done(false);
    // Written whole or not at all: an earlier file stays until the new one is complete.
    QSaveFile file(QString::fromStdString(*path));
    // A short write counts as a failure, and without commit the chosen path is left as it was.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes->data(), static_cast<qint64>(bytes->size())) != static_cast<qint64>(bytes->size()) ||
        !file.commit()) {
      return done(UiError::state("Unable to write " + *path + ": " + file.errorString().toStdString()));
    }
    done(true);
  });
}

}  // namespace quillon::ui
