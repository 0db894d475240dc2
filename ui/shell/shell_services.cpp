#include "ui/shell/shell_services.h"

#include "ui/app/app_dependencies.h"

namespace quillon::ui {

ShellServices ShellServices::standard(AppDependencies& dependencies) {
  ShellServices s;
  s.hostedSelf = [](auto done) { done(std::optional<TeamMember>()); };
  s.hostedDirectory = dependencies.directories().teamMembers;
  s.branding = [](auto done) { done(std::optional<AppBranding>()); };
  auto* api = &dependencies.hostedApi();
  // Without an active hosted profile (or its token) the client fails before
  // any request; that failure is ignored.
  s.heartbeat = [api](auto done) {
    api->post("/presence/heartbeat", nlohmann::json::object(), [done](JsonResult r) {
      if (!r.ok()) return done(r.error());
      done(Ok{});
    });
  };
  s.canSupervise = [](auto done) { done(std::optional<bool>(false)); };
  s.hostedLastOutboundNumber = [](auto done) { done(std::optional<std::string>()); };
  s.hostedUnread = [](auto done) { done(int64_t{0}); };
  s.hostedVoicemailUnread = [](auto done) { done(int64_t{0}); };
  s.byoAccounts = [](auto done) { done(std::vector<nlohmann::json>()); };
  auto* usage = &dependencies.portalUsage();
  s.portalUsageFlush = [usage] { usage->flush(); };
  s.startBackground = [usage] { usage->start(); };
  s.stopBackground = [usage] { usage->stop(); };
  return s;
}

}  // namespace quillon::ui
