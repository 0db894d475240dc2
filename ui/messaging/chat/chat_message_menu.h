#pragma once

// The context menu of a chat bubble: "Copy" (when the message has text)
// and, unless it is off, a destructive "Delete" that asks first. The bubble's QML draws the
// menu through DesktopListContextMenu.

#include <QObject>
#include <QString>

#include "ui/desktop/desktop_list_context_menu_state.h"

namespace quillon::ui {

inline constexpr char kDeleteMessageTitle[] = "Delete message?";
inline constexpr char kDeleteMessageText[] = "This deletes the message on this device.";

class ChatMessageMenu : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString text MEMBER text_ NOTIFY textChanged)
  // Where the confirmation is asked (the app's page stack, a Navigator).
  Q_PROPERTY(QObject* navigator MEMBER navigator_ NOTIFY navigatorChanged)
  // Off where a message cannot be deleted on this device (a hosted thread).
  Q_PROPERTY(bool deletable MEMBER deletable_ NOTIFY deletableChanged)
  Q_PROPERTY(quillon::ui::DesktopListContextMenuState* menu READ menu CONSTANT)

 public:
  explicit ChatMessageMenu(QObject* parent = nullptr);

  DesktopListContextMenuState* menu() { return &menu_; }

 signals:
  void textChanged();
  void navigatorChanged();
  void deletableChanged();
  // Delete was confirmed while this bubble still exists.
  void deleteConfirmed();

 private:
  DesktopListActions actions();

  QString text_;
  QObject* navigator_ = nullptr;
  bool deletable_ = true;
  DesktopListContextMenuState menu_;
};

}  // namespace quillon::ui
