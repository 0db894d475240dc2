#pragma once

// Bring-your-own messaging: enrolment with the messaging API, the periodic
// synchronisation of each account's inbox and outbox, and the routing of the
// SMS and MMS commands of such accounts to their web messaging service. The
// native runtime keeps every state; this side only carries it over HTTPS.

#include <QObject>
#include <QPointer>
#include <QSslConfiguration>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/platform/app_error.h"
#include "ui/platform/app_lifecycle.h"
#include "uikit/channel.h"

class QNetworkAccessManager;
class QTimer;

namespace quillon::ui {

// Must stay equal to the native runtime's copy, which accepts an enrolment
// result only for this base.
inline constexpr char kDefaultMessagingApiBase[] = "https://byo-messaging.quillon.invalid/api/v1/byo-messaging";

inline constexpr char kByoErrorCode[] = "byo_messaging";
inline constexpr char kByoConnectFailed[] =
    "Unable to connect to messaging. Your queued messages will retry when connected.";
inline constexpr char kByoRequestFailed[] = "Unable to complete the messaging request.";
inline constexpr char kByoUnsupportedOperation[] = "Unsupported web messaging operation.";
inline constexpr char kByoBadWebAddress[] = "Invalid web messaging service address.";
inline constexpr char kByoBadApiAddress[] = "Invalid BYO messaging service address.";
inline constexpr char kByoBadToken[] = "Enter the API token supplied by your messaging service.";
inline constexpr char kByoBadBasic[] = "Enter the messaging service username and password.";
inline constexpr char kByoResponseTooLarge[] = "Messaging response is too large.";
inline constexpr char kByoEnrollmentPending[] =
    "SMS setup is not complete yet. Keep the account registered and try again shortly. If it continues, check the "
    "number assignment in Brevant.";
inline constexpr char kByoNoMms[] = "This messaging service has not enabled MMS.";
inline constexpr char kByoIncomplete[] = "Messaging setup is incomplete. Request updated account provisioning.";
inline constexpr char kByoBadAttachment[] = "Invalid MMS attachment.";
inline constexpr char kByoForeignAttachment[] = "The attachment belongs to a different messaging account.";
inline constexpr char kByoBadText[] = "Enter a message of up to 1600 characters or choose an attachment.";
inline constexpr char kByoAccountChanged[] = "The messaging account changed. Reopen the conversation.";
inline constexpr char kByoBadRecipient[] = "Enter a full international number including + and country code.";
inline constexpr char kByoBadCursor[] = "Invalid inbox cursor.";
inline constexpr char kByoBadSubmission[] = "Invalid MMS submission response.";
inline constexpr char kByoRejected[] = "The messaging provider rejected this message.";
inline constexpr char kByoInvalidProviderMessage[] = "Invalid provider message";

// The authorization header of a web service configuration; a format error
// with the rule's sentence when its token or credentials are unusable.
Result<std::string> webMessagingAuthorization(const nlohmann::json& configuration);

class ByoMessagingService : public QObject {
 public:
  using Json = nlohmann::json;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using JsonDone = std::function<void(Result<Json>)>;

  struct Options {
    std::chrono::milliseconds open_limit{15000};   // connection and request sent
    std::chrono::milliseconds head_limit{20000};   // until the response headers
    std::chrono::milliseconds chunk_limit{20000};  // between two body chunks
    std::chrono::milliseconds refresh_interval{5000};
    std::optional<QSslConfiguration> tls;  // the system trust when unset
    Clock now;                             // steady_clock when unset
    // Tests replace the default messaging API base only through this.
    std::string api_base = kDefaultMessagingApiBase;
    AppLifecycleSource* lifecycle = nullptr;  // none: always in the foreground
  };

  ByoMessagingService(uikit::UiChannel& channel, Options options, QObject* parent = nullptr);
  explicit ByoMessagingService(uikit::UiChannel& channel) : ByoMessagingService(channel, Options{}) {}
  ~ByoMessagingService() override;

  // Makes this service the router of every `sipSimple` command of the app;
  // start does it too.
  void installInterceptor();

  void start();
  void stop();
  bool running() const { return refresh_timer_ != nullptr; }
  // Never fails; done runs when every part has finished.
  void refresh(bool synchronizeMessages = true, std::function<void()> done = {});
  void accounts(std::function<void(Result<std::vector<Json>>)> done);
  void enrollAccounts(std::function<void()> done = {});
  void sync(const Json& account, bool synchronizeMessages, std::function<void(Status)> done);
  void sync(const Json& account, std::function<void(Status)> done) { sync(account, true, std::move(done)); }
  // A reply in place of the native one, or none for the native runtime.
  void intercept(const Json& command, std::function<void(Result<std::optional<Json>>)> done);
  void webMmsEnabled(const Json& configuration, std::function<void(bool)> done);
  void request(const Json& configuration, const std::string& method, const std::string& path,
               std::optional<nlohmann::ordered_json> body, JsonDone done);

  static Result<std::string> endpoint(const Json& configuration, const std::string& path);
  static Result<std::string> recipient(const std::string& text);
  static std::string newId();
  static bool usable(const Json& account);
  // The service that routes the app's `sipSimple` commands, if any.
  static ByoMessagingService* installed();
  // The trust its requests use; the system's when unset.
  const std::optional<QSslConfiguration>& tls() const { return options_.tls; }

 private:
  struct Capability {
    std::chrono::steady_clock::time_point checked;
    bool enabled = false;
  };

  std::chrono::steady_clock::time_point now() const;
  void platformCommand(const Json& command, JsonDone done);
  void enrollOne(Json account, std::function<void()> done);
  void lifecycleChanged(AppLifecycle state);
  bool cachedMmsEnabled(const Json& configuration) const;

  // One pass of sync, with its steps in order.
  struct Pass;
  void passInbox(std::shared_ptr<Pass> pass, std::string cursor, int page);
  void passAfterInbox(std::shared_ptr<Pass> pass);
  void passOutbox(std::shared_ptr<Pass> pass, std::vector<Json> entries, size_t index);
  void passPending(std::shared_ptr<Pass> pass);
  void interceptWithTransport(const Json& command, const Json& transport,
                              std::function<void(Result<std::optional<Json>>)> done);
  void queueSend(const Json& command, const Json& configuration, int64_t profileId, bool web,
                 std::function<void(Result<std::optional<Json>>)> done);

  uikit::UiChannel& channel_;
  Options options_;
  QNetworkAccessManager* client_;
  QTimer* refresh_timer_ = nullptr;
  QMetaObject::Connection lifecycle_connection_;
  std::set<int64_t> syncing_profiles_;
  std::map<std::string, Capability> capabilities_;
  std::map<std::string, std::vector<std::function<void(bool)>>> capability_requests_;
  std::set<int64_t> enrolling_profiles_;
  std::map<int64_t, std::chrono::steady_clock::time_point> enrollment_attempts_;
};

}  // namespace quillon::ui
