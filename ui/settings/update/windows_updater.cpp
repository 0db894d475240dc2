/*
 * Runs the update cycle as a set of phases: check() reads the feed, take_feed() picks an offer,
 * download() streams it into a fresh folder, a worker thread verifies it, and install() hands path
 * and digest to the native side. The steps are asynchronous, so phase_ and busy_ keep them from
 * overlapping: an action called while another runs returns at once. offer_ links the steps, and
 * downloaded_file_ and digest_ are filled only after the signature check. set() publishes a phase
 * through changed(), so whatever listeners should see with it is assigned beforehand.
 */
#include "ui/settings/update/windows_updater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "ui/platform/channel_call.h"
#include "ui/platform/preference_store.h"
#include "ui/settings/provisioning_service.h"
#include "ui/settings/update/update_transfer.h"

namespace quillon::ui {
namespace {

namespace text = update_text;

// Caps the bytes received, 536,870,912, whatever size the feed or the server announces.
constexpr qint64 kMaxPackage = 512LL * 1024 * 1024;
// The feed lists a handful of releases; anything larger is not ours.
constexpr qint64 kMaxFeed = 64 * 1024;

// Only platform errors carry their own text to the user; other kinds are replaced by the generic
// message.
QString message_of(const AppError& error) {
  if (error.kind == AppError::Kind::kPlatform) {
    return error.message.empty() ? QStringLiteral("Unable to install the update.")
                                 : QString::fromStdString(error.message);
  }
  return QString::fromLatin1(text::kGeneric);
}

// Dotted decimal parts; none when any part is not a number.
std::optional<std::vector<qint64>> version_parts(const QString& version) {
  const QStringList parts = version.trimmed().split('.');
  std::vector<qint64> out;
  for (const QString& part : parts) {
    bool ok = false;
    const qint64 n = part.toLongLong(&ok);
    // toLongLong() alone would accept a sign or leading space, so the first character must be a
    // digit: "1.10" gives {1, 10}, while "1.+2", "1..2" and "1.0-beta" give none.
    if (!ok || n < 0 || part.isEmpty() || !part.front().isDigit()) return std::nullopt;
    out.push_back(n);
  }
  return out;
}

// a > b, missing parts counting as 0.
bool newer(const std::vector<qint64>& a, const std::vector<qint64>& b) {
  // Compares numbers, not text: 1.10 is newer than 1.9 because 10 > 9. 1.2 against 1.2.0 compares
  // 0 with 0 in the last place, so neither is newer.
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const qint64 x = i < a.size() ? a[i] : 0;
    const qint64 y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

// Only a folder a download made goes; its own name says so.
void remove_release_folder(const QString& folder) {
  if (!folder.isEmpty() && QFileInfo(folder).fileName().startsWith(QLatin1String("release-"))) {
    QDir(folder).removeRecursively();
  }
}

// Result passed from the worker thread: either an error, or an empty error and the digest of the
// verified bytes.
struct Verified {
  QString error;
  QString digest;
};

Verified verify_file(const QString& path, const QString& signature, const QString& key) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {QString::fromLatin1(text::kGeneric), {}};
  const QByteArray bytes = file.readAll();
  if (QString error = verify_windows_update(bytes, signature, key); !error.isEmpty()) return {error, {}};
  // Hashes the same bytes that passed the signature check, not a second read of the file.
  return {{}, sha256_hex(bytes)};
}

}  // namespace

UpdaterSettings UpdaterSettings::build() {
  UpdaterSettings settings;
  settings.feed_url = QStringLiteral(QUILLON_UPDATE_FEED_URL);
  settings.public_key = QStringLiteral(QUILLON_UPDATE_PUBLIC_KEY);
#ifdef QUILLON_TEST_HOOKS
  // Whole-program test runs point the feed at tests/fakes/update_feed.
  if (const QByteArray feed = qgetenv("QUILLON_TEST_UPDATE_FEED"); !feed.isEmpty()) {
    settings.feed_url = QString::fromUtf8(feed);
    // The key changes together with the feed, since packages are checked against public_key.
    settings.public_key = QString::fromUtf8(qgetenv("QUILLON_TEST_UPDATE_KEY"));
  }
  settings.tls = test_ca_tls();
#endif
  // Per user, unlike the shared temporary folder.
  settings.temp_root = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  return settings;
}

// Returns an empty string when the Ed25519 signature matches the package, otherwise the signature
// message. Both key and signature arrive as base64 text.
QString verify_windows_update(const QByteArray& package, const QString& signature, const QString& public_key) {
  const auto decode = [](const QString& text) {
    auto result = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Malformed base64 becomes an empty array, which the length check below rejects.
    return result ? *result : QByteArray();
  };
  const QByteArray key = decode(public_key);
  const QByteArray sig = decode(signature);
  const QString failed = QString::fromLatin1(text::kSignature);
  // Ed25519 has fixed sizes: a 32-byte raw public key and a 64-byte signature. Checking them here
  // allows the constants in the calls below.
  if (key.size() != 32 || sig.size() != 64) return failed;
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(key.constData()), 32);
  if (!pkey) return failed;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // The digest argument stays null because Ed25519 does its own hashing and is verified in one
  // call over the whole message. A null ctx short-circuits to false, so both objects are still
  // freed on the one path below.
  const bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
                  EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.constData()), 64,
                                   reinterpret_cast<const unsigned char*>(package.constData()),
                                   static_cast<size_t>(package.size())) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return ok ? QString() : failed;
}

// Gives 64 lowercase hex characters for the 32-byte hash, or an empty string on failure, which
// install() refuses as a digest.
QString sha256_hex(const QByteArray& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), out, &length, EVP_sha256(), nullptr) != 1) {
    return {};
  }
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), static_cast<int>(length)).toHex());
}

// Without a preference store a skip is not remembered, and automatic checks do not filter skipped
// versions.
WindowsUpdater::WindowsUpdater(uikit::UiChannel& channel, QObject* parent)
    : WindowsUpdater(channel, nullptr, UpdaterSettings::build(), parent) {}

WindowsUpdater::WindowsUpdater(uikit::UiChannel& channel, PreferenceStore* preferences, UpdaterSettings settings,
                               QObject* parent)
    : QObject(parent), channel_(channel), preferences_(preferences), settings_(std::move(settings)) {}

WindowsUpdater::~WindowsUpdater() {
  // Stops the transfer while the members its callbacks use still exist.
  if (transfer_) transfer_->cancel();
}

// Asks freshly built settings, not those an instance was constructed with.
bool WindowsUpdater::configured() { return UpdaterSettings::build().configured(); }

bool WindowsUpdater::timer_active() const { return timer_ && timer_->isActive(); }

// Directly connected listeners run inside this call, so assign message_, offer_ and similar fields
// before calling it.
void WindowsUpdater::set(const QString& phase) {
  phase_ = phase;
  emit changed();
}

QNetworkAccessManager& WindowsUpdater::network() {
  if (!network_) network_ = new QNetworkAccessManager(this);
  return *network_;
}

void WindowsUpdater::start() {
  // automatic_ is not cleared again, so a second call cannot create a second timer.
  if (disposed_ || automatic_ || !settings_.configured()) return;
  automatic_ = true;
  timer_ = new QTimer(this);
  timer_->setInterval(settings_.interval);
  connect(timer_, &QTimer::timeout, this, [this] { check(true); });
  timer_->start();
  check(true);
}

// Ends activity without deleting the object. Replies and verification results that arrive later
// test disposed_ and do nothing.
void WindowsUpdater::dispose() {
  disposed_ = true;
  if (timer_) timer_->stop();
  if (transfer_) transfer_->cancel();
  disconnect(this, &WindowsUpdater::changed, nullptr, nullptr);
}

void WindowsUpdater::check(bool automatic) {
  // busy_ covers the span from here until fail_check() or take_feed() clears it; the two phases
  // cover work during which busy_ is false.
  if (disposed_ || busy_ || phase_ == "downloading" || phase_ == "installing") return;
  // A timed check must not discard an offer or a verified package that is waiting for the user. A
  // manual check may, and drops both below.
  if (automatic && (phase_ == "available" || phase_ == "ready")) return;
  busy_ = true;
  message_.clear();
  offer_.reset();
  forget_package();
  set(QStringLiteral("checking"));
  if (!settings_.configured()) {
    // The version is still worth showing next to the error. Its reply emits changed() on its own.
    read_installed_version();
    fail_check(QStringLiteral("Updates are not configured for this build."));
    return;
  }
  read_feed(automatic);
}

void WindowsUpdater::fail_check(const QString& message) {
  message_ = message;
  busy_ = false;
  set(QStringLiteral("error"));
}

// The installed version is only shown; a failed read leaves it empty.
void WindowsUpdater::read_installed_version() {
  if (version_read_) return;
  // Set before the call, so the read is tried once, even if it fails.
  version_read_ = true;
  call_method(channel_, "windowsUpdateInfo", {}, [guard = QPointer(this)](Result<uikit::Value> reply) {
    if (!guard || guard->disposed_ || !reply.ok() || !reply.value().is_map()) return;
    const uikit::Value* version = reply.value().find("version");
    if (!version || !version->is_string()) return;
    guard->installed_version_ = QString::fromStdString(version->as_string());
    emit guard->changed();
  });
}

// What is installed comes first: the feed is read for that version and kind.
void WindowsUpdater::read_feed(bool automatic) {
  call_method(channel_, "windowsUpdateInfo", {}, [this, guard = QPointer(this), automatic](Result<uikit::Value> reply) {
    // The reply may outlive this object, so guard is tested before disposed_, which is itself read
    // through this.
    if (!guard || disposed_) return;
    if (!reply.ok()) return fail_check(message_of(reply.error()));
    const uikit::Value* version = reply.value().is_map() ? reply.value().find("version") : nullptr;
    const uikit::Value* kind = reply.value().is_map() ? reply.value().find("packageType") : nullptr;
    if (!version || !version->is_string() || !kind || !kind->is_string()) {
      return fail_check(QString::fromLatin1(text::kGeneric));
    }
    installed_version_ = QString::fromStdString(version->as_string());
    package_kind_ = QString::fromStdString(kind->as_string());
    // One skip record per kind of installation.
    skip_suffix_ = package_kind_;
    // Shared by the chunk and done callbacks, which together keep the buffer alive until the
    // transfer has let go of both.
    auto body = std::make_shared<QByteArray>();
    // A cancelled transfer does not call its done, so an older one cannot report into this check.
    if (transfer_) transfer_->cancel();
    auto* transfer = new UpdateTransfer(network(), settings_, this);
    transfer_ = transfer;
    transfer->get(
        QUrl(settings_.feed_url), {},
        [body](const QByteArray& chunk) {
          // Tested before appending, so the buffer stays within 65,536 bytes: 65,000 held plus a
          // chunk of 1,000 is refused.
          if (body->size() + chunk.size() > kMaxFeed) return QString::fromLatin1(text::kTooLarge);
          body->append(chunk);
          return QString();
        },
        [this, transfer, body, automatic](const QString& error) {
          transfer->deleteLater();
          if (!error.isEmpty()) return fail_check(error);
          take_feed(*body, automatic);
        });
  });
}

// {"releases": [{"version", "packageType", "url", "signature", "size"?, "notes"?}]}:
// the newest release of this installation's kind above the installed version.
void WindowsUpdater::take_feed(const QByteArray& body, bool automatic) {
  const auto installed = version_parts(installed_version_);
  // With exceptions turned off, malformed JSON yields a discarded value, which fails the
  // is_object() test below.
  const nlohmann::json feed = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
  if (!installed || !feed.is_object() || !feed.contains("releases") || !feed["releases"].is_array()) {
    return fail_check(QString::fromLatin1(text::kGeneric));
  }
  std::optional<Offer> best;
  std::vector<qint64> best_parts;
  for (const nlohmann::json& release : feed["releases"]) {
    if (!release.is_object()) continue;
    // A missing key and a value that is not a string both read as empty, so the filters below
    // handle them alike.
    const auto text_of = [&](const char* key) {
      const auto it = release.find(key);
      return it != release.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    if (text_of("packageType") != package_kind_) continue;
    Offer offer{text_of("version"), text_of("url"), text_of("signature"), std::nullopt, text_of("notes")};
    const auto parts = version_parts(offer.version);
    // One unusable entry is passed over and does not fail the feed. With 1.4.0 installed, 1.4 is
    // dropped as equal, while 1.5 and 1.10 stay.
    if (!parts || offer.url.isEmpty() || offer.signature.isEmpty() || !newer(*parts, *installed)) continue;
    if (const auto size = release.find("size"); size != release.end()) {
      // Size is optional, but an entry whose size is present and not a non-negative integer is
      // dropped.
      if (!size->is_number_integer() || size->get<qint64>() < 0) continue;
      offer.size = size->get<qint64>();
    }
    // Feed order does not matter: 1.10 replaces 1.5 wherever it stands. Between equal versions the
    // earlier entry stays.
    if (!best || newer(*parts, best_parts)) {
      best = std::move(offer);
      best_parts = *parts;
    }
  }
  // Cleared before set(), so a listener reacting to the new phase can already call download() or
  // skip().
  busy_ = false;
  // Automatic checks leave a skipped version alone; asking on the page still offers it.
  const std::string skip_key = "windowsUpdateSkipped:" + skip_suffix_.toStdString();
  // The match is on the exact version text: a stored "2.0" hides 2.0 only, and 2.1 is offered
  // again.
  if (best && automatic && preferences_ && preferences_->get_string(skip_key) == best->version.toStdString()) {
    best.reset();
  }
  if (!best) return set(QStringLiteral("current"));
  offer_ = std::move(best);
  set(QStringLiteral("available"));
}

void WindowsUpdater::download() {
  // The offer survives a failed download, so this also works as a retry from the error phase.
  if (disposed_ || busy_ || phase_ == "downloading" || phase_ == "installing" || !offer_) return;
  message_.clear();
  // -1 means the total is unknown.
  progress_ = -1;
  downloaded_file_.clear();
  digest_.clear();
  folder_.clear();
  set(QStringLiteral("downloading"));

  const QString root = settings_.temp_root + "/quillon-updates";
  if (!QDir().mkpath(root)) return fail_download(QString::fromLatin1(text::kGeneric));
  QTemporaryDir folder(root + "/release-XXXXXX");
  if (!folder.isValid()) return fail_download(QString::fromLatin1(text::kGeneric));
  // The folder object is local and would delete the directory on return, while the transfer is
  // still writing there. fail_download() and forget_package() do the removal instead.
  folder.setAutoRemove(false);
  folder_ = folder.path();
  const QString path = folder_ + "/Pellidor." + (package_kind_ == "msi" ? "msi" : "msixbundle");
  file_ = std::make_unique<QFile>(path);
  if (!file_->open(QIODevice::WriteOnly)) return fail_download(QString::fromLatin1(text::kGeneric));
  received_ = 0;
  // A size from the feed takes precedence; the server's content length is used only when the feed
  // gave none.
  expected_ = offer_->size;

  if (transfer_) transfer_->cancel();
  auto* transfer = new UpdateTransfer(network(), settings_, this);
  transfer_ = transfer;
  transfer->get(
      QUrl(offer_->url),
      [this](qint64 length) {
        if (!expected_ && length >= 1) expected_ = length;
      },
      [this](const QByteArray& chunk) {
        received_ += chunk.size();
        // Stops as soon as the total is passed: with 1,000 expected and 900 received, a chunk of
        // 200 makes 1,100 and fails before it is written.
        if (received_ > kMaxPackage || (expected_ && received_ > *expected_)) return QString::fromLatin1(text::kSize);
        // Flushing each chunk brings a write error, such as a full disk, to light here and not at
        // close.
        if (file_->write(chunk) != chunk.size() || !file_->flush()) return QString::fromLatin1(text::kGeneric);
        // 250 of 1,000 gives 0.25. An expected size of zero is kept out of the division.
        progress_ = expected_ && *expected_ > 0 ? static_cast<double>(received_) / static_cast<double>(*expected_) : -1;
        emit changed();
        return QString();
      },
      [this, transfer](const QString& error) {
        transfer->deleteLater();
        // Closed before the worker opens the same path, or before the folder is removed.
        file_->close();
        if (!error.isEmpty()) return fail_download(error);
        // The upper bound was enforced chunk by chunk; this catches a body that is empty or ended
        // short.
        if (received_ == 0 || (expected_ && received_ != *expected_)) {
          return fail_download(QString::fromLatin1(text::kIncomplete));
        }
        verify_download();
      });
}

// Reading, the signature check and the digest run off the GUI thread.
void WindowsUpdater::verify_download() {
  const QString path = file_->fileName();
  auto* watcher = new QFutureWatcher<Verified>(this);
  connect(watcher, &QFutureWatcher<Verified>::finished, this, [this, watcher, path] {
    watcher->deleteLater();
    if (disposed_) return;
    const Verified result = watcher->result();
    if (!result.error.isEmpty()) return fail_download(result.error);
    // A non-empty downloaded_file_ therefore means a package that passed verification; install()
    // and forget_package() rely on it.
    downloaded_file_ = path;
    digest_ = result.digest;
    set(QStringLiteral("ready"));
  });
  // Connected first and started last, so the finished signal cannot be missed. The arguments are
  // copied into the task, which keeps the worker off this object's members.
  watcher->setFuture(QtConcurrent::run(verify_file, path, offer_->signature, settings_.public_key));
}

void WindowsUpdater::fail_download(const QString& message) {
  // Closed before removal, because Windows does not normally delete a file that is open. On early
  // failures folder_ is empty and nothing is removed.
  if (file_) file_->close();
  file_.reset();
  remove_release_folder(folder_);
  folder_.clear();
  message_ = message;
  set(QStringLiteral("error"));
}

void WindowsUpdater::install() {
  if (disposed_ || busy_ || phase_ == "downloading" || phase_ == "installing") return;
  // All three are needed for the call below; without them the request is ignored and the phase
  // stays as it is.
  if (downloaded_file_.isEmpty() || digest_.isEmpty() || !offer_) return;
  message_.clear();
  set(QStringLiteral("installing"));
  uikit::ValueMap arguments{{"path", downloaded_file_.toStdString()},
                            {"sha256", digest_.toStdString()},
                            {"version", offer_->version.toStdString()}};
  call_method(channel_, "installWindowsUpdate", uikit::Value(std::move(arguments)),
              [this, guard = QPointer(this)](Result<uikit::Value> reply) {
                // On success the native side closes the application.
                if (!guard || disposed_ || reply.ok()) return;
                // The package and its digest are kept, so returning to "ready" lets the user try
                // again without a new download.
                message_ = message_of(reply.error());
                set(QStringLiteral("ready"));
              });
}

void WindowsUpdater::skip() {
  if (disposed_ || busy_ || phase_ == "downloading" || phase_ == "installing" || !offer_) return;
  if (preferences_) {
    // The key ends in the package kind, for example "windowsUpdateSkipped:msi", and matches the
    // one take_feed() reads. A later skip replaces the stored version.
    preferences_->set("windowsUpdateSkipped:" + skip_suffix_.toStdString(), offer_->version.toStdString(), {});
  }
  offer_.reset();
  forget_package();
  set(QStringLiteral("idle"));
}

// A verified package belongs to its offer: it goes with it.
void WindowsUpdater::forget_package() {
  if (downloaded_file_.isEmpty()) return;
  // The folder is derived from the file's path: for ".../release-Ab12Cd/x.msi" it is
  // ".../release-Ab12Cd", which passes the name test in remove_release_folder().
  remove_release_folder(QFileInfo(downloaded_file_).absolutePath());
  downloaded_file_.clear();
  digest_.clear();
}

}  // namespace quillon::ui
