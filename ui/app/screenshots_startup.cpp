// Start-up and sign-in: the pages the app shows before the shell.

#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "ui/app/screenshots.h"
#include "ui/controls/control_rules.h"
#include "ui/controls/persistent_image_loader.h"

namespace quillon::screenshots {

// The start-up pages: waiting for the native program, a failed load, sign-in
// (and its failure page), the permissions check, and the shell it leads to.
bool shoot_startup_scenes(const QString& folder, bool dark, const char* empty, const char* account) {
  const Scene wide{{}, QSize(1000, 680)};
  bool ok = true;
  ok &= shoot(folder, "", dark, "empty-page", {}, true);
  ok &= shoot(folder, "", dark, "load-error");
  ok &= shoot(folder, empty, dark, "sign-in");
  ok &= shoot(folder, empty, dark, "sign-in-failed", [](ui::StartupApp& a) {
    // A setup link that cannot be read: the failure page over the pushed sign-in.
    a.pages().pushSignIn("not a setup link", {});
    settle(800);
  });
  ok &= shoot(folder, empty, dark, "permissions", [](ui::StartupApp& a) {
    // Held on the page: the host answers nothing, so the check does not finish.
    a.state().handleProvisioned();
  });
  ok &= shoot(folder, account, dark, "shell", {}, false, wide);
  return ok;
}

// The SIP login a provider still asks for (user, password, authorization
// user and domain) under the provider's logo, restored from an earlier run.
bool shoot_sip_login_scenes(const QString& folder, const char* empty) {
  const char* logo_url = "https://logo.example/acme.png";
  QTemporaryDir cache;
  ui::PersistentImageLoader::set_cache_folder(cache.path());
  QImage logo(400, 96, QImage::Format_ARGB32);
  logo.fill(Qt::transparent);
  {
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor("#E65100"));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(4, 12, 72, 72));
    QFont font;
    font.setPixelSize(40);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor("#E65100"));
    painter.drawText(QRectF(92, 0, 308, 96), Qt::AlignVCenter | Qt::AlignLeft, "Acme Voice");
  }
  logo.save(QDir(cache.path()).filePath(QString::fromStdString(ui::image_cache_key(logo_url)) + ".image"), "PNG");
  auto prepare = [logo_url](const QTemporaryDir& dir) {
    const std::string setup =
        nlohmann::json{{"brand", {{"preconfiguredtype", "3"}}}, {"logoUrl", logo_url}, {"providerName", "Acme"}}.dump();
    QFile file(dir.filePath("prefs.json"));
    if (file.open(QIODevice::WriteOnly)) {
      file.write(QByteArray::fromStdString(nlohmann::json{{ui::kPendingProviderSetupKey, setup}}.dump()));
    }
  };
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, empty, dark, "sip-login", [](ui::StartupApp&) { settle(900); }, false,
                {{}, QSize(420, 760), prepare});
    ok &= shoot(folder, empty, dark, "sip-login-small", [](ui::StartupApp&) { settle(900); }, false,
                {{}, QSize(420, 650), prepare});
  }
  ui::PersistentImageLoader::set_cache_folder({});
  return ok;
}

}  // namespace quillon::screenshots
