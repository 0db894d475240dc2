#include "ui/app/shell_host.h"

#include <QMetaObject>

namespace quillon::ui {

ShellHost::~ShellHost() {
  // Shells end before the objects they borrow.
  for (QObject* child : children()) QMetaObject::invokeMethod(child, "dispose", Qt::DirectConnection);
}

QObject* ShellHost::create() {
  if (!factory_.make) return nullptr;
  QObject* shell = factory_.make(seed_());
  if (!shell) return nullptr;
  shell->setParent(this);
  current_ = shell;
  emit currentChanged();
  return shell;
}

void ShellHost::release(QObject* shell) {
  if (!shell || shell->parent() != this) return;
  QMetaObject::invokeMethod(shell, "dispose", Qt::DirectConnection);
  shell->deleteLater();
  if (current_ == shell) {
    current_ = nullptr;
    emit currentChanged();
  }
}

}  // namespace quillon::ui
