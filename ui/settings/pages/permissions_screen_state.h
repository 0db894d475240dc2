#pragma once

// The permissions page's state: the status of each permission the native
// program reports (those it reports unavailable left out), one request at a
// time, and a fresh read whenever the application comes back to the front.

#include <QObject>
#include <QString>
#include <QVariantList>

#include <optional>
#include <string>

#include "ui/platform/app_lifecycle.h"
#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/platform/native_permission_service.h"

namespace quillon::ui {

class PermissionsScreenState : public QObject {
  Q_OBJECT
  // Neither statuses nor an error yet.
  Q_PROPERTY(bool loading READ loading NOTIFY flagsChanged)
  // One map per shown permission: name, title, description, label, tone,
  // showButton, requesting (English texts); keyed by name.
  Q_PROPERTY(quillon::ui::KeyedListModel* panels READ panel_model CONSTANT)
  Q_PROPERTY(bool requesting READ requesting NOTIFY flagsChanged)
  // The error as an English text with "{arg0}" and the English title that fills it.
  Q_PROPERTY(QString errorKey READ error_key NOTIFY textsChanged)
  Q_PROPERTY(QString errorArg READ error_arg NOTIFY textsChanged)

 public:
  PermissionsScreenState(NativePermissionService& permissions, AppLifecycleSource& lifecycle,
                         QObject* parent = nullptr);

  bool loading() const { return !snapshot_ && error_key_.empty(); }
  QVariantList panels() const;
  KeyedListModel* panel_model() { return &panel_model_; }
  bool requesting() const { return !requesting_.empty(); }
  QString error_key() const { return QString::fromStdString(error_key_); }
  QString error_arg() const { return QString::fromStdString(error_arg_); }
  // The error in English, filled in ("" for none).
  std::string error() const;

  // The page opened: the first read.
  Q_INVOKABLE void start() { refresh(); }
  Q_INVOKABLE void refresh();
  // Asks for one permission; ignored while another request runs.
  Q_INVOKABLE void request(const QString& permission);
  Q_INVOKABLE void dispose() { disposed_ = true; }

 signals:
  // Anything shown changed (after the groups below have told the view).
  void changed();
  void flagsChanged();
  void textsChanged();

 private:
  // Tells the view what changed since the last time.
  void publish();
  bool shown() const { return !disposed_; }
  void set_error(std::string key, std::string arg = {});

  NativePermissionService& permissions_;
  std::optional<PermissionStatusSnapshot> snapshot_;
  std::string requesting_;
  std::string error_key_, error_arg_;
  bool disposed_ = false;
  KeyedListModel panel_model_{QStringLiteral("name"),
                              {"name", "title", "description", "label", "tone", "showButton", "requesting"}};
  ChangeNotice flags_, texts_;
};

}  // namespace quillon::ui
