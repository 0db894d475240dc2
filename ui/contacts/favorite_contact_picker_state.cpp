/*
 * Gathers the contacts that can become a favorite, keeps them filtered and sorted for a QML page,
 * and hands back the chosen contact with its number. load() joins the local snapshot with the
 * phone book entries that the tab layout lets through, and publish() passes the result to the
 * view. choose() opens a number page on top and stores the selection before it asks the page to
 * close. Answers come later, so callbacks hold a QPointer, and those of load() also a generation
 * number. openFavoriteContactPicker() ties the state's life to the pushed page.
 */
#include "ui/contacts/favorite_contact_picker_state.h"

#include <QJSEngine>
#include <QPointer>

#include <algorithm>
#include <memory>

#include "ui/controls/contact_avatar_state.h"
#include "ui/domain/contact_identity.h"
#include "ui/l10n/app_localizations.h"
#include "ui/platform/app_lifecycle.h"
#include "ui/platform/contact_tab_repository.h"
#include "ui/platform/remote_phone_book_repository.h"
#include "ui/platform/snapshot_repository.h"

namespace quillon::ui {
namespace {

QString lowered(const std::string& text) { return QString::fromStdString(text).toLower(); }

}  // namespace

FavoriteContactPickerState::FavoriteContactPickerState(NativeUiSnapshotRepository& snapshots,
                                                       AppRemotePhoneBookRepository* book,
                                                       AppContactTabRepository* tabs, AppLifecycleSource* lifecycle,
                                                       QObject* parent)
    : QObject(parent), snapshots_(snapshots), book_(book), tabs_(tabs), lifecycle_(lifecycle) {
  if (book_) connect(book_, &AppRemotePhoneBookRepository::changed, this, &FavoriteContactPickerState::load);
  if (tabs_) connect(tabs_, &AppContactTabRepository::changed, this, &FavoriteContactPickerState::load);
  if (lifecycle) {
    connect(lifecycle, &AppLifecycleSource::changed, this, [this](AppLifecycle state) {
      // Only the return to the foreground reloads; other lifecycle changes leave the list as it
      // is.
      if (state == AppLifecycle::kResumed) load();
    });
  }
}

void FavoriteContactPickerState::load() {
  // With loads 1 and 2 in flight, the answer to 1 finds generation_ at 2 and is dropped, so it
  // can't overwrite a newer list. loading_ is not raised again, so a reload leaves the old rows on
  // view.
  const int generation = ++generation_;
  snapshots_.directory_snapshot([this, guard = QPointer(this), generation](const Outcome<UiSnapshot>& snapshot) {
    // The guard comes first, since generation_ is itself a member of the object that may be gone.
    if (!guard || generation != generation_) return;
    std::vector<ContactSummary> local;
    // A failed read leaves local empty and goes on, so the phone book is still offered.
    if (snapshot.ok()) {
      for (const auto& c : snapshot.value().contacts) {
        if (!c.is_buddy()) local.push_back(c);
      }
    }
    std::vector<ContactSummary> outside;
    if (book_ && book_->state().available) {
      // Empty without a tab repository too, which the check below treats like a repository that
      // has no layout.
      const auto& layout = tabs_ ? tabs_->tabs() : std::optional<ContactTabLayout>();
      for (const auto& entry : book_->state().contacts) {
        const std::string source = entry.contact_source.empty() ? "webService" : entry.contact_source;
        // Without a layout the Google directory stays hidden, as on the Contacts tab.
        const bool shown = layout ? layout->visible(source) : source != "google";
        if (shown) outside.push_back(remotePhoneBookContact(entry, source));
      }
    }
    links_ = ContactFavoriteLinks(local, outside);
    // Copied out, as the reference to the snapshot can't be relied on after this callback returns.
    const bool failed = !snapshot.ok();
    retainFavoriteSourceLinks(snapshots_, local, links_, [this, guard, generation, failed] {
      if (!guard || generation != generation_) return;
      std::vector<ContactSummary> offered;
      for (const auto& c : links_.contacts()) {
        // Because of this filter, rows() has no contact with zero numbers to describe.
        if (!favoriteContactNumbers(c).empty()) offered.push_back(c);
      }
      // Names compare in lower case, so "ann lee" comes before "Cy"; equal names keep the order of
      // links_.
      std::stable_sort(offered.begin(), offered.end(), [](const ContactSummary& a, const ContactSummary& b) {
        return lowered(a.name()) < lowered(b.name());
      });
      contacts_ = std::move(offered);
      load_failed_ = failed;
      loading_ = false;
      publish();
    });
  });
}

void FavoriteContactPickerState::setSearch(const QString& text) {
  // Stored in the form that shown() compares with: "  30" becomes "30", and blanks alone bring
  // back the full list.
  search_ = text.trimmed().toLower().toStdString();
  publish();
}

// A contact stays when its name or one of its numbers contains the text: "30" keeps a contact with
// 300 and 301.
std::vector<ContactSummary> FavoriteContactPickerState::shown() const {
  if (search_.empty()) return contacts_;
  const QString needle = QString::fromStdString(search_);
  std::vector<ContactSummary> out;
  for (const auto& c : contacts_) {
    bool match = lowered(c.name()).contains(needle);
    for (const auto& n : favoriteContactNumbers(c)) match = match || lowered(n.value).contains(needle);
    if (match) out.push_back(c);
  }
  return out;
}

// Methods that change the rows, the flags or the search end here, or the view would keep old
// values. The signals go out only when update() reports a change.
void FavoriteContactPickerState::publish() {
  row_model_.setRows(rows());
  if (flags_.update({loading(), load_failed(), busy()})) emit flagsChanged();
  if (texts_.update({empty_text()})) emit textsChanged();
}

QVariantList FavoriteContactPickerState::rows() const {
  QVariantList out;
  for (const auto& c : shown()) {
    const auto numbers = favoriteContactNumbers(c);
    const std::string detail = numbers.size() == 1
                                   ? numbers.front().value
                                   : ui::tr("{arg0} numbers", {{"arg0", std::to_string(numbers.size())}});
    // QByteArray copies the bytes here, so the image doesn't depend on the contact, which lives
    // only in the temporary list from shown().
    const QUrl image = c.image_bytes && !c.image_bytes->empty()
                           ? register_avatar_image(QByteArray(reinterpret_cast<const char*>(c.image_bytes->data()),
                                                              static_cast<qsizetype>(c.image_bytes->size())))
                           : QUrl();
    out.push_back(QVariantMap{{"key", QString::fromStdString(contactListKey(c))},
                              {"name", QString::fromStdString(c.name())},
                              {"detail", QString::fromStdString(detail)},
                              {"number", QString::fromStdString(c.number)},
                              {"image", image.toString()}});
  }
  return out;
}

QString FavoriteContactPickerState::empty_text() const {
  // Nothing is said before the first load ends, when an empty list doesn't yet mean that there are
  // no contacts.
  if (loading_ || !shown().empty()) return {};
  return QString::fromStdString(ui::tr(search_.empty() ? "No contacts with phone numbers" : "No matching contacts"));
}

// After true, finish_choice() or cancel_choice() must follow, or each later choice is refused.
bool FavoriteContactPickerState::begin_choice() {
  if (busy_) return false;
  busy_ = true;
  publish();
  return true;
}

// The favorite is looked up in links_ as it is now, so a reload during the choice counts. The
// result is only returned; choose() stores it.
FavoriteContactSelection FavoriteContactPickerState::finish_choice(const ContactSummary& contact,
                                                                   const ContactDetail& number) {
  busy_ = false;
  publish();
  return {contact, number, existingFavorite(links_, contact, number)};
}

void FavoriteContactPickerState::cancel_choice() {
  busy_ = false;
  publish();
}

void FavoriteContactPickerState::choose(const QString& key) {
  const auto offered = shown();
  const auto found = std::find_if(offered.begin(), offered.end(),
                                  [&](const ContactSummary& c) { return contactListKey(c) == key.toStdString(); });
  // begin_choice() stands last because it sets busy_: an unknown key or a host without push must
  // not leave the state busy.
  if (found == offered.end() || !host_.push || !begin_choice()) return;
  const ContactSummary contact = *found;
  // Asked also for a single number, so that the user sees what the favorite calls.
  openFavoriteNumberPicker(host_, contact, "Choose number",
                           [this, guard = QPointer(this), contact](std::optional<ContactDetail> number) {
                             if (!guard) return;
                             if (!number) return cancel_choice();
                             // Set before closeRequested goes out, as the page's close callback
                             // reads the result from selection_.
                             selection_ = finish_choice(contact, *number);
                             // After the number page has left the stack, so that this page is on top.
                             QMetaObject::invokeMethod(
                                 this, [this] { emit closeRequested(); }, Qt::QueuedConnection);
                           });
}

// Disconnecting stops new loads by the sources, and the raised generation drops the answers of a
// load under way.
void FavoriteContactPickerState::stop_listening() {
  if (book_) disconnect(book_, nullptr, this, nullptr);
  if (tabs_) disconnect(tabs_, nullptr, this, nullptr);
  if (lifecycle_) disconnect(lifecycle_, nullptr, this, nullptr);
  ++generation_;
}

void openFavoriteContactPicker(const ContactPageHost& host, const FavoriteContactSources& sources,
                               std::function<void(std::optional<FavoriteContactSelection>)> done) {
  // sources.snapshots is dereferenced and must be set. deleteLater() puts off the deletion to the
  // event loop, so the last reference may be dropped from within the state's own call.
  std::shared_ptr<FavoriteContactPickerState> state(
      new FavoriteContactPickerState(*sources.snapshots, sources.remote_phone_book, sources.contact_tabs,
                                     sources.lifecycle),
      [](QObject* o) { o->deleteLater(); });
  // Keeps the QML engine from deleting an object that the shared_ptr owns.
  QJSEngine::setObjectOwnership(state.get(), QJSEngine::CppOwnership);
  state->set_host(host);
  state->load();
  host.push(QString::fromLatin1(kFavoriteContactPickerRoute),
            {{"qml", contact_page_url("FavoriteContactPicker")},
             {"picker", QVariant::fromValue<QObject*>(state.get())},
             {"required", QStringList{QStringLiteral("picker")}}},
            [state, done = std::move(done)](QVariant) {
              // This callback's copy of state keeps the object alive while the page is open.
              // Listening ends before done runs, and the selection is empty if no number was
              // chosen.
              state->stop_listening();
              done(state->selection());
            });
}

}  // namespace quillon::ui
