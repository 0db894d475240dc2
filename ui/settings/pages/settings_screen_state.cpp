/*
 * Builds the settings rows and turns a tapped key into a page, a signal or a call to the host. One
 * constant table feeds both the list model, filled once at construction, and the lookup in open(),
 * so what is shown and what opens stay in step. Pages and the logo go through optional callbacks,
 * while exit() waits for an asynchronous reply.
 */
#include "ui/settings/pages/settings_screen_state.h"

#include <QDebug>
#include <QPointer>

#include "ui/platform/channel_call.h"

namespace quillon::ui {
namespace {

struct Row {
  const char* key;
  const char* label;
  const char* route;  // none for Reset and Exit, which open no page
  const char* page;
  // The page a later build brings; until then the placeholder shows it under this name.
  const char* placeholder;
  bool chevron;
};


constexpr Row kRows[] = {
    {"accounts", "Accounts", "/accounts", "AccountsScreen", nullptr, true},
    {"preferences", "Preferences", "/preferences", "PreferencesScreen", nullptr, true},
    {"about", "About", "/about", "AboutScreen", nullptr, true},
    {"help", "Help", "/help", "HelpScreen", nullptr, true},
    {"sipLog", "SIP log", "/sip-log", "SipLogScreen", nullptr, true},
    {"permissions", "Permissions", "/permissions", "PermissionsScreen", nullptr, true},
    {"reset", "Reset", nullptr, nullptr, nullptr, false},
    {"exit", "Exit", nullptr, nullptr, nullptr, false},
};

}  // namespace

SettingsScreenState::SettingsScreenState(SettingsInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)) {
  row_model_.setRows(rows());
}

QVariantList SettingsScreenState::rows() const {
  QVariantList out;
  for (const Row& row : kRows) {
    out.push_back(QVariantMap{{"key", row.key}, {"label", row.label}, {"chevron", row.chevron}});
  }
  return out;
}

// Once disposed, or for a key not in the table, this does nothing.
void SettingsScreenState::open(const QString& key) {
  if (disposed_) return;
  for (const Row& row : kRows) {
    if (key != QLatin1String(row.key)) continue;
    // Must precede the route test: "reset" has a null route too and would otherwise fall into
    // exit().
    if (key == QLatin1String("reset")) return emit resetRequested();
    if (!row.route) return exit();
    QVariantMap properties;
    if (row.placeholder) properties = {{"title", row.placeholder}, {"heading", row.label}};
    // Asked for at each opening, so the logo is not cached here.
    if (key == QLatin1String("about")) properties = {{"logoUrl", inputs_.logo_url ? inputs_.logo_url() : QString()}};
    if (inputs_.open_page) inputs_.open_page(QString::fromLatin1(row.route), QString::fromLatin1(row.page), properties);
    return;
  }
}

void SettingsScreenState::exit() {
  if (disposed_ || exiting_ || !inputs_.channel) return;
  // Set before the call, so the reply can only clear it afterwards.
  exiting_ = true;
  emit changed();
  call_method(*inputs_.channel, "closeWindow", {}, [guard = QPointer(this)](Result<uikit::Value> reply) {
    // A refusal leaves the window open and says nothing; only a missing
    // method is worth a line for the developer.
    if (!reply.ok() && reply.error().kind != AppError::Kind::kPlatform) {
      qDebug().noquote() << "closeWindow:" << QString::fromStdString(reply.error().message);
    }
    // The reply can arrive after this object is destroyed; the guard is then null.
    if (!guard) return;
    // Cleared on success as well as failure.
    guard->exiting_ = false;
    emit guard->changed();
  });
}

}  // namespace quillon::ui
