#pragma once

// The hosted PBX's directory of team members, the user's own presence and
// the brand of the hosted portal (or, without a hosted profile, of the
// operator's provisioning portal). Its own HTTP client; the member token is
// asked for anew for every request and never kept.

#include <QObject>
#include <QSslConfiguration>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/platform/contacts_services.h"
#include "ui/platform/portal_http.h"
#include "ui/platform/shared_result.h"
#include "uikit/channel.h"

class QNetworkAccessManager;

namespace quillon::ui {

// The hosted profiles of the (cached) metadata snapshot.
using HostedProfilesSource = std::function<void(ResultCallback<std::vector<HostedProfileSummary>>)>;

class AppHostedDirectoryRepository : public QObject, public NativeHostedDirectoryRepository {
 public:
  struct Options {
    // Each hosted request; a stalled one would hold every waiter of the cache.
    std::chrono::milliseconds time_limit{30000};
    std::optional<QSslConfiguration> tls;  // trust for the hosted API; the system's when unset
    PortalEndpoint portal;
    std::chrono::milliseconds portal_open_limit{12000};
    std::chrono::milliseconds portal_answer_limit{12000};
  };

  AppHostedDirectoryRepository(HostedProfilesSource profiles, uikit::UiChannel& channel, Options options,
                               QObject* parent = nullptr);
  ~AppHostedDirectoryRepository() override;

  void directory(bool refresh, ResultCallback<std::vector<TeamMember>> done) override;
  void self(ResultCallback<std::optional<TeamMember>> done) override;
  void heartbeat(ResultCallback<Ok> done) override;
  void setAvailability(const std::string& status, ResultCallback<Ok> done) override;
  void branding(bool refresh, ResultCallback<std::optional<AppBranding>> done) override;

 private:
  using Members = SharedResult<std::vector<TeamMember>>;
  using Brand = SharedResult<std::optional<AppBranding>>;

  void active_profile(ResultCallback<std::optional<HostedProfileSummary>> done);
  void members(bool refresh, ResultCallback<std::vector<TeamMember>> done);
  void load_members(const HostedProfileSummary& profile, std::shared_ptr<Members> into);
  void load_branding(std::shared_ptr<Brand> into);
  void load_portal_branding(std::shared_ptr<Brand> into);
  // The token for the profile's member: a failed call as it came, an empty
  // reply as none.
  void member_token(const HostedProfileSummary& profile, ResultCallback<std::optional<std::string>> done);
  void hosted_exchange(const char* method, const std::string& url, const std::string& token,
                       std::optional<std::string> body, std::function<void(Result<PortalAnswer>)> done);

  HostedProfilesSource profiles_;
  uikit::UiChannel& channel_;
  Options options_;
  QNetworkAccessManager* network_;
  std::shared_ptr<Members> members_;
  std::shared_ptr<Brand> brand_;
};

// Whether the profile may be sent its member token: an extension id and an
// https API address with a host. Any other profile counts as one without an
// API address.
bool hosted_profile_usable(const HostedProfileSummary& profile);

// The members of a directory reply, sorted by lower-cased name; fails on a
// body that is not a JSON object or a member of the wrong type.
Result<std::vector<TeamMember>> parseTeamDirectory(const std::string& body);
// The brand of a hosted "/branding" reply.
Result<AppBranding> parseHostedBranding(const std::string& body);

}  // namespace quillon::ui
