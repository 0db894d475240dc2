#pragma once

// The operator's remote phone books of the standalone SIP accounts: fetched
// from the portal's cloud function one source after another, the last reply
// of each source kept on disk so that contacts show at once after a start,
// merged and published as one state. Nothing for hosted profiles.
//
// The context and the parameters carry the operator's provisioning password
// and SIP passwords: they go only into the body of the https request to the
// portal host, never redirected, and into no log, error text or cache file.

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/platform/app_lifecycle.h"
#include "ui/platform/contacts_services.h"
#include "ui/platform/portal_http.h"
#include "uikit/channel.h"

namespace quillon::ui {

class NativeUiSnapshotRepository;

inline constexpr size_t kPhoneBookMaxBytes = 20971520;

struct RemotePhoneBookState {
  bool available = false;
  bool failed = false;
  std::string display_name;
  std::vector<HostedContact> contacts;  // sorted by lower-cased name
  // "webService", or "microsoft" and "google" for a shared directory.
  std::set<std::string> failed_sources;

  // Failed, for every kind when no source is named.
  bool failedFor(const std::string& kind) const {
    return failed && (failed_sources.empty() || failed_sources.count(kind) > 0);
  }
  friend bool operator==(const RemotePhoneBookState&, const RemotePhoneBookState&) = default;
};

using PhoneBookJson = nlohmann::ordered_json;

// The contacts of one source's reply; fails with "Invalid phonebook
// envelope", "... response", "... contact", "... field" or "... numbers".
Result<std::vector<HostedContact>> parseRemotePhoneBook(const PhoneBookJson& value, const std::string& source_id);
// The request body of one source, members in the portal's order.
PhoneBookJson remotePhoneBookParameters(const PhoneBookJson& context, const PhoneBookJson& source,
                                        const std::string& portal_host);
// The sources of a context in account order: a shared directory first, then
// the account's own phone book. Fails on accounts that are not a list or an
// operator code that is not text.
Result<std::vector<PhoneBookJson>> remotePhoneBookSources(const PhoneBookJson& context, const std::string& portal_host);
// Names a source's cache file and prefixes its contact ids.
std::string remotePhoneBookSourceId(const PhoneBookJson& context, const PhoneBookJson& source);
// Tells whether anything in the context changed.
std::string remotePhoneBookContextKey(const PhoneBookJson& context);

// One JSON file per source in one folder. Runs on the GUI thread, so each
// operation ends before the next begins.
class RemotePhoneBookCache {
 public:
  explicit RemotePhoneBookCache(QString folder) : folder_(std::move(folder)) {}
  const QString& folder() const { return folder_; }
  // None for a missing file, bad JSON or anything but an object.
  std::optional<PhoneBookJson> read(const std::string& source_id) const;
  // Written in full to ".tmp", then moved over the file; a file-system failure is ignored.
  void write(const std::string& source_id, const PhoneBookJson& entry) const;
  void clear() const;

 private:
  QString folder_;
};

class AppRemotePhoneBookRepository : public QObject, public RemotePhoneBookRepository {
  Q_OBJECT
 public:
  struct Options {
    PortalEndpoint portal;
    QString cache_folder;  // the support folder's "remote-phonebook-cache"
    std::chrono::milliseconds connect_limit{12000};
    std::chrono::milliseconds request_limit{15000};
    size_t max_bytes = kPhoneBookMaxBytes;
    std::chrono::milliseconds refresh_interval{600000};
    // None: always in the foreground.
    AppLifecycleSource* lifecycle = nullptr;
  };

  AppRemotePhoneBookRepository(NativeUiSnapshotRepository* snapshots, uikit::UiChannel& channel, Options options,
                               QObject* parent = nullptr);
  ~AppRemotePhoneBookRepository() override;

  const RemotePhoneBookState& state() const { return state_; }
  const std::vector<HostedContact>& contacts() const override { return state_.contacts; }
  void start() override;
  void stop() override;
  // Asks for a pass; done runs when the pass that serves it ends.
  void refresh(bool force = false, std::function<void()> done = {});
  void clear(ResultCallback<Ok> done) override;
  void dispose() { stop(); }
  bool refreshTimerActive() const { return timer_.isActive(); }
  // One source's request to the portal: its decoded reply, or "Phonebook
  // request failed", "Phonebook response too large", a time-out.
  void portalRequest(const PhoneBookJson& parameters, ResultCallback<PhoneBookJson> done);

 signals:
  void changed();

 private:
  struct Pass;
  enum class PassEnd { kEnded, kFailed };

  bool foreground() const;
  void resume();
  void lifecycle_changed(AppLifecycle state);
  void drain();
  void run_pass(std::shared_ptr<Pass> pass);
  void after_context(std::shared_ptr<Pass> pass);
  void fetch_next(std::shared_ptr<Pass> pass);
  void source_done(std::shared_ptr<Pass> pass, Result<PhoneBookJson> reply);
  void record_failure(std::shared_ptr<Pass> pass);
  void publish(const Pass& pass, bool failed);
  void read_context(ResultCallback<std::optional<PhoneBookJson>> done);
  // Yes when the generation and the context are still the pass's own; a
  // changed context asks for a forced pass.
  void still_current(std::shared_ptr<Pass> pass, std::function<void(bool)> done);

  NativeUiSnapshotRepository* snapshots_;
  uikit::UiChannel& channel_;
  Options options_;
  RemotePhoneBookCache cache_;
  RemotePhoneBookState state_;
  bool started_ = false;
  bool running_ = false;
  bool pending_ = false;
  bool force_ = false;
  int generation_ = 0;
  std::string last_key_;
  std::map<std::string, PhoneBookJson> memory_;
  QTimer timer_;
  QMetaObject::Connection subscription_;
  QMetaObject::Connection lifecycle_subscription_;
  std::vector<std::function<void()>> waiters_;
};

}  // namespace quillon::ui
