/*
 * Builds the app's services and wires them together, then hands them out as one object.
 * production() creates them in dependency order, because later ones take pointers or references to
 * earlier ones. Hosted profiles flow from a snapshot repository through small callbacks into the
 * API clients and directories, so these read them on demand and not at start-up.
 * clearLocalCaches() works on the same objects, waiting for several asynchronous removals before
 * it deletes files.
 */
#include "ui/app/app_dependencies.h"

#include <QPointer>

namespace quillon::ui {
namespace {

// The values are matched by position, so their order here must follow the fields of HostedProfile.
std::vector<HostedProfile> hosted_profiles(const std::vector<HostedProfileSummary>& summaries) {
  std::vector<HostedProfile> profiles;
  for (const auto& p : summaries) profiles.push_back({p.active, p.extension_id, p.api_url, p.extension, p.display_name});
  return profiles;
}

}  // namespace

// Sources that answer at once with empty lists, so a caller waiting for all three still gets its
// answers.
DirectorySources DirectorySources::neutral() {
  DirectorySources s;
  s.teamMembers = [](auto done) { done(std::vector<TeamMember>()); };
  s.serverContacts = [](auto done) { done(std::vector<HostedContact>()); };
  s.remotePhoneBook = [](auto done) { done(std::vector<HostedContact>()); };
  return s;
}

// Each call makes a new service on the shared channel and store, with the options production()
// saved. It differs from the main service in the flag, true here and false there.
std::unique_ptr<ProvisioningService> AppDependencies::makeAddAccountProvisioning() {
  return std::make_unique<ProvisioningService>(channel_, store_, true, provisioning_options_);
}

// The order of the steps matters: a get() or dereference of a member that has not been created yet
// would pass on a null pointer.
std::unique_ptr<AppDependencies> AppDependencies::production(uikit::UiChannel& channel, PreferenceStore& preferences,
                                                             const AppDependenciesOptions& options) {
  std::unique_ptr<AppDependencies> d(new AppDependencies(channel, preferences));
  d->folders_ = options.folders;
  HostedApiClient::Options hosted_api = options.hosted_api;
  // Works on a copy, so the fallback is seen only through hosted_api.tls. The messaging,
  // directory, voicemail audio and realtime options below read it from there; taking it from
  // options would lose the fallback.
  if (!hosted_api.tls) hosted_api.tls = test_ca_tls();
  d->snapshots_ = std::make_unique<NativeUiSnapshotRepository>(channel, d->device_names_, options.snapshots);
  auto* snapshots = d->snapshots_.get();
  d->hosted_api_ = std::make_unique<HostedApiClient>(
      [snapshots, guard = QPointer<NativeUiSnapshotRepository>(d->snapshots_.get())](ProfilesCallback done) {
        // QPointer turns null when the repository is destroyed, so a late request returns here
        // without touching it. In that case done is not called.
        if (!guard) return;
        snapshots->metadata_snapshot([done](const Outcome<UiSnapshot>& snapshot) {
          // Whatever went wrong while reading the snapshot is passed on as a format error; only
          // its message survives.
          if (!snapshot.ok()) return done(AppError::of(AppError::Kind::kFormat, snapshot.error().message));
          done(hosted_profiles(snapshot.value().hosted_profiles));
        });
      },
      channel, hosted_api);
  d->provisioning_options_ = options.provisioning;
  d->provisioning_ = std::make_unique<ProvisioningService>(channel, preferences, false, options.provisioning);
  d->portal_usage_ = std::make_unique<PortalUsageService>(channel, options.portal_usage);
  ByoMessagingService::Options messaging_options;
  messaging_options.tls = hosted_api.tls;
  messaging_options.lifecycle = options.lifecycle;
  d->messaging_ = std::make_unique<ByoMessagingService>(channel, messaging_options);
  // Recordings get a repository of their own. The invalidate callback given to recordings_ below
  // therefore acts on this one and leaves the shared snapshots_ alone.
  d->recording_snapshots_ = std::make_unique<NativeUiSnapshotRepository>(channel, d->device_names_, options.snapshots);
  auto* recording_snapshots = d->recording_snapshots_.get();
  // Used twice: recordings_ takes the summaries as they are, while recording_api_ converts them to
  // HostedProfile first. Both thus read from the same repository.
  auto read_profiles = [recording_snapshots, guard = QPointer<NativeUiSnapshotRepository>(recording_snapshots)](
                           std::function<void(Result<std::vector<HostedProfileSummary>>)> done) {
    if (!guard) return;
    recording_snapshots->metadata_snapshot([done](const Outcome<UiSnapshot>& snapshot) {
      if (!snapshot.ok()) return done(AppError::of(AppError::Kind::kFormat, snapshot.error().message));
      done(snapshot.value().hosted_profiles);
    });
  };
  d->recording_api_ = std::make_unique<HostedApiClient>(
      [read_profiles](ProfilesCallback done) {
        read_profiles([done](Result<std::vector<HostedProfileSummary>> profiles) {
          if (!profiles.ok()) return done(profiles.error());
          done(hosted_profiles(profiles.value()));
        });
      },
      channel, hosted_api);
  d->recordings_ = std::make_unique<HostedCallRecordingRepository>(
      *d->recording_api_,
      HostedRecordingProfiles{read_profiles, [recording_snapshots] { recording_snapshots->invalidate(); }}, channel);
  d->permissions_ = std::make_unique<NativePermissionService>(channel);

  const PortalSettings& portal_settings = options.provisioning.portal;
  // The directory and the phone book share this endpoint. Its TLS settings come from the
  // provisioning options, not from hosted_api.
  const PortalEndpoint portal{portal_settings.host, portal_settings.application_id, portal_settings.tls};
  AppHostedDirectoryRepository::Options directory_options;
  directory_options.tls = hosted_api.tls;
  directory_options.time_limit = hosted_api.time_limit;
  directory_options.portal = portal;
  d->hosted_directory_ = std::make_unique<AppHostedDirectoryRepository>(
      [snapshots, guard = QPointer<NativeUiSnapshotRepository>(snapshots)](
          ResultCallback<std::vector<HostedProfileSummary>> done) {
        if (!guard) return;
        snapshots->metadata_snapshot([done](const Outcome<UiSnapshot>& snapshot) {
          if (!snapshot.ok()) return done(AppError::of(AppError::Kind::kFormat, snapshot.error().message));
          done(snapshot.value().hosted_profiles);
        });
      },
      channel, directory_options);
  d->conferences_ = std::make_unique<HostedConferenceRepository>(*d->hosted_api_, *d->hosted_directory_);
  // The gateway gets plain pointers to the recordings and conferences, so both must exist by now.
  d->calls_ = std::make_unique<NativeCallGateway>(channel, NativeCallGatewayTimings{}, d->recordings_.get(),
                                                  d->conferences_.get());
  d->call_history_ = std::make_unique<HostedCallHistoryRepository>(*d->hosted_api_, d->hosted_directory_.get());
  d->voicemail_ = std::make_unique<HostedVoicemailRepository>(*d->hosted_api_);
  // One cache for the app: its downloads outlive the screen that starts them.
  VoicemailAudioCache::Options audio_options;
  audio_options.tls = hosted_api.tls;
  d->voicemail_audio_ = std::make_unique<VoicemailAudioCache>(d->folders_.application_cache, audio_options);
  d->server_contacts_ =
      std::make_unique<AppServerContactsRepository>(*d->hosted_api_, DesktopListPreferences(&preferences));
  auto* provisioning = d->provisioning_.get();
  d->contact_tabs_ = std::make_unique<AppContactTabRepository>(
      [provisioning, guard = QPointer<ProvisioningService>(provisioning)](const std::string& code,
                                                                          ResultCallback<AppContactTabRepository::Json> done) {
        if (!guard) return;
        provisioning->contactTabsPolicy(code, std::move(done));
      },
      snapshots, provisioning_operator_code(channel), preferences);
  AppRemotePhoneBookRepository::Options book_options;
  book_options.portal = portal;
  // This cache lies under the application support folder, unlike the voicemail audio, which uses
  // the cache folder.
  book_options.cache_folder = QString::fromStdString(options.folders.application_support) + "/remote-phonebook-cache";
  book_options.lifecycle = options.lifecycle;
  d->remote_phone_book_ = std::make_unique<AppRemotePhoneBookRepository>(snapshots, channel, book_options);

  d->wallboard_ = std::make_unique<HostedWallboardRepository>(*d->hosted_api_);
  // A supervisor's feed also joins the wallboard tables.
  HostedRealtimeService::Options realtime_options;
  realtime_options.websocket_port = test_realtime_port(options.realtime_port);
  realtime_options.tls = hosted_api.tls;
  realtime_options.timers = options.realtime_timers;
  d->realtime_ = std::make_unique<HostedRealtimeService>(*d->hosted_api_, &HostedWallboardRepository::supervisorGrant,
                                                         realtime_options);
  // The message repository below takes the cache and the outbox by reference, so they are created
  // first.
  d->conversation_cache_ = std::make_unique<HostedConversationCache>(options.folders.application_support);
  d->message_outbox_ = std::make_unique<HostedMessageOutbox>(options.folders.application_support);
  d->hosted_messages_ = std::make_unique<HostedMessageRepository>(
      *d->hosted_api_, d->hosted_directory_.get(), *d->message_outbox_, *d->conversation_cache_,
      DesktopListPreferences(&preferences));
  // Attachments go through a transfer object with TLS settings of its own. It is changed only when
  // there is something to set.
  if (hosted_api.tls) d->hosted_messages_->transfer().setTls(*hosted_api.tls);
  // Qt drops this connection when either object is destroyed, so it needs no clean-up.
  QObject::connect(d->realtime_.get(), &HostedRealtimeService::changes, d->hosted_messages_.get(),
                   &HostedMessageRepository::realtimeChange);
  d->messages_ = std::make_unique<NativeMessageRepository>(channel);

  auto* directory = d->hosted_directory_.get();
  auto* server_contacts = d->server_contacts_.get();
  auto* phone_book = d->remote_phone_book_.get();
  // The three callbacks keep plain pointers to members, so a copy of directories_ must not be
  // called after this object is gone.
  d->directories_.teamMembers = [directory](auto done) { directory->directory(false, std::move(done)); };
  d->directories_.serverContacts = [server_contacts](auto done) {
    server_contacts->load(false, [done](Result<HostedContacts> loaded) {
      if (!loaded.ok()) return done(loaded.error());
      done(loaded.value().contacts);
    });
  };
  // Answers at once with the contacts the phone book already holds; it does not start a load.
  d->directories_.remotePhoneBook = [phone_book](auto done) { done(phone_book->contacts()); };
  return d;
}

// Starts four removals and reports once, after the last has answered. The files are deleted only
// if all four succeeded.
void AppDependencies::clearLocalCaches(std::function<void(Status)> done) {
  // The phone book and the tab layouts first; the preference store removes
  // keys asynchronously: remove both, then the files.
  auto remaining = std::make_shared<int>(4);
  // The counter and this flag are shared because the callbacks can run after this function has
  // returned. The count must equal the number of removals started below: too low and done runs
  // early, too high and it never runs.
  auto failed = std::make_shared<bool>(false);
  auto folders = folders_;
  auto after = [remaining, failed, folders, done](bool ok) {
    if (!ok) *failed = true;
    // Counts 4 down to 0, so three answers return here and the fourth goes on. The counter is a
    // plain int, so the answers must all arrive on one thread.
    if (--*remaining > 0) return;
    // One failure is enough to keep the files, but removals that succeeded are not undone.
    if (*failed) return done(AppError::of(AppError::Kind::kOther, "The app preferences could not be cleared."));
    // The file clean-up also expects a removal callback. The preference keys are already gone by
    // now, so this one does nothing and reports success.
    done(clearResetLocalCaches(folders, [](const std::string&) -> Status { return Ok{}; }));
  };
  // The first two removals answer with a Result and are reduced to a bool here; the store's
  // remove() takes the same callback directly.
  remote_phone_book_->clear([after](Result<Ok> cleared) { after(cleared.ok()); });
  contact_tabs_->clear([after](Result<Ok> cleared) { after(cleared.ok()); });
  store_.remove(kFavoritesPreferenceKey, after);
  store_.remove(kPendingProviderSetupKey, after);
}

}  // namespace quillon::ui
