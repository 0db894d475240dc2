#pragma once

// Enter sends from a composer field; Shift+Enter and the other modified
// Enter keys keep the field's own meaning. The filter sees the field's key
// events before the field does and never takes the focus.

#include <QObject>
#include <QPointer>
#include <QQuickItem>

namespace quillon::ui {

enum class SendKey { pass, consume, send };

// press: key-down (else key-up); composing: an input method's composition is
// showing in the field.
SendKey send_key_action(int key, Qt::KeyboardModifiers modifiers, bool composing, bool press, bool auto_repeat);

class MessageSendShortcutFilter : public QObject {
  Q_OBJECT
  // The composer field (a TextField or TextArea).
  Q_PROPERTY(QQuickItem* field READ field WRITE set_field NOTIFY fieldChanged)

 public:
  explicit MessageSendShortcutFilter(QObject* parent = nullptr) : QObject(parent) {}
  ~MessageSendShortcutFilter() override;

  QQuickItem* field() const { return field_; }
  void set_field(QQuickItem* field);

 signals:
  void fieldChanged();
  // Enter went down in the field.
  void send();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QQuickItem> field_;
};

}  // namespace quillon::ui
