#include "ui/contacts/contacts_screen_state.h"

#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>

#include "ui/domain/contact_identity.h"
#include "ui/l10n/app_localizations.h"

namespace quillon::ui {
namespace {

constexpr char kGroupPrefix[] = "localgroup:";

std::string lower(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

bool contains(const std::string& haystack, const std::string& needle) {
  return lower(haystack).find(needle) != std::string::npos;
}

}  // namespace

std::vector<ContactPill> contact_pills(const UiSnapshot& snapshot) {
  std::vector<ContactPill> pills = {{"all", "All"}, {"favorites", "Favorites"}};
  for (const auto& group : snapshot.groups) pills.push_back({kGroupPrefix + group.identifier, group.name});
  return pills;
}

bool contact_row_matches(const ContactRow& row, const std::string& pill, const std::string& search) {
  if (pill == "favorites") {
    if (row.contact.is_buddy() || !row.contact.favorite) return false;
  } else if (pill.rfind(kGroupPrefix, 0) == 0) {
    const std::string id = pill.substr(sizeof(kGroupPrefix) - 1);
    if (std::find(row.contact.groups.begin(), row.contact.groups.end(), id) == row.contact.groups.end()) return false;
  } else if (pill != "all") {
    return false;
  }
  const std::string text = lower(trimmed(search));
  if (text.empty() || contains(row.title, text) || contains(row.subtitle, text)) return true;
  return std::any_of(row.contact.details.begin(), row.contact.details.end(),
                     [&](const ContactDetail& d) { return contains(d.value, text); });
}

std::vector<ContactRow> contact_rows(const UiSnapshot& snapshot, const ContactFavoriteLinks& links,
                                     const std::string& pill, const std::string& search) {
  // Under All a favorite copy linked to its source contact is shown only through it.
  const std::vector<ContactSummary>& contacts = pill == "all" ? links.contacts() : snapshot.contacts;
  std::vector<ContactRow> rows;
  for (const auto& contact : contacts) {
    // Buddies are listed by the buddy list, not here.
    if (!trimmed(contact.xmpp_jid).empty() || contact.presence_enabled) continue;
    ContactRow row{contact.name(), contact.number, contact, links.linkedContactsFor(contact)};
    if (contact_row_matches(row, pill, search)) rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const ContactRow& a, const ContactRow& b) { return lower(a.title) < lower(b.title); });
  return rows;
}

QVariantMap contact_detail_texts(const ContactSummary& contact, const std::vector<GroupSummary>& groups) {
  QStringList in_groups;
  for (const auto& g : groups) {
    if (std::find(contact.groups.begin(), contact.groups.end(), g.identifier) != contact.groups.end())
      in_groups.push_back(QString::fromStdString(g.name));
  }
  QVariantList rows;
  for (const auto& d : contact.editable_details()) {
    const bool phone = d.type == 0;
    std::string caption = ui::tr(contact_detail_label(d.label).text);
    if (phone && d.primary) caption += " \u00b7 " + ui::tr("Main");
    rows.push_back(QVariantMap{{"caption", QString::fromStdString(caption)},
                               {"value", QString::fromStdString(d.value)},
                               {"phone", phone}});
  }
  const std::string name = contact.name();
  return {{"name", QString::fromStdString(name.empty() ? contact.number : name)},
          {"number", QString::fromStdString(contact.number)},
          {"groups", in_groups.join(QStringLiteral(", "))},
          {"rows", rows}};
}

std::vector<ContactSummary> exportable_contacts(const std::vector<ContactSummary>& contacts) {
  std::vector<ContactSummary> out;
  for (const auto& c : contacts)
    if (c.id >= 1 && c.identifier.empty()) out.push_back(c);
  return out;
}

ContactsScreenState::ContactsScreenState(ContactsInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)) {
  if (inputs_.lifecycle) {
    connect(inputs_.lifecycle, &AppLifecycleSource::changed, this, [this](AppLifecycle state) {
      if (state == AppLifecycle::kResumed && (!inputs_.route_current || inputs_.route_current())) reload();
    });
  }
  load();
}

ContactsScreenState::~ContactsScreenState() { dispose(); }

void ContactsScreenState::dispose() {
  disposed_ = true;
  if (inputs_.lifecycle) disconnect(inputs_.lifecycle, nullptr, this, nullptr);
  // A dialog still open answers nobody.
  pending_save_ = nullptr;
}

void ContactsScreenState::reload() {
  if (!alive() || !inputs_.snapshots) return;
  inputs_.snapshots->invalidate();
  load();
}

void ContactsScreenState::load() {
  if (!inputs_.snapshots) return;
  const int generation = ++generation_;
  inputs_.snapshots->directory_snapshot([this, guard = QPointer(this), generation](const Outcome<UiSnapshot>& r) {
    // A failed read keeps what is shown (or the progress) until a later load succeeds.
    if (!guard || !alive() || generation != generation_ || !r.ok()) return;
    auto snapshot = std::make_shared<UiSnapshot>(r.value());
    auto links = std::make_shared<ContactFavoriteLinks>(snapshot->contacts, std::vector<ContactSummary>{});
    retainFavoriteSourceLinks(*inputs_.snapshots, snapshot->contacts, *links, [this, guard, generation, snapshot, links] {
      if (!guard || !alive() || generation != generation_) return;
      loaded_ = *snapshot;
      links_ = *links;
      rebuild();
    });
  });
}

void ContactsScreenState::rebuild() {
  if (!loaded_) return;
  pills_ = contact_pills(*loaded_);
  // A group deleted elsewhere: back to the first pill.
  if (std::none_of(pills_.begin(), pills_.end(), [&](const ContactPill& p) { return p.id == pill_; }))
    pill_ = pills_.front().id;
  shown_ = contact_rows(*loaded_, links_, pill_, search_.toStdString());
  emit changed();
}

QVariantList ContactsScreenState::pills() const {
  QVariantList out;
  const size_t fixed_count = 2;
  for (size_t i = 0; i < pills_.size(); ++i) {
    const auto& p = pills_[i];
    const std::string label = i < fixed_count ? ui::tr(p.label) : p.label;
    out.push_back(QVariantMap{{"id", QString::fromStdString(p.id)}, {"label", QString::fromStdString(label)}});
  }
  return out;
}

QString ContactsScreenState::list_state() const {
  if (!loaded_) return QStringLiteral("loading");
  return shown_.empty() ? QStringLiteral("empty") : QStringLiteral("rows");
}

QVariantList ContactsScreenState::rows() const {
  QVariantList out;
  for (size_t i = 0; i < shown_.size(); ++i) {
    const auto& row = shown_[i];
    out.push_back(QVariantMap{{"index", static_cast<int>(i)},
                              {"id", static_cast<qlonglong>(row.contact.id)},
                              {"title", QString::fromStdString(row.title.empty() ? row.subtitle : row.title)},
                              {"subtitle", QString::fromStdString(row.subtitle)},
                              {"favorite", row.contact.favorite}});
  }
  return out;
}

bool ContactsScreenState::group_selected() const { return pill_.rfind(kGroupPrefix, 0) == 0; }

void ContactsScreenState::setSearchText(const QString& text) {
  if (text == search_) return;
  search_ = text;
  rebuild();
}

void ContactsScreenState::selectPill(const QString& id) {
  if (id.toStdString() == pill_) return;
  pill_ = id.toStdString();
  rebuild();
}

void ContactsScreenState::tapRow(int index) {
  if (!alive() || !loaded_ || !inputs_.push_detail || index < 0 || index >= static_cast<int>(shown_.size())) return;
  // The groups a contact may be given: not the one the CSV import fills.
  std::vector<GroupSummary> groups;
  for (const auto& g : loaded_->groups)
    if (g.name != "CSV") groups.push_back(g);
  inputs_.push_detail(contact_detail_texts(shown_[static_cast<size_t>(index)].contact, groups),
                      [this, guard = QPointer(this)](bool) {
                        if (guard && alive()) reload();
                      });
}

void ContactsScreenState::overflowAction(const QString& value) {
  if (!alive()) return;
  if (value == QLatin1String("export")) return export_contacts();
  if (value == QLatin1String("file") && inputs_.open_import) {
    inputs_.open_import([this, guard = QPointer(this)](bool) {
      if (guard && alive()) reload();
    });
  }
}

void ContactsScreenState::show_snack(const std::string& english) {
  if (alive() && inputs_.messenger) inputs_.messenger->show(QString::fromStdString(ui::tr(english)));
}

void ContactsScreenState::export_contacts() {
  if (!alive() || exporting_ || !inputs_.snapshots) return;
  exporting_ = true;
  emit changed();
  inputs_.snapshots->directory_snapshot([this, guard = QPointer(this)](const Outcome<UiSnapshot>& r) {
    if (!guard || !alive()) return;
    if (!r.ok()) {
      show_snack("Unable to export contacts");
      return finish_export();
    }
    const std::vector<ContactSummary> contacts = exportable_contacts(r.value().contacts);
    if (contacts.empty()) {
      show_snack("No local contacts to export");
      return finish_export();
    }
    SaveFileDialog dialog = inputs_.save_dialog;
    if (!dialog) {
      dialog = [this, guard](const FileDialogRequest& request, std::function<void(std::optional<std::string>)> done) {
        if (!guard || !alive()) return done(std::nullopt);
        pending_save_ = std::move(done);
        emit saveDialogRequested(QString::fromStdString(request.title), QString::fromStdString(request.suggested_name));
      };
    }
    saveContactCsv(contacts, r.value().groups, ui::tr("Export local contacts to CSV"), dialog,
                   [this, guard](const Outcome<bool>& saved) {
                     if (!guard || !alive()) return;
                     if (!saved.ok()) show_snack("Unable to export contacts");
                     else if (saved.value()) show_snack("Contacts exported");
                     finish_export();
                   });
  });
}

void ContactsScreenState::saveDialogAnswered(const QString& path) {
  auto done = std::move(pending_save_);
  pending_save_ = nullptr;
  if (!done) return;
  // The view gives a file URL.
  QString local = path.startsWith(QLatin1String("file:")) ? QUrl(path).toLocalFile() : path;
  done(local.isEmpty() ? std::nullopt : std::optional<std::string>(local.toStdString()));
}

void ContactsScreenState::finish_export() {
  exporting_ = false;
  emit changed();
}

}  // namespace quillon::ui
