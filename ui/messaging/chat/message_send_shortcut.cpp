/*
 * Turns a plain Enter press in the watched field into send(). The event filter puts each key event
 * to send_key_action() and passes it on, swallows it, or swallows it and emits.
 */
#include "ui/messaging/chat/message_send_shortcut.h"

#include <QKeyEvent>

namespace quillon::ui {

SendKey send_key_action(int key, Qt::KeyboardModifiers modifiers, bool composing, bool press, bool auto_repeat) {
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return SendKey::pass;
  // The keypad modifier is not in this mask, so the keypad's Enter sends too.
  if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return SendKey::pass;
  // During a composition Enter belongs to the input method.
  if (composing) return SendKey::pass;
  // Key-up and auto-repeat are swallowed, so holding Enter sends once and the repeats add no line
  // breaks.
  return press && !auto_repeat ? SendKey::send : SendKey::consume;
}

MessageSendShortcutFilter::~MessageSendShortcutFilter() {
  if (field_) field_->removeEventFilter(this);
}

void MessageSendShortcutFilter::set_field(QQuickItem* field) {
  if (field == field_) return;
  if (field_) field_->removeEventFilter(this);
  field_ = field;
  if (field_) field_->installEventFilter(this);
  emit fieldChanged();
}

bool MessageSendShortcutFilter::eventFilter(QObject* watched, QEvent* event) {
  if (watched != field_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const bool composing = !field_->property("preeditText").toString().isEmpty();
  switch (send_key_action(key->key(), key->modifiers(), composing, event->type() == QEvent::KeyPress,
                          key->isAutoRepeat())) {
    case SendKey::pass:
      return false;
    case SendKey::consume:
      return true;
    case SendKey::send:
      emit send();
      return true;
  }
  return false;
}

}  // namespace quillon::ui
