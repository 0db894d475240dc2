/*
 * Holds what a contact edit form contains, either as a full form or as a shorter quick-favorite
 * form, and gives it to the view as strings, flags and row lists. A setter changes a field and
 * calls notify(), which rebuilds the row models and emits change signals where the texts or flags
 * differ. Detail rows are addressed by key, so detail_keys_ must stay parallel to details_. While
 * a photo pick, save or delete is in progress, saving_ makes the setters return early, and the
 * callback that ends the work must clear it. save() tidies the details, builds a ContactDraft for
 * the repository and closes the form on success.
 */
#include "ui/contacts/edit_contact_state.h"

#include <QFile>
#include <QJSEngine>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "ui/contacts/contact_favorite_links.h"
#include "ui/contacts/contact_photo_crop_state.h"
#include "ui/controls/contact_avatar_state.h"
#include "ui/l10n/app_localizations.h"
#include "ui/platform/snapshot_repository.h"

namespace quillon::ui {
namespace {

std::string trim(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// Type 0 marks a detail as a phone number. Main-number and favorite handling look at this stored
// type, not at the label.
bool phone_like(const ContactDetail& d) { return d.type == 0; }

// Judges a label rather than a stored detail, for the row still being typed, which has no type
// yet. Labels other than email, website and address count as phone labels.
bool phone_label(int label) {
  const auto l = contact_detail_label(label).label;
  return l != ContactDetailLabel::email && l != ContactDetailLabel::website && l != ContactDetailLabel::address;
}

// Types without a case of their own, 0 included, get the phone keyboard.
const char* keyboard_of(int64_t type) {
  switch (type) {
    case 1: return "email";
    case 2: return "url";
    case 5: return "address";
    default: return "phone";
  }
}

std::string label_text(int64_t label) { return ui::tr(contact_detail_label(label).text); }

// Files larger than this are no photo anyone means to crop.
constexpr qint64 kMaxPhotoFileBytes = 64 * 1024 * 1024;

}  // namespace

// A blank name gives "?", but initials() returns an empty string before it would get here. " ann"
// gives "A".
std::string edit_form_initials(const std::string& name) {
  const QString trimmed = QString::fromStdString(name).trimmed();
  if (trimmed.isEmpty()) return "?";
  // The first character, whole when it is a surrogate pair.
  const qsizetype n = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
  return trimmed.left(n).toUpper().toStdString();
}

// Replaces the selection start..end with one tone character and returns the cursor position just
// after it. Positions count UTF-16 units, as QString does, not bytes of the UTF-8 text. With
// "123", start 1, end 2 and ',' the result is "1,3" with cursor 2. An invalid range, such as start
// -1, appends instead: "123," with cursor 4.
IvrInsertion insert_ivr_tone(const std::string& text, int start, int end, char tone) {
  QString t = QString::fromStdString(text);
  const int size = static_cast<int>(t.size());
  if (start < 0 || end < start || end > size) start = end = size;
  t.replace(start, end - start, QChar::fromLatin1(tone));
  return {t.toStdString(), start + 1};
}

ContactSummary new_contact(const std::vector<std::string>& groups) {
  ContactSummary c;
  c.groups = groups;
  return c;
}

// Copies the contact into editable fields, leaving inputs_.contact as it was, so that
// chooseFavoriteContact() can go back to it. target_ starts as the same contact and is the one
// whose id is saved or deleted.
EditContactState::EditContactState(EditContactInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), target_(inputs_.contact) {
  const ContactSummary& c = inputs_.contact;
  favorite_source_ = inputs_.favorite_source.value_or(c.favorite_source);
  // The quick form has one name field, so it takes the full name and the last name stays empty.
  // save() relies on this when it decides whether the name was changed.
  first_name_ = inputs_.quick_favorite ? c.name() : c.first_name;
  last_name_ = inputs_.quick_favorite ? std::string() : c.last_name;
  favorite_number_ = c.favorite_number();
  details_ = c.editable_details();
  selected_groups_ = {c.groups.begin(), c.groups.end()};
  image_ = c.image_bytes;
  // An image with no bytes is treated as no image, so the rest of the class can test the optional
  // alone.
  if (image_ && image_->empty()) image_.reset();
  // A buddy never starts as a favorite here, even when the quick form is used; otherwise the quick
  // form starts with the favorite switched on.
  favorite_ = c.is_buddy() ? false : (inputs_.quick_favorite || c.favorite);
  blf_ = c.blf;
  // Set before the first notify(), so that filling in the initial rows does not count as a change
  // of the detail count.
  shown_count_ = static_cast<int>(details_.size());
  renumber_details();
  notify();
}

// Gives each row a fresh key. next_key_ keeps counting and is not reset, so a key held from before
// matches no row afterwards, and an edit that arrives late for it is ignored.
void EditContactState::renumber_details() {
  detail_keys_.clear();
  for (size_t i = 0; i < details_.size(); ++i) detail_keys_.push_back(++next_key_);
}

QString EditContactState::detail_key(int index) const {
  if (index < 0 || index >= static_cast<int>(detail_keys_.size())) return {};
  return QString::number(detail_keys_[static_cast<size_t>(index)]);
}

// Returns -1 for an unknown key, and the callers then do nothing. This happens when the view still
// refers to a row that has been removed.
int EditContactState::detail_index(const QString& key) const {
  for (size_t i = 0; i < detail_keys_.size(); ++i)
    if (QString::number(detail_keys_[i]) == key) return static_cast<int>(i);
  return -1;
}

EditContactState::~EditContactState() { disposed_ = true; }

// Must run after each change of state, as the view learns of changes through it. The models are
// refreshed before the signals go out, so a handler that reads them sees the new rows.
void EditContactState::notify() {
  // Whole-program tests read what the form holds from standard output.
  static const bool trace = qEnvironmentVariableIsSet("QV_CONTACTS_TRACE");
  if (trace) {
    std::string text = "QV_EDIT_CONTACT first=" + first_name_ + " last=" + last_name_ + " new=" + new_value_ +
                       " details=" + std::to_string(details_.size()) + " saving=" + (saving_ ? "1" : "0") +
                       " photo=" + (image_ && !image_->empty() ? "1" : "0") + "\n";
    // A line equal to the last one printed is left out, so a change that touches none of the
    // traced values prints nothing.
    if (text != traced_) {
      traced_ = text;
      std::fputs(text.c_str(), stdout);
      std::fflush(stdout);
    }
  }
  // Every change of details_ keeps its keys beside it; should one not, the
  // rows get new keys rather than another row's.
  if (detail_keys_.size() != details_.size()) renumber_details();
  detail_model_.setRows(details());
  main_number_model_.setRows(main_numbers());
  group_model_.setRows(groups());
  if (static_cast<int>(details_.size()) != shown_count_) {
    shown_count_ = static_cast<int>(details_.size());
    emit detailCountChanged();
  }
  // update() receives the current values and its result decides whether the signal is emitted. A
  // new text property has to be added to this list, or a change to it alone would emit nothing;
  // the same goes for the flags below.
  if (texts_.update({title(), first_name(), last_name(), favorite_number(), new_detail_value(), new_detail_caption(),
                     favorite_number_row(), photo(), initials(), main_number_text()}))
    emit textsChanged();
  if (flags_.update({new_detail_label(), new_detail_phone(), main_number(), favorite(), blf(), blf_shown(),
                     favorite_number_row_shown(), choose_favorite_number_shown(), saving(), favorite_busy(),
                     can_save()}))
    emit flagsChanged();
}

// Marks the form as finished while the object may still exist. Dropping pending_photo_ makes a
// later photoChosen() do nothing.
void EditContactState::dispose() {
  disposed_ = true;
  pending_photo_ = nullptr;
}

QString EditContactState::title() const {
  const char* text = inputs_.quick_favorite ? (target_.id > 0 ? "Edit favorite" : "New favorite")
                                            : (target_.id > 0 ? "Edit contact" : "New contact");
  return QString::fromStdString(ui::tr(text));
}

QString EditContactState::new_detail_caption() const {
  switch (contact_detail_label(new_label_).label) {
    case ContactDetailLabel::email: return QString::fromStdString(ui::tr("Email"));
    case ContactDetailLabel::website: return QString::fromStdString(ui::tr("Website"));
    case ContactDetailLabel::address: return QString::fromStdString(ui::tr("Address"));
    default: return QString::fromStdString(ui::tr("Phone number"));
  }
}

bool EditContactState::new_detail_phone() const { return phone_label(new_label_); }

// Runs over labels 0 to 8, the same range setNewDetailLabel() accepts, so a position in this list
// is also the label number.
QStringList EditContactState::labels() const {
  QStringList out;
  for (int i = 0; i < 9; ++i) out.push_back(QString::fromStdString(label_text(i)));
  return out;
}

QVariantList EditContactState::details() const {
  QVariantList out;
  for (size_t i = 0; i < details_.size(); ++i) {
    const ContactDetail& d = details_[i];
    const std::string caption = label_text(d.label);
    out.push_back(QVariantMap{
        {"key", detail_key(static_cast<int>(i))},
        {"caption", QString::fromStdString(caption)},
        {"value", QString::fromStdString(d.value)},
        {"phone", phone_like(d)},
        {"keyboard", QString::fromLatin1(keyboard_of(d.type))},
        {"deleteTooltip", QString::fromStdString(ui::tr("Delete {arg0}: {arg1}", {{"arg0", caption}, {"arg1", d.value}}))}});
  }
  return out;
}

// Lists the phone details alone, so positions here differ from positions in details_. Rows carry
// the same keys as details(), which is how selectMainNumber() finds the detail again.
QVariantList EditContactState::main_numbers() const {
  QVariantList out;
  for (size_t i = 0; i < details_.size(); ++i) {
    if (!phone_like(details_[i])) continue;
    out.push_back(QVariantMap{
        {"key", detail_key(static_cast<int>(i))},
        {"text", QString::fromStdString(ui::tr("{arg0}: {arg1}", {{"arg0", label_text(details_[i].label)},
                                                                   {"arg1", details_[i].value}}))}});
  }
  return out;
}

// Returns a position within main_numbers(), not an index into details_. With an email, a phone and
// then the primary phone, the result is 1, not 2. It is -1 when no phone is primary.
int EditContactState::main_number() const {
  int position = 0;
  for (const auto& d : details_) {
    if (!phone_like(d)) continue;
    if (d.primary) return position;
    ++position;
  }
  return -1;
}

QString EditContactState::main_number_text() const {
  const int at = main_number();
  const QVariantList rows = main_numbers();
  return at >= 0 && at < rows.size() ? rows[at].toMap().value("text").toString() : QString();
}

// Until loadCapabilities() has an answer, blf_enabled_ is unset and counts as off.
bool EditContactState::blf_shown() const {
  return favorite_ && !buddy() && blf_enabled_.value_or(false);
}

QString EditContactState::favorite_number_row() const {
  for (const auto& d : details_) {
    if (phone_like(d) && d.favorite) return QString::fromStdString(d.value);
  }
  return {};
}

// A choice of number makes sense only between at least two phone details. The quick form has its
// own condition in choose_favorite_number_shown().
bool EditContactState::favorite_number_row_shown() const {
  return !inputs_.quick_favorite && favorite_ && !buddy() &&
         std::count_if(details_.begin(), details_.end(), phone_like) >= 2;
}

bool EditContactState::choose_favorite_number_shown() const {
  return inputs_.quick_favorite && target_.id > 0 && std::count_if(details_.begin(), details_.end(), phone_like) >= 2;
}

bool EditContactState::choose_contact_shown() const {
  return inputs_.quick_favorite && is_new() && static_cast<bool>(inputs_.choose_contact);
}

// Shows the groups given in inputs_.groups. A selected group that is not among them has no row
// here, yet it stays in selected_groups_ and is written by save().
QVariantList EditContactState::groups() const {
  QVariantList out;
  for (const auto& g : inputs_.groups) {
    out.push_back(QVariantMap{{"identifier", QString::fromStdString(g.identifier)},
                              {"name", QString::fromStdString(g.name)},
                              {"selected", selected_groups_.count(g.identifier) > 0}});
  }
  return out;
}

// The view gets a URL string from register_avatar_image(), not the bytes; an empty string means
// there is no photo.
QString EditContactState::photo() const {
  if (!image_) return {};
  return register_avatar_image(QByteArray(reinterpret_cast<const char*>(image_->data()),
                                          static_cast<qsizetype>(image_->size())))
      .toString();
}

QString EditContactState::initials() const {
  const std::string name = trim(first_name_ + " " + last_name_);
  return name.empty() ? QString() : QString::fromStdString(edit_form_initials(name));
}

// The quick form needs a number and accepts a blank name. The full form needs a name, a detail
// with text, or text still waiting in the new-detail field, since save() adds that text itself.
// Text of spaces alone counts as empty.
bool EditContactState::can_save() const {
  if (inputs_.quick_favorite) return !trim(favorite_number_).empty();
  if (!trim(first_name_).empty() || !trim(last_name_).empty() || !trim(new_value_).empty()) return true;
  return std::any_of(details_.begin(), details_.end(), [](const ContactDetail& d) { return !trim(d.value).empty(); });
}

void EditContactState::setFirstName(const QString& text) {
  if (saving_) return;
  first_name_ = text.toStdString();
  notify();
}

void EditContactState::setLastName(const QString& text) {
  if (saving_) return;
  last_name_ = text.toStdString();
  notify();
}

void EditContactState::setFavoriteNumber(const QString& text) {
  if (saving_) return;
  favorite_number_ = text.toStdString();
  notify();
}

void EditContactState::setNewDetailValue(const QString& text) {
  if (saving_) return;
  new_value_ = text.toStdString();
  notify();
}

void EditContactState::setNewDetailLabel(int label) {
  if (saving_ || label < 0 || label > 8) return;
  new_label_ = label;
  notify();
}

// The primary and favorite marks stay with the row while its text changes, even when it becomes
// blank. Blank rows are dropped in save(), not here, so a user can clear a field and type again.
void EditContactState::setDetailValue(const QString& key, const QString& text) {
  const int index = detail_index(key);
  if (saving_ || index < 0) return;
  details_[static_cast<size_t>(index)].value = text.toStdString();
  notify();
}

void EditContactState::removeDetail(const QString& key) {
  const int index = detail_index(key);
  if (saving_ || index < 0) return;
  details_.erase(details_.begin() + index);
  // The key goes together with its detail. If only one were erased, notify() would see different
  // sizes and give every row a new key.
  detail_keys_.erase(detail_keys_.begin() + index);
  // If the removed row was the main number, this makes the first remaining phone the main one.
  normalize_primary();
  notify();
}

void EditContactState::selectMainNumber(const QString& key) {
  if (saving_) return;
  const int index = detail_index(key);
  if (index < 0 || !phone_like(details_[static_cast<size_t>(index)])) return;
  // Favorite marks stay; the next save normalizes.
  for (size_t i = 0; i < details_.size(); ++i) details_[i].primary = i == static_cast<size_t>(index);
  notify();
}

// Moves the typed value into details_ as a new row and resets the input fields. setFavorite() and
// save() call it too, so that text the user typed but did not add is not lost. A blank value
// changes nothing and does not notify.
void EditContactState::addDetail() {
  const std::string value = trim(new_value_);
  if (value.empty()) return;
  ContactDetail d;
  d.label = new_label_;
  d.value = value;
  // The type follows from the label, and it decides whether the row counts as a phone from here
  // on.
  d.type = contact_detail_label(new_label_).type;
  details_.push_back(d);
  detail_keys_.push_back(++next_key_);
  normalize_primary();
  new_value_.clear();
  new_label_ = 1;
  notify();
}

// Leaves exactly one primary phone if there is any phone, and no primary mark on other details.
// The first phone already marked wins, otherwise the first phone. For an email marked primary
// followed by two unmarked phones, the first phone becomes primary and the email loses its mark.
void EditContactState::normalize_primary() {
  std::optional<size_t> chosen;
  for (size_t i = 0; i < details_.size() && !chosen; ++i)
    if (phone_like(details_[i]) && details_[i].primary) chosen = i;
  for (size_t i = 0; i < details_.size() && !chosen; ++i)
    if (phone_like(details_[i])) chosen = i;
  for (size_t i = 0; i < details_.size(); ++i) details_[i].primary = chosen && i == *chosen;
  // While the contact is a favorite, some phone with text should carry the favorite mark; if none
  // does, the main number gets it. An existing mark is not moved.
  if (!favorite_ || !chosen) return;
  const bool marked = std::any_of(details_.begin(), details_.end(), [](const ContactDetail& d) {
    return phone_like(d) && d.favorite && !trim(d.value).empty();
  });
  if (!marked) details_[*chosen].favorite = true;
}

// With translate false the message is shown exactly as passed in. Without a show_message callback
// the notice is dropped.
void EditContactState::notice(const std::string& english, bool translate) {
  if (!inputs_.page_host.show_message) return;
  inputs_.page_host.show_message(QString::fromStdString(translate ? ui::tr(english) : english));
}

// Switching off takes effect at once and leaves the marks on the details. Switching on waits for a
// number to be chosen, and if none is chosen favorite_ keeps its earlier value.
void EditContactState::setFavorite(bool enabled) {
  if (saving_ || favorite_busy_) return;
  if (!enabled) {
    favorite_ = false;
    notify();
    return;
  }
  // Adds the number still being typed first, so that it is part of the details passed to the
  // chooser.
  addDetail();
  favorite_busy_ = true;
  notify();
  // A temporary contact built from the form's current values, so the choice is made among unsaved
  // edits and not the stored numbers.
  ContactSummary probe;
  probe.id = target_.id;
  probe.first_name = first_name_;
  probe.last_name = last_name_;
  for (const auto& d : details_) {
    if (phone_like(d) && d.primary) {
      probe.number = d.value;
      break;
    }
  }
  probe.details = details_;
  chooseContactFavoriteNumber(inputs_.page_host, probe, [this, guard = QPointer(this)](std::optional<ContactDetail> number) {
    // The callback may run after the form has been destroyed or disposed. guard has to be tested
    // first, because alive() is a call on this object.
    if (!guard || !alive()) return;
    favorite_busy_ = false;
    if (number) {
      const std::string value = trim(number->value);
      std::optional<size_t> at;
      for (size_t i = 0; i < details_.size() && !at; ++i)
        if (phone_like(details_[i]) && trim(details_[i].value) == value) at = i;
      // Just the first row with the chosen number is marked and the others lose their mark, so two
      // rows with equal numbers do not both become the favorite.
      for (size_t i = 0; i < details_.size(); ++i) details_[i].favorite = at && i == *at;
      favorite_ = true;
      favorite_number_ = number->value;
    }
    notify();
  });
}

void EditContactState::setBlf(bool enabled) {
  if (saving_) return;
  blf_ = enabled;
  notify();
}

// Asks once per form; later calls return at once, even while the first answer is awaited.
void EditContactState::loadCapabilities() {
  if (capabilities_requested_) return;
  capabilities_requested_ = true;
  if (!inputs_.sip_snapshot) {
    blf_enabled_ = false;
    return notify();
  }
  inputs_.sip_snapshot([this, guard = QPointer(this)](Result<nlohmann::json> r) {
    if (!guard || !alive()) return;
    // A failed snapshot counts as an empty one.
    const bool on = r.ok() && r.value().is_object() && r.value().contains("blfEnabled") &&
                    r.value()["blfEnabled"].is_boolean() && r.value()["blfEnabled"].get<bool>();
    blf_enabled_ = on;
    notify();
  });
}

void EditContactState::toggleGroup(const QString& identifier, bool selected) {
  if (saving_) return;
  if (selected) selected_groups_.insert(identifier.toStdString());
  else selected_groups_.erase(identifier.toStdString());
  notify();
}

// Replaces the form's content with the chosen contact, or with that contact's existing favorite if
// it has one. favorite_busy_ blocks a second choice and the favorite switch until the callback has
// run.
void EditContactState::chooseFavoriteContact() {
  if (!inputs_.choose_contact || saving_ || favorite_busy_) return;
  favorite_busy_ = true;
  notify();
  inputs_.choose_contact([this, guard = QPointer(this)](Result<std::optional<FavoriteContactSelection>> r) {
    if (!guard || !alive()) return;
    favorite_busy_ = false;
    if (!r.ok()) notice("Unable to load contacts. Retry");
    // A successful result may still hold no selection. Then the form keeps its content and only
    // the busy flag is cleared.
    if (!r.ok() || !r.value()) return notify();
    const FavoriteContactSelection& s = *r.value();
    const auto& existing = s.existing_favorite;
    const bool previous_saved = target_.id > 0;
    // Decides which record save() writes: with an existing favorite its id goes into the draft,
    // otherwise the id of the contact the form was opened with.
    target_ = existing ? *existing : inputs_.contact;
    if (!s.contact.identifier.empty()) favorite_source_ = favoriteSourceKey(s.contact);
    else favorite_source_ = existing ? existing->favorite_source : std::string();
    first_name_ = existing ? existing->name() : s.contact.name();
    last_name_.clear();
    favorite_number_ = s.number.value;
    image_ = existing ? existing->image_bytes : s.contact.image_bytes;
    if (image_ && image_->empty()) image_.reset();
    if (existing) {
      selected_groups_ = {existing->groups.begin(), existing->groups.end()};
      blf_ = existing->blf;
    } else if (previous_saved) {
      selected_groups_ = {inputs_.contact.groups.begin(), inputs_.contact.groups.end()};
    }
    details_.clear();
    if (existing) {
      details_ = existing->editable_details();
      const std::string key = favoriteNumberKey(s.number.value);
      bool marked = false;
      for (auto& d : details_) {
        // Numbers are compared by favoriteNumberKey(), not by their text, and only the first match
        // is marked.
        d.favorite = !marked && phone_like(d) && favoriteNumberKey(d.value) == key;
        marked = marked || d.favorite;
      }
    }
    // Adds the chosen number as its own row when no row matched it, which includes a contact
    // without an existing favorite, where details_ is empty at this point. It becomes primary only
    // if there is no other phone.
    if (std::none_of(details_.begin(), details_.end(), [](const ContactDetail& d) { return d.favorite; })) {
      ContactDetail d;
      d.label = s.number.label;
      d.value = s.number.value;
      d.primary = std::none_of(details_.begin(), details_.end(), phone_like);
      d.favorite = true;
      details_.push_back(d);
    }
    // The rows were replaced as a whole, possibly by the same number of rows, which the size check
    // in notify() would not catch. Without new keys an old key would then point to a different
    // detail.
    renumber_details();
    notify();
  });
}

// Uses saving_ to lock the form while a photo is picked and cropped. Each way out has to reach
// finish_photo(), or the form stays locked.
void EditContactState::pickPhoto() {
  if (saving_) return;
  saving_ = true;
  notify();
  auto chosen = [this, guard = QPointer(this)](std::optional<std::string> path) {
    if (!guard || !alive()) return;
    if (!path || path->empty()) return finish_photo();
    open_crop(*path);
  };
  if (inputs_.pick_photo) return inputs_.pick_photo(chosen);
  // Without a picker callback the view shows the dialog and must answer through photoChosen(),
  // also when the user cancels, with an empty path.
  pending_photo_ = chosen;
  emit photoDialogRequested(QString::fromStdString(ui::tr("Contact photo")));
}

void EditContactState::photoChosen(const QString& path) {
  // Taken out of the member before it is called, so a second answer from the same dialog finds
  // nothing to run.
  auto pending = std::move(pending_photo_);
  pending_photo_ = nullptr;
  if (!pending) return;
  const QUrl url(path);
  pending(path.isEmpty() ? std::nullopt
                         : std::optional<std::string>((url.isLocalFile() ? url.toLocalFile() : path).toStdString()));
}

void EditContactState::finish_photo() {
  saving_ = false;
  notify();
}

void EditContactState::open_crop(const std::string& path) {
  QFile file(QString::fromStdString(path));
  // The size is checked before readAll(), so an oversized file is not loaded into memory. A file
  // of exactly 67108864 bytes still passes.
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPhotoFileBytes) {
    notice("Unable to open contact photo", false);
    return finish_photo();
  }
  const QByteArray bytes = file.readAll();
  if (!inputs_.page_host.push) {
    notice("Unable to open contact photo", false);
    return finish_photo();
  }
  // The deleter uses deleteLater(), so the object is destroyed from the event loop and not in the
  // middle of the callback that releases the last reference.
  std::shared_ptr<ContactPhotoCropState> crop(new ContactPhotoCropState(bytes, inputs_.page_host.show_message),
                                              [](QObject* o) { o->deleteLater(); });
  // Keeps the QML engine from deleting the object, whose lifetime belongs to the shared pointer.
  // The callback below holds a copy, which keeps it alive while the crop page is open.
  QJSEngine::setObjectOwnership(crop.get(), QJSEngine::CppOwnership);
  inputs_.page_host.push(QString::fromLatin1(kContactPhotoCropRoute),
                         {{"qml", contact_page_url("ContactPhotoCropScreen")},
                          {"crop", QVariant::fromValue<QObject*>(crop.get())},
                          {"required", QStringList{QStringLiteral("crop")}}},
                         [this, guard = QPointer(this), crop](QVariant result) {
                           // The result is read before dispose(), and dispose() runs even when the
                           // edit form is already gone. A cancelled crop or an empty result keeps
                           // the earlier photo.
                           const QByteArray png = result.toBool() ? crop->result() : QByteArray();
                           crop->dispose();
                           if (!guard || !alive()) return;
                           if (!png.isEmpty()) image_ = Bytes(png.begin(), png.end());
                           finish_photo();
                         });
}

void EditContactState::removePhoto() {
  if (saving_) return;
  image_.reset();
  notify();
}

// Tidies the details in the form itself before building the draft, so a save that is refused or
// fails leaves the tidied rows visible. The order matters: favorite number, blank rows, main
// number, pending new detail, then the BLF check.
void EditContactState::save() {
  if (saving_ || !can_save() || !inputs_.repository) return;
  if (inputs_.quick_favorite) {
    // The number field edits the phone already marked as favorite. If the marked row holds "100"
    // and the field "200", that row becomes "200" and no row is added.
    const std::string number = trim(favorite_number_);
    auto it = std::find_if(details_.begin(), details_.end(),
                           [](const ContactDetail& d) { return phone_like(d) && d.favorite; });
    // A number the contact has already is marked, not added a second time:
    // a second detail of the same number would show twice on the contact's
    // page and in an export, and removing the favorite would leave it behind.
    if (it == details_.end()) {
      it = std::find_if(details_.begin(), details_.end(),
                        [&](const ContactDetail& d) { return phone_like(d) && trim(d.value) == number; });
      if (it != details_.end()) it->favorite = true;
    }
    if (it == details_.end()) {
      ContactDetail d;
      d.label = 1;
      d.value = number;
      d.primary = true;
      d.favorite = true;
      details_.push_back(d);
      detail_keys_.push_back(++next_key_);
    } else {
      it->value = number;
    }
  }
  // Goes from the last row to the first, so erasing a row does not move the rows still to be
  // visited.
  for (size_t i = details_.size(); i-- > 0;) {
    details_[i].value = trim(details_[i].value);
    if (details_[i].value.empty()) {
      details_.erase(details_.begin() + static_cast<std::ptrdiff_t>(i));
      detail_keys_.erase(detail_keys_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  // Run after blank rows are gone, as one of them may have been the main number. It is needed
  // besides addDetail(), which returns before normalizing when nothing is pending.
  normalize_primary();
  if (!inputs_.quick_favorite) addDetail();
  // Checked before saving_ is set, so the user can go on editing after the notice.
  if (favorite_ && blf_ && std::none_of(details_.begin(), details_.end(), [](const ContactDetail& d) {
        return phone_like(d) && !trim(d.value).empty();
      })) {
    notice("Enter a phone number for BLF");
    return notify();
  }
  saving_ = true;
  notify();

  ContactDraft draft;
  draft.id = target_.id;
  const std::string name = trim(first_name_);
  // The quick form shows the full name in one field. If it was not changed, the stored first and
  // last names are kept separate; an edited name goes entirely into first_name.
  if (inputs_.quick_favorite && target_.id >= 1 && name == target_.name()) {
    draft.first_name = target_.first_name;
    draft.last_name = target_.last_name;
  } else {
    draft.first_name = name;
    draft.last_name = inputs_.quick_favorite ? std::string() : trim(last_name_);
  }
  draft.details = details_;
  draft.image = image_;
  draft.groups = std::vector<std::string>(selected_groups_.begin(), selected_groups_.end());
  draft.favorite = favorite_;
  // The switch may still be on in the form after the favorite was turned off, so BLF is written
  // only for a favorite that is not a buddy.
  draft.blf = favorite_ && !buddy() ? blf_ : false;
  draft.favorite_source = favorite_source_;
  inputs_.repository->save(draft, [this, guard = QPointer(this)](Outcome<int64_t> r) {
    if (!guard || !alive()) return;
    // Unlocks the form before the result is looked at, so that after a failure the edits are still
    // there and can be saved again.
    saving_ = false;
    notify();
    if (!r.ok()) return notice("Unable to save contact", false);
    close(true);
  });
}

void EditContactState::deleteContact() {
  if (saving_ || is_new() || !inputs_.repository) return;
  auto go = [this, guard = QPointer(this)](std::optional<bool> yes) {
    // The answer to the confirmation can come much later, so saving_ is checked again in case
    // other work has begun since. No answer counts as no.
    if (!guard || !alive() || !yes.value_or(false) || saving_) return;
    saving_ = true;
    notify();
    inputs_.repository->delete_contact(target_.id, [this, guard](Outcome<Done> r) {
      if (!guard || !alive()) return;
      saving_ = false;
      notify();
      if (!r.ok()) return notice("Unable to delete contact", false);
      close(true);
    });
  };
  // Without a confirmation callback the deletion starts immediately.
  if (!inputs_.confirm_deletion) return go(true);
  inputs_.confirm_deletion(go);
}

// Sends a command for the stored contact instead of saving a draft, so other edits in the form are
// not written.
void EditContactState::removeFavorite() {
  if (saving_ || is_new() || !inputs_.sip_command) return;
  saving_ = true;
  notify();
  nlohmann::ordered_json command;
  command["op"] = "contact";
  command["contactId"] = target_.id;
  command["feature"] = "favorite";
  command["enabled"] = false;
  inputs_.sip_command(command, [this, guard = QPointer(this)](Result<nlohmann::json> r) {
    if (!guard || !alive()) return;
    saving_ = false;
    notify();
    if (!r.ok()) return notice("Unable to remove favorite");
    close(true);
  });
}

// Tells the opener whether something was changed: true after a save, delete or favorite removal,
// false after cancel(). The close callback takes precedence, and the signal is emitted only
// without one.
void EditContactState::close(bool result) {
  if (inputs_.close) return inputs_.close(result);
  emit closeRequested(result);
}

// Does nothing while saving_ is set, which includes the time a photo is being picked.
void EditContactState::cancel() {
  if (saving_) return;
  close(false);
}

// Any tone other than ";" is inserted as a comma. The returned cursor lets the view place the
// caret after the inserted character.
QVariantMap EditContactState::insertTone(const QString& text, int start, int end, const QString& tone) const {
  const IvrInsertion r = insert_ivr_tone(text.toStdString(), start, end, tone == QLatin1String(";") ? ';' : ',');
  return {{"text", QString::fromStdString(r.text)}, {"cursor", r.cursor}};
}

}  // namespace quillon::ui
