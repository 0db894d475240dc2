#pragma once

// Who a caller is, for every avatar and call screen below the root: the
// root state's lookup, with a revision that moves at each snapshot event.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace quillon::ui {

struct CallContact {
  QByteArray image;  // an in-memory picture, or empty
  QUrl image_url;    // a network picture, or empty
  QString name;
};

class CallContactResolver : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the root state.")
  Q_PROPERTY(int revision READ revision NOTIFY changed)

 public:
  using Lookup = std::function<void(const QString& address, std::function<void(std::optional<CallContact>)>)>;

  explicit CallContactResolver(QObject* parent = nullptr) : QObject(parent) {}

  const Lookup& lookup() const { return lookup_; }
  int revision() const { return revision_; }
  // A new lookup or a new revision notifies every dependent.
  void set_lookup(Lookup lookup);
  void bump_revision();

 signals:
  void changed();

 private:
  Lookup lookup_;
  int revision_ = 0;
};

}  // namespace quillon::ui
