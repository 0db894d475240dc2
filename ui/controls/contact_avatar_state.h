#pragma once

// The lookup behind ContactAvatar: asks the nearest resolver for the number,
// and applies only the newest answer.

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "ui/controls/call_contact_resolver.h"

namespace quillon::ui {

class ContactAvatarState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(quillon::ui::CallContactResolver* resolver READ resolver WRITE set_resolver NOTIFY inputsChanged)
  Q_PROPERTY(QString number READ number WRITE set_number NOTIFY inputsChanged)
  Q_PROPERTY(bool group READ group WRITE set_group NOTIFY inputsChanged)
  Q_PROPERTY(QString resolvedName READ resolved_name NOTIFY resolvedChanged)
  // image://avatar/<hash of the bytes>: the same bytes keep the same source.
  Q_PROPERTY(QUrl resolvedImage READ resolved_image NOTIFY resolvedChanged)
  Q_PROPERTY(int generation READ generation NOTIFY resolvedChanged)

 public:
  explicit ContactAvatarState(QObject* parent = nullptr) : QObject(parent) {}

  CallContactResolver* resolver() const { return resolver_; }
  QString number() const { return number_; }
  bool group() const { return group_; }
  QString resolved_name() const { return resolved_name_; }
  QUrl resolved_image() const { return resolved_image_; }
  int generation() const { return generation_; }

  void set_resolver(CallContactResolver* resolver);
  void set_number(const QString& number);
  void set_group(bool group);

 signals:
  void inputsChanged();
  void resolvedChanged();

 private:
  void resolve();

  QPointer<CallContactResolver> resolver_;
  QString number_;
  bool group_ = false;
  const CallContactResolver* last_resolver_ = nullptr;
  int last_revision_ = -1;
  QString last_key_;
  QString resolved_name_;
  QUrl resolved_image_;
  int generation_ = 0;
};

// Keeps avatar pictures in memory under the hash of their bytes.
QUrl register_avatar_image(const QByteArray& bytes);

}  // namespace quillon::ui
