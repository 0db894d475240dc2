#pragma once

// The contacts that the hosted PBX keeps for the signed-in member, with the
// user's own favourite marks of this computer laid over the portal's flags.

#include <QObject>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/platform/contacts_services.h"
#include "ui/platform/desktop_list_preferences.h"
#include "ui/platform/hosted_api_client.h"
#include "ui/platform/shared_result.h"

namespace quillon::ui {

// The contacts, groups and cloud tab name of a "/contacts" reply; a value of
// the wrong type in a contact fails.
Result<HostedContacts> parseHostedContacts(const nlohmann::json& reply);

// The key of per-account hosted stores: the profile's API address, "|" and
// its extension id, "null" for each without a profile.
std::string hosted_scope(const std::optional<HostedProfile>& profile);

class AppServerContactsRepository : public QObject, public HostedServerContactsRepository {
 public:
  AppServerContactsRepository(HostedApiClient& api, DesktopListPreferences marks, QObject* parent = nullptr);

  void load(bool refresh, ResultCallback<HostedContacts> done) override;
  void setFavorite(const std::string& contact_id, bool favorite, ResultCallback<Ok> done) override;

 private:
  using Load = SharedResult<HostedContacts>;
  void run(std::shared_ptr<Load> into);
  void apply_marks(const std::string& scope, HostedContacts contacts, std::shared_ptr<Load> into);

  HostedApiClient& api_;
  DesktopListPreferences marks_;
  std::shared_ptr<Load> load_;
};

}  // namespace quillon::ui
