/*
 * Turns one contact and a set of callbacks into the properties and actions of a page. Every change
 * goes through publish, which refills the row model and signals flags and texts when they differ
 * from before. Rows are named by a key made from the detail, and an action on a row looks the
 * detail up again by that key. Edit, delete and favorite finish in later callbacks, which check
 * that the page still exists and is not disposed before they touch it.
 */
#include "ui/contacts/contact_detail_state.h"

#include <QPointer>

#include <cstdio>

#include "ui/calls/dial_link.h"
#include "ui/contacts/contact_favorite_links.h"
#include "ui/contacts/contacts_screen_state.h"
#include "ui/controls/contact_avatar_state.h"
#include "ui/l10n/app_localizations.h"
#include "ui/platform/snapshot_repository.h"

namespace quillon::ui {

// The details are read from inputs_, not from the argument, which has been moved from by then;
// this needs inputs_ to be declared before details_.
ContactDetailState::ContactDetailState(ContactDetailInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), details_(inputs_.contact.editable_details()) {
  if (inputs_.call_destination)
    connect(inputs_.call_destination, &ObservableCall::changed, this, &ContactDetailState::publish);
  // Merged contacts and ones without a number have no SIP switches.
  if (inputs_.make_sip_options && inputs_.contact.identifier.empty() && !inputs_.contact.number.empty())
    sip_options_ = inputs_.make_sip_options(inputs_.contact, !inputs_.contact.favorite, this);
  static const bool trace = qEnvironmentVariableIsSet("QV_CONTACTS_TRACE");
  // The switches are known here only as a QObject, so the signal is connected by its text.
  if (trace && sip_options_) connect(sip_options_, SIGNAL(changed()), this, SLOT(trace_sip_options()));
  publish();
}

void ContactDetailState::publish() {
  row_model_.setRows(rows());
  if (flags_.update({deleting(), picking(), show_sip_options()})) emit flagsChanged();
  if (texts_.update({destination_action(), destination_icon()})) emit textsChanged();
}

namespace {

// A detail's own id, or for one not saved apart what it says.
QString detail_key(const ContactDetail& d) {
  // The value goes in last, so a "%1" inside it is not taken for a placeholder. A detail with id
  // 0, type 0, label 2 and value "+1 (302)" gets "value:0:2:+1 (302)".
  if (d.id > 0) return QStringLiteral("detail:%1").arg(d.id);
  return QStringLiteral("value:%1:%2:%3").arg(d.type).arg(d.label).arg(QString::fromStdString(d.value));
}

}  // namespace

// The pointer leads into details_, which stays as the constructor filled it. Of two details with
// the same key the first is found.
const ContactDetail* ContactDetailState::detail_with_key(const QString& key) const {
  for (const ContactDetail& d : details_)
    if (detail_key(d) == key) return &d;
  return nullptr;
}

// Prints a line only when it differs from the last one printed. A property the switches do not
// have reads as 0.
void ContactDetailState::trace_sip_options() {
  const auto flag = [this](const char* name) { return sip_options_->property(name).toBool() ? '1' : '0'; };
  const std::string text = "QV_CONTACT_OPTIONS id=" + std::to_string(inputs_.contact.id) + " favorite=" +
                           flag("favoriteVisible") + "/" + flag("favoriteOn") + " blf=" + flag("blfVisible") + "/" +
                           flag("blfOn") + " busy=" + flag("busy") + "\n";
  if (text == traced_) return;
  traced_ = text;
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

ContactDetailState::~ContactDetailState() { disposed_ = true; }

// From here on the user's actions do nothing and late answers are dropped, even while the object
// itself still exists.
void ContactDetailState::dispose() { disposed_ = true; }

QString ContactDetailState::name() const {
  const std::string name = inputs_.contact.name();
  return QString::fromStdString(name.empty() ? inputs_.contact.number : name);
}

QString ContactDetailState::photo() const {
  const auto& image = inputs_.contact.image_bytes;
  if (!image || image->empty()) return {};
  return register_avatar_image(QByteArray(reinterpret_cast<const char*>(image->data()),
                                          static_cast<qsizetype>(image->size())))
      .toString();
}

QString ContactDetailState::groups() const {
  return contact_detail_texts(inputs_.contact, inputs_.groups)["groups"].toString();
}

// A call that waits for a destination turns the page into a picker: no stars, no SIP switches and
// no video call.
bool ContactDetailState::picking() const {
  return inputs_.call_destination && inputs_.call_destination->value().has_value();
}

QString ContactDetailState::destination_action() const {
  const auto waiting = inputs_.call_destination ? inputs_.call_destination->value() : std::nullopt;
  return QString::fromStdString(callDestinationAction(waiting));  // English: the view translates
}

QString ContactDetailState::destination_icon() const {
  const auto waiting = inputs_.call_destination ? inputs_.call_destination->value() : std::nullopt;
  return QString::fromStdString(callDestinationIcon(waiting));
}

// Compares number keys rather than the written numbers, so a favorite saved as "+1302" is found
// for the detail "+1 (302)".
std::optional<ContactSummary> ContactDetailState::linked_favorite(const ContactDetail& detail) const {
  const std::string key = favoriteNumberKey(detail.value);
  for (const auto& f : inputs_.linked_favorites)
    if (favoriteNumberKey(f.favorite_number()) == key) return f;
  return std::nullopt;
}

QVariantList ContactDetailState::rows() const {
  const ContactSummary& c = inputs_.contact;
  // Only a merged contact that is no favorite, buddy or XMPP contact itself gets stars.
  const bool stars = !picking() && !c.identifier.empty() && QString::fromStdString(c.xmpp_jid).trimmed().isEmpty() &&
                     !c.presence_enabled && !c.favorite;
  QVariantList out;
  const QVariantList texts = contact_detail_texts(c, inputs_.groups)["rows"].toList();
  // Texts and details are paired by position, so both must keep the same order; the shorter list
  // sets the number of rows.
  for (size_t i = 0; i < details_.size() && i < static_cast<size_t>(texts.size()); ++i) {
    QVariantMap row = texts[static_cast<qsizetype>(i)].toMap();
    QString star;
    if (stars && details_[i].type == 0) {
      const auto linked = linked_favorite(details_[i]);
      // A linked contact that has lost its favorite mark counts as none, and the star offers to
      // add.
      star = linked && linked->favorite ? QStringLiteral("edit") : QStringLiteral("add");
    }
    row["star"] = star;
    row["key"] = detail_key(details_[i]);
    out.push_back(row);
  }
  return out;
}

void ContactDetailState::voiceCall() {
  if (alive() && !inputs_.contact.number.empty() && inputs_.call) inputs_.call(false);
}

void ContactDetailState::videoCall() {
  if (alive() && !picking() && !inputs_.contact.number.empty() && inputs_.call) inputs_.call(true);
}

void ContactDetailState::callDetail(const QString& key) {
  const ContactDetail* d = detail_with_key(key);
  if (!alive() || !d || !inputs_.call_number) return;
  if (d->type == 0) inputs_.call_number(d->value, false);
}

void ContactDetailState::close() {
  if (inputs_.close) return inputs_.close();
  emit closeRequested();
}

void ContactDetailState::message(const std::string& english) {
  if (inputs_.show_message) inputs_.show_message(QString::fromStdString(english));
}

// Opens the form with the favorite already linked to this number, or with a new contact that has
// the shown name and photo and this one number. An e-mail or an unknown key does nothing.
void ContactDetailState::favoriteNumber(const QString& key) {
  const ContactDetail* found = detail_with_key(key);
  if (!alive() || !found || !inputs_.push_edit) return;
  const ContactDetail d = *found;
  if (d.type != 0) return;
  const ContactSummary& shown = inputs_.contact;
  ContactSummary target;
  if (const auto linked = linked_favorite(d)) {
    target = *linked;
  } else {
    target.first_name = shown.first_name;
    target.last_name = shown.last_name;
    target.number = d.value;
    target.details = {ContactDetail{0, d.label, d.value, 0, true, false}};
    target.image_bytes = shown.image_bytes;
  }
  EditContactInputs edit;
  edit.contact = target;
  edit.repository = inputs_.repository;
  edit.groups = inputs_.groups;
  edit.quick_favorite = true;
  // Ties the saved favorite to this contact: for the identifier "remote:web:7" the source is
  // "device:remote:web:7".
  edit.favorite_source = favoriteSourceKey(shown);
  // The guard is tested first, since alive() reads a member and the page may be gone when the form
  // answers.
  inputs_.push_edit(std::move(edit), [this, guard = QPointer(this)](bool saved) {
    if (guard && alive() && saved) close();
  });
}

void ContactDetailState::edit() {
  if (!alive() || !can_edit() || editing_ || !inputs_.repository || !inputs_.push_edit) return;
  // Holds off a second edit while the contact is being read. It is cleared when the answer comes,
  // before the form opens, so a failed read can be tried again.
  editing_ = true;
  // Read again, with its photo.
  inputs_.repository->invalidate();
  inputs_.repository->directory_snapshot([this, guard = QPointer(this)](const Outcome<UiSnapshot>& r) {
    if (!guard || !alive()) return;
    editing_ = false;
    if (!r.ok()) return message(ui::tr("Unable to load contact"));
    // The contact as shown is used when the snapshot no longer has its id.
    ContactSummary contact = inputs_.contact;
    for (const auto& c : r.value().contacts)
      if (c.id == inputs_.contact.id) contact = c;
    EditContactInputs edit;
    edit.contact = contact;
    edit.repository = inputs_.repository;
    edit.groups = inputs_.groups;
    inputs_.push_edit(std::move(edit), [this, guard](bool saved) {
      if (guard && alive() && saved) close();
    });
  });
}

void ContactDetailState::deleteContact() {
  if (!alive() || !can_delete() || deleting_ || !inputs_.repository) return;
  // Set before the question is asked, so a second press cannot ask or delete twice; a refusal or a
  // dismissed question clears it.
  deleting_ = true;
  publish();
  auto go = [this, guard = QPointer(this)](std::optional<bool> yes) {
    if (!guard || !alive()) return;
    if (!yes.value_or(false)) {
      deleting_ = false;
      return publish();
    }
    inputs_.repository->delete_contact(inputs_.contact.id, [this, guard](const Outcome<Done>& r) {
      if (!guard || !alive()) return;
      // Cleared and published before the result is looked at, so after a failure the page stays
      // and deletion can be tried again. Closing comes last because it may end the page.
      deleting_ = false;
      publish();
      if (!r.ok()) return message("Unable to delete contact");
      close();
    });
  };
  // Without a callback to ask with, the deletion goes ahead at once.
  if (!inputs_.confirm_deletion) return go(true);
  inputs_.confirm_deletion(go);
}

}  // namespace quillon::ui
