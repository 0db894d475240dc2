#pragma once

// The help pages' states: the list of the portal's help links and support
// address, and one help link shown in the app's web view.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <optional>

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/domain/ui_snapshot.h"
#include "ui/platform/contacts_services.h"
#include "ui/settings/pages/sip_account_details_state.h"

namespace quillon::ui {

struct HelpInputs {
  NativeHostedDirectoryRepository* directory = nullptr;
  PagePusher push;  // the help page
  // Opens the mail app with the address; done(false) when none took it.
  std::function<void(const QUrl& mailto, std::function<void(bool)> done)> open_mail;
  std::function<void(const QString&)> notice;
};

class HelpScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY flagsChanged)
  Q_PROPERTY(QString error READ error NOTIFY textsChanged)
  // Neither links nor a support address: "No help information is configured."
  Q_PROPERTY(bool empty READ empty NOTIFY flagsChanged)
  // {key, title, uri} per link, in the portal's order.
  Q_PROPERTY(quillon::ui::KeyedListModel* links READ link_model CONSTANT)
  Q_PROPERTY(QString supportEmail READ support_email NOTIFY textsChanged)

 public:
  explicit HelpScreenState(HelpInputs inputs, QObject* parent = nullptr);

  bool loading() const { return loading_; }
  QString error() const { return error_; }
  bool empty() const { return !loading_ && error_.isEmpty() && branding_.help_links.empty() && branding_.contact_email.empty(); }
  QVariantList links() const;
  KeyedListModel* link_model() { return &link_model_; }
  QString support_email() const { return QString::fromStdString(branding_.contact_email); }

  // A fresh load of the branding; Retry loads again.
  Q_INVOKABLE void start();
  Q_INVOKABLE void retry() { load(); }
  // The link of that key as the page has it now; one that went opens nothing.
  Q_INVOKABLE void openLink(const QString& key);
  Q_INVOKABLE void contactSupport();
  Q_INVOKABLE void dispose() { disposed_ = true; }

 signals:
  // Anything shown changed (after the groups below have told the view).
  void changed();
  void flagsChanged();
  void textsChanged();

 private:
  void load();
  // Tells the view what changed since the last time.
  void publish();

  HelpInputs inputs_;
  AppBranding branding_;
  bool loading_ = true;
  bool started_ = false;
  bool disposed_ = false;
  int generation_ = 0;
  QString error_;
  KeyedListModel link_model_{QStringLiteral("key"), {"key", "title", "uri"}};
  ChangeNotice flags_, texts_;
};

// Hands the address to the desktop's mail handler; done(false) when the
// desktop has none or it could not be started.
void open_in_mail_app(const QUrl& mailto, std::function<void(bool)> done);

// The mailto address of a support address; invalid when it cannot be one.
QUrl support_mail_url(const QString& address);

// Only web addresses load in the help page, in its own view.
bool help_page_allows(const QUrl& url);

class HelpWebState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QUrl uri READ uri CONSTANT)
  Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
  // Each step of the load repaints the bar and nothing else.
  Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
  Q_PROPERTY(bool progressShown READ progress_shown NOTIFY progressChanged)
  // The web view's own data folder, "help-webview" in the app's support folder.
  Q_PROPERTY(QString storagePath READ storage_path CONSTANT)

 public:
  HelpWebState(QString title, QUrl uri, QObject* parent = nullptr)
      : QObject(parent), title_(std::move(title)), uri_(std::move(uri)) {}

  QString title() const { return title_; }
  QUrl uri() const { return uri_; }
  bool failed() const { return failed_; }
  double progress() const { return progress_; }
  bool progress_shown() const { return progress_ < 1 && !failed_; }
  QString storage_path() const;

  Q_INVOKABLE void loadStarted();
  // The main frame only: a broken image or script does not cover the page.
  Q_INVOKABLE void mainFrameFailed();
  // 0 to 100.
  Q_INVOKABLE void setProgress(int percent);
  Q_INVOKABLE bool allowsNavigation(const QUrl& url) const { return help_page_allows(url); }
  // Where a new-window request goes: the same view, or nowhere (empty).
  Q_INVOKABLE QUrl newWindowTarget(const QUrl& url) const { return help_page_allows(url) ? url : QUrl(); }

 signals:
  // Anything shown changed (after the groups below have told the view).
  void changed();
  void failedChanged();
  void progressChanged();

 private:
  void publish();

  ChangeNotice failed_notice_, progress_notice_;
  QString title_;
  QUrl uri_;
  bool failed_ = false;
  double progress_ = 0;
};

}  // namespace quillon::ui
