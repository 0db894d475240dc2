/*
 * Loads the help links and the support address, and opens either on request. load() fills the
 * branding that links(), openLink() and contactSupport() read, and publish() passes each change to
 * the view. Pages, mail and notices go through functions in the inputs, and a missing one is
 * tolerated. The mail helpers build a checked mailto address and hand it to the desktop only if a
 * mail program is registered. The web page's state just tracks loading progress and failure.
 */
#include "ui/settings/pages/help_screen_state.h"

#include <QDesktopServices>
#include <QPointer>
#include <QProcess>

#include <algorithm>

#include "ui/l10n/app_localizations.h"
#include "ui/platform/preference_store.h"
#include "ui/settings/pages/settings_page_url.h"

namespace quillon::ui {

namespace {

// A link is known by what it shows and where it leads; no address holds a
// line break.
QString link_key(const PortalHelpLink& link) { return QString::fromStdString(link.uri + '\n' + link.title); }

}  // namespace

HelpScreenState::HelpScreenState(HelpInputs inputs, QObject* parent) : QObject(parent), inputs_(std::move(inputs)) {}

QVariantList HelpScreenState::links() const {
  QVariantList out;
  for (const PortalHelpLink& link : branding_.help_links) {
    // openLink() finds the link again by this same key, so both must build it with link_key().
    out.push_back(QVariantMap{{"key", link_key(link)},
                              {"title", QString::fromStdString(link.title)},
                              {"uri", QString::fromStdString(link.uri)}});
  }
  return out;
}

void HelpScreenState::publish() {
  link_model_.setRows(links());
  if (flags_.update({loading(), empty()})) emit flagsChanged();
  if (texts_.update({error(), support_email()})) emit textsChanged();
  emit changed();
}

// Runs the first load once, however often the page calls it; load() itself may be repeated.
void HelpScreenState::start() {
  if (started_ || disposed_) return;
  started_ = true;
  load();
}

void HelpScreenState::load() {
  // Without a directory nothing would ever answer, so this returns before the loading flag is set.
  if (disposed_ || !inputs_.directory) return;
  // Each load gets its own number. If a second load starts before the first is answered, the
  // counter stands at 2 and the reply carrying 1 is dropped.
  const int generation = ++generation_;
  loading_ = true;
  // Only the error is cleared; links from an earlier load stay in place, even if this one fails.
  error_.clear();
  publish();
  inputs_.directory->branding(true, [guard = QPointer(this), generation](Result<std::optional<AppBranding>> loaded) {
    if (!guard || guard->disposed_ || guard->generation_ != generation) return;
    guard->loading_ = false;
    if (!loaded.ok()) {
      guard->error_ = QStringLiteral("Unable to load help.");
    } else {
      // No branding at all reads as an empty one.
      guard->branding_ = loaded.value().value_or(AppBranding{});
    }
    guard->publish();
  });
}

void HelpScreenState::openLink(const QString& key) {
  const auto& links = branding_.help_links;
  // A key from a list that has since been reloaded may match nothing, and then nothing opens.
  const auto at = std::find_if(links.begin(), links.end(), [&](const PortalHelpLink& l) { return link_key(l) == key; });
  if (disposed_ || !inputs_.push || at == links.end()) return;
  const PortalHelpLink& link = *at;
  inputs_.push(QStringLiteral("/help-web"),
               {{"qml", settings_page_url("HelpWebScreen")},
                {"title", QString::fromStdString(link.title)},
                {"uri", QString::fromStdString(link.uri)}},
               [](QVariant) {});
}

void HelpScreenState::contactSupport() {
  if (disposed_ || branding_.contact_email.empty()) return;
  // The mail program may answer after the page is gone, so the guard is checked before anything is
  // touched.
  auto failed = [guard = QPointer(this)] {
    if (guard && !guard->disposed_ && guard->inputs_.notice) {
      guard->inputs_.notice(QString::fromStdString(ui::tr("Unable to open email app.")));
    }
  };
  const QUrl url = support_mail_url(support_email());
  // An unusable address and a missing opener end in the same notice as a mail program that fails
  // to open.
  if (!url.isValid() || !inputs_.open_mail) return failed();
  inputs_.open_mail(url, [failed](bool opened) {
    if (!opened) failed();
  });
}

QUrl support_mail_url(const QString& address) {
  const QString trimmed = address.trimmed();
  // One address: no second recipient, header or line break smuggled in.
  static const QString kRefused = QStringLiteral("?&,;:<>\"\\ \t\r\n");
  // Blanks at the ends were trimmed, but one inside is refused. A text with ?cc= in it fails on
  // the question mark.
  if (trimmed.isEmpty() || !trimmed.contains('@') ||
      std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return kRefused.contains(c) || c.unicode() < 0x20; })) {
    return QUrl();
  }
  QUrl url;
  url.setScheme(QStringLiteral("mailto"));
  url.setPath(trimmed);
  return url.isValid() ? url : QUrl();
}

// The process object owns itself and is deleted in whichever handler ends the query, which also
// calls done, once.
void open_in_mail_app(const QUrl& mailto, std::function<void(bool)> done) {
  // xdg-open falls back to a browser when no mail handler is set: ask first.
  auto* query = new QProcess();
  QObject::connect(query, &QProcess::finished, query, [query, mailto, done](int code, QProcess::ExitStatus status) {
    // A normal exit with empty output means that no mail program is set, so the output has to be
    // checked as well.
    const bool handled = status == QProcess::NormalExit && code == 0 &&
                         !query->readAllStandardOutput().trimmed().isEmpty();
    query->deleteLater();
    done(handled && QDesktopServices::openUrl(mailto));
  });
  QObject::connect(query, &QProcess::errorOccurred, query, [query, done](QProcess::ProcessError error) {
    // A crash also raises finished, which reports it there; handling it here too would call done
    // twice. A failed start never raises finished.
    if (error != QProcess::FailedToStart) return;
    query->deleteLater();
    done(false);
  });
  // Started after both connections, so that an immediate failure is not missed.
  query->start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                            QStringLiteral("x-scheme-handler/mailto")});
}

// Limits the help page to web addresses; schemes such as file or mailto are refused.
bool help_page_allows(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == "http" || scheme == "https");
}

QString HelpWebState::storage_path() const { return app_support_folder() + QStringLiteral("/help-webview"); }

void HelpWebState::publish() {
  if (failed_notice_.update({failed()})) emit failedChanged();
  if (progress_notice_.update({progress(), progress_shown()})) emit progressChanged();
  emit changed();
}

// Clears an earlier failure, so a retry starts from zero progress without the error.
void HelpWebState::loadStarted() {
  failed_ = false;
  progress_ = 0;
  publish();
}

void HelpWebState::mainFrameFailed() {
  failed_ = true;
  publish();
}

void HelpWebState::setProgress(int percent) {
  // 45 becomes 0.45 and 150 becomes 1.0; dividing by 100.0 avoids integer division.
  progress_ = std::clamp(percent, 0, 100) / 100.0;
  publish();
}

}  // namespace quillon::ui
