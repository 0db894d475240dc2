/*
 * Builds the actions anew whenever the menu asks, so they follow the current text and deletable
 * flag. Deletion is only signalled after a yes; this class removes nothing itself.
 */
#include "ui/messaging/chat/chat_message_menu.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include "ui/app/navigator.h"
#include "ui/desktop/list_deletion.h"

namespace quillon::ui {

ChatMessageMenu::ChatMessageMenu(QObject* parent)
    : QObject(parent),
      menu_([this](auto done) { done(actions()); }, nullptr, /*open_on_long_press=*/true, this) {}

DesktopListActions ChatMessageMenu::actions() {
  DesktopListActions out;
  if (!text_.isEmpty()) {
    DesktopListAction copy;
    copy.label = "Copy";
    // Captured by value, so the action keeps its text even if the bubble's changes.
    copy.onSelected = [text = text_](auto done) {
      QGuiApplication::clipboard()->setText(text);
      done(Ok{});
    };
    out.push_back(std::move(copy));
  }
  if (!deletable_) return out;
  // The bubble may be destroyed while the menu or the question is open; the guarded pointer then
  // turns null.
  QPointer<ChatMessageMenu> self(this);
  DesktopListAction remove;
  remove.label = "Delete";
  remove.destructive = true;
  remove.onSelected = [self](auto done) {
    auto* navigator = self ? dynamic_cast<Navigator*>(self->navigator_) : nullptr;
    // Nothing is deleted without the question.
    if (navigator) {
      confirmListDeletion(*navigator, kDeleteMessageTitle, kDeleteMessageText, [self](bool yes) {
        if (yes && self) emit self->deleteConfirmed();
      });
    }
    done(Ok{});
  };
  out.push_back(std::move(remove));
  return out;
}

}  // namespace quillon::ui
