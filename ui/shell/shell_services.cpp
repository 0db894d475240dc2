#include "ui/shell/shell_services.h"

#include "ui/app/app_dependencies.h"

namespace quillon::ui {

ShellServices ShellServices::standard(AppDependencies& dependencies) {
  ShellServices s;
  auto* directory = &dependencies.hostedDirectory();
  s.hostedSelf = [directory](auto done) { directory->self(std::move(done)); };
  s.hostedDirectory = dependencies.directories().teamMembers;
  s.branding = [directory](auto done) { directory->branding(false, std::move(done)); };
  // Without an active hosted profile (or its token) nothing is sent.
  s.heartbeat = [directory](auto done) { directory->heartbeat(std::move(done)); };
  s.canSupervise = [](auto done) { done(std::optional<bool>(false)); };
  auto* history = &dependencies.hostedCallHistory();
  s.hostedLastOutboundNumber = [history](auto done) { history->lastOutboundNumber(std::move(done)); };
  s.hostedUnread = [](auto done) { done(int64_t{0}); };
  auto* voicemail = &dependencies.hostedVoicemail();
  s.hostedVoicemailUnread = [voicemail](ResultCallback<int64_t> done) {
    voicemail->inbox([done = std::move(done)](Result<VoicemailInbox> r) {
      if (!r.ok()) return done(r.error());
      done(r.value().unread);
    });
  };
  s.byoAccounts = [](auto done) { done(std::vector<nlohmann::json>()); };
  auto* usage = &dependencies.portalUsage();
  s.portalUsageFlush = [usage] { usage->flush(); };
  s.startBackground = [usage] { usage->start(); };
  s.stopBackground = [usage] { usage->stop(); };
  return s;
}

}  // namespace quillon::ui
