/*
 * Binds the shell's service callables to the services held by AppDependencies. Several entries
 * just pass the callback on, while canSupervise and hostedVoicemailUnread reshape the answer
 * first. The lambdas keep raw pointers into the container, so it must outlive every copy of the
 * returned set, and a new container needs a new set.
 */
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
  auto* wallboard = &dependencies.wallboard();
  // The plain bool is widened to an optional: a refusal arrives as an optional holding false, not
  // as an empty one, and a failed call is passed on as its error.
  s.canSupervise = [wallboard](ResultCallback<std::optional<bool>> done) {
    wallboard->canSupervise([done = std::move(done)](Result<bool> r) {
      if (!r.ok()) return done(r.error());
      done(std::optional<bool>(r.value()));
    });
  };
  auto* history = &dependencies.hostedCallHistory();
  s.hostedLastOutboundNumber = [history](auto done) { history->lastOutboundNumber(std::move(done)); };
  auto* hosted_messages = &dependencies.hostedMessages();
  s.hostedUnread = [hosted_messages](auto done) { hosted_messages->unreadCount(std::move(done)); };
  auto* voicemail = &dependencies.hostedVoicemail();
  // Fetches the inbox and passes on its unread count alone.
  s.hostedVoicemailUnread = [voicemail](ResultCallback<int64_t> done) {
    voicemail->inbox([done = std::move(done)](Result<VoicemailInbox> r) {
      if (!r.ok()) return done(r.error());
      done(r.value().unread);
    });
  };
  auto* messaging = &dependencies.messaging();
  s.byoAccounts = [messaging](auto done) { messaging->accounts(std::move(done)); };
  auto* usage = &dependencies.portalUsage();
  s.portalUsageFlush = [usage] { usage->flush(); };
  s.startBackground = [usage, messaging] {
    usage->start();
    messaging->start();
  };
  s.stopBackground = [usage, messaging] {
    usage->stop();
    messaging->stop();
  };
  return s;
}

}  // namespace quillon::ui
