#pragma once

// The QoS page's state: the four marking bytes (audio RTP, video RTP and
// RTCP TOS, SIP IPv6 traffic class) read and written through the SIP
// command path.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/messaging/sip_simple_service.h"

namespace quillon::ui {

class QosSettingsState : public QObject {
  Q_OBJECT
  // In order: {key, label, text, error} per field, keyed by key.
  Q_PROPERTY(quillon::ui::KeyedListModel* fields READ field_model CONSTANT)
  Q_PROPERTY(bool loading READ loading NOTIFY flagsChanged)
  Q_PROPERTY(bool saving READ saving NOTIFY flagsChanged)
  Q_PROPERTY(bool loaded READ loaded NOTIFY flagsChanged)
  Q_PROPERTY(QString error READ error NOTIFY textsChanged)

 public:
  explicit QosSettingsState(SipSimpleService& service, QObject* parent = nullptr);

  QVariantList fields() const;
  KeyedListModel* field_model() { return &field_model_; }
  bool loading() const { return loading_; }
  bool saving() const { return saving_; }
  bool loaded() const { return loaded_; }
  QString error() const { return error_; }
  QString text(int index) const { return texts_.value(index); }

  // The first read; Retry reads again without the loading state.
  Q_INVOKABLE void start();
  Q_INVOKABLE void retry() { load(); }
  Q_INVOKABLE void setText(const QString& key, const QString& text);
  // Checks every field and sends them; a rejected field sends nothing.
  Q_INVOKABLE void save();
  Q_INVOKABLE void dispose() { disposed_ = true; }

 signals:
  // Anything shown changed (after the groups below have told the view).
  void changed();
  void flagsChanged();
  void textsChanged();
  void closeRequested(const QVariant& result);

 private:
  void load();
  // Tells the view what changed since the last time.
  void publish();

  SipSimpleService& service_;
  QStringList texts_{"", "", "", ""};
  QStringList field_errors_{"", "", "", ""};
  bool loading_ = true;
  bool saving_ = false;
  bool loaded_ = false;
  bool started_ = false;
  bool disposed_ = false;
  QString error_;
  KeyedListModel field_model_{QStringLiteral("key"), {"key", "label", "text", "error"}};
  ChangeNotice flags_, texts_notice_;
};

}  // namespace quillon::ui
