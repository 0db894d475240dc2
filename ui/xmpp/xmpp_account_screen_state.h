#pragma once

// One XMPP account: add, edit or delete it, and its live connection state.

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/app/navigator.h"
#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/xmpp/xmpp_service.h"
#include "uikit/channel.h"

namespace quillon::ui {

struct XmppAccountScreenInputs {
  uikit::UiChannel* channel = nullptr;
  Navigator* dialogs = nullptr;  // the delete confirmation
  std::chrono::milliseconds poll{1000};
};

// A row given from QML (numbers, flags, texts) as the engine's row.
nlohmann::json xmpp_row_from_map(const QVariantMap& map);

class XmppAccountScreenState : public QObject {
  Q_OBJECT
  // Rows of key, label (translated), text, error, kind ("text", "secret",
  // "number"), advanced, help, keyed by `key`: the fields above the switch,
  // and those of the advanced section.
  Q_PROPERTY(quillon::ui::KeyedListModel* fields READ field_model CONSTANT)
  Q_PROPERTY(quillon::ui::KeyedListModel* advancedFields READ advanced_field_model CONSTANT)
  Q_PROPERTY(bool accountEnabled READ account_enabled NOTIFY flagsChanged)
  Q_PROPERTY(bool useTls READ use_tls NOTIFY flagsChanged)
  Q_PROPERTY(bool verifyCert READ verify_cert NOTIFY flagsChanged)
  Q_PROPERTY(bool saving READ saving NOTIFY flagsChanged)
  Q_PROPERTY(QString errorText READ error_text NOTIFY textsChanged)
  Q_PROPERTY(bool existing READ existing CONSTANT)
  Q_PROPERTY(bool hasId READ has_id CONSTANT)
  Q_PROPERTY(bool savedEnabled READ saved_enabled CONSTANT)
  Q_PROPERTY(QString connectionState READ connection_state NOTIFY statusChanged)
  Q_PROPERTY(bool advancedOpen READ advanced_open NOTIFY flagsChanged)

 public:
  // row: none for a new account.
  XmppAccountScreenState(XmppAccountScreenInputs inputs, std::optional<nlohmann::json> row, std::string default_domain,
                         QObject* parent = nullptr);

  Q_INVOKABLE void start();
  Q_INVOKABLE void dispose();

  // Every field, in order.
  QVariantList fields() const;
  KeyedListModel* field_model() { return &field_model_; }
  KeyedListModel* advanced_field_model() { return &advanced_field_model_; }
  bool account_enabled() const { return enabled_; }
  bool use_tls() const { return tls_; }
  bool verify_cert() const { return verify_; }
  bool saving() const { return saving_; }
  QString error_text() const { return QString::fromStdString(error_); }
  bool existing() const { return row_.has_value(); }
  bool has_id() const { return id_.has_value(); }
  bool saved_enabled() const { return saved_enabled_; }
  // The engine's state text, as is (the view translates it).
  QString connection_state() const { return QString::fromStdString(connection_state_); }
  bool advanced_open() const { return advanced_; }
  std::string field(const std::string& key) const;
  std::string field_error(const std::string& key) const;

  Q_INVOKABLE void setField(const QString& key, const QString& text);
  Q_INVOKABLE void setAccountEnabled(bool on);
  Q_INVOKABLE void setUseTls(bool on);
  Q_INVOKABLE void setVerifyCert(bool on);
  Q_INVOKABLE void toggleAdvanced();
  Q_INVOKABLE void save();
  Q_INVOKABLE void remove();
  Q_INVOKABLE void back();
  void refreshStatus();

 signals:
  // Anything the view shows changed (after the groups below have told it).
  void changed();
  void flagsChanged();
  void textsChanged();
  // The polled connection state.
  void statusChanged();
  // true after a save or delete; none when the user goes back.
  void closeRequested(QVariant result);

 private:
  bool shown() const { return started_ && !disposed_; }
  bool check();
  void failed(const AppError& error);
  // Whole-program tests read the screen's fields and state from standard
  // output (the password only as set or not).
  void trace();
  // Tells the view what changed since the last time.
  void publish();

  XmppAccountScreenInputs inputs_;
  XmppService service_;
  std::optional<nlohmann::json> row_;
  std::optional<int64_t> id_;
  bool has_password_ = false;
  std::map<std::string, std::string> fields_;
  std::map<std::string, std::string> errors_;
  bool enabled_ = true, tls_ = true, verify_ = true, push_ = true, saved_enabled_ = true;
  std::string connection_state_ = "Unknown";
  bool saving_ = false;
  std::string error_;
  bool refreshing_ = false;
  bool advanced_ = false;
  bool started_ = false;
  bool disposed_ = false;
  QTimer timer_;
  std::string traced_;
  KeyedListModel field_model_{QStringLiteral("key"), {"key", "label", "text", "error", "kind", "advanced", "help"}};
  KeyedListModel advanced_field_model_{QStringLiteral("key"),
                                       {"key", "label", "text", "error", "kind", "advanced", "help"}};
  ChangeNotice flags_, texts_, status_;
};

}  // namespace quillon::ui
