/*
 * Turns a number into a name and a picture through the resolver's lookup. Each changed input and
 * each resolver change ends in resolve(), which stops if nothing it depends on moved. Otherwise it
 * takes a new generation, and an answer counts only while that generation is current.
 */
#include "ui/controls/contact_avatar_state.h"

#include <QCryptographicHash>
#include <QHash>
#include <QImage>
#include <QMutex>

#include "ui/controls/avatar_image_provider.h"

namespace quillon::ui {

QUrl register_avatar_image(const QByteArray& bytes) {
  if (bytes.isEmpty()) return {};
  // Equal bytes give the same id, so storing them again just replaces the entry.
  const QString id = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
  AvatarImageProvider::store(id, bytes);
  return QUrl(QStringLiteral("image://avatar/") + id);
}

void ContactAvatarState::set_resolver(CallContactResolver* resolver) {
  if (resolver_ == resolver) return;
  if (resolver_) disconnect(resolver_, nullptr, this, nullptr);
  resolver_ = resolver;
  if (resolver_) connect(resolver_, &CallContactResolver::changed, this, &ContactAvatarState::resolve);
  emit inputsChanged();
  resolve();
}

void ContactAvatarState::set_number(const QString& number) {
  if (number_ == number) return;
  number_ = number;
  emit inputsChanged();
  resolve();
}

void ContactAvatarState::set_group(bool group) {
  if (group_ == group) return;
  group_ = group;
  emit inputsChanged();
  resolve();
}

void ContactAvatarState::resolve() {
  // A group is never looked up; its empty key clears what a number had shown.
  const QString key = group_ ? QString() : number_;
  const int revision = resolver_ ? resolver_->revision() : -1;
  // The starting values equal those of a state without resolver or number, so generation_ > 0 lets
  // the first call through.
  if (last_resolver_ == resolver_.data() && last_revision_ == revision && last_key_ == key && generation_ > 0) return;
  const bool key_changed = key != last_key_;
  last_resolver_ = resolver_.data();
  last_revision_ = revision;
  last_key_ = key;
  // Raised before the early return below, so clearing the number also drops an answer still on its
  // way.
  const int generation = ++generation_;
  // A new revision for the same number keeps the old name and picture until the answer comes.
  if (key_changed) {
    resolved_name_.clear();
    resolved_image_.clear();
  }
  emit resolvedChanged();
  if (!resolver_ || !resolver_->lookup() || key.isEmpty()) return;
  resolver_->lookup()(key, [guard = QPointer(this), generation](std::optional<CallContact> contact) {
    if (!guard || guard->generation_ != generation) return;  // an older number's late answer
    guard->resolved_name_ = contact ? contact->name : QString();
    guard->resolved_image_ = contact ? (contact->image.isEmpty() ? contact->image_url
                                                                 : register_avatar_image(contact->image))
                                     : QUrl();
    emit guard->resolvedChanged();
  });
}

}  // namespace quillon::ui
