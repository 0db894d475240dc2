#pragma once

// Every repository and service of one window, built once; an app reset
// builds a new container.

#include <functional>
#include <memory>

#include "ui/calls/hosted_call_recording_repository.h"
#include "ui/calls/hosted_conference_repository.h"
#include "ui/calls/native_call_gateway.h"
#include "ui/messaging/byo/byo_messaging_service.h"
#include "ui/messaging/hosted/hosted_message_repository.h"
#include "ui/messaging/hosted/hosted_message_stores.h"
#include "ui/messaging/hosted/hosted_realtime_service.h"
#include "ui/messaging/hosted/native_message_repository.h"
#include "ui/platform/app_error.h"
#include "ui/platform/clear_reset_local_caches.h"
#include "ui/platform/contact_tab_repository.h"
#include "ui/platform/device_contact_names.h"
#include "ui/platform/hosted_api_client.h"
#include "ui/platform/hosted_call_history_repository.h"
#include "ui/platform/hosted_directory_repository.h"
#include "ui/platform/hosted_server_contacts_repository.h"
#include "ui/platform/hosted_voicemail_repository.h"
#include "ui/platform/hosted_wallboard_repository.h"
#include "ui/platform/native_permission_service.h"
#include "ui/platform/preference_store.h"
#include "ui/platform/remote_phone_book_repository.h"
#include "ui/platform/snapshot_repository.h"
#include "ui/platform/voicemail_audio_cache.h"
#include "ui/settings/portal_usage_service.h"
#include "ui/settings/provisioning_service.h"
#include "uikit/channel.h"

namespace quillon::ui {

// The hosted and phone-book sources that the caller lookup and the shell
// read; the neutral set answers empty lists.
struct DirectorySources {
  template <class T>
  using Source = std::function<void(std::function<void(Result<std::vector<T>>)>)>;
  Source<TeamMember> teamMembers;         // the team directory, without the user
  Source<HostedContact> serverContacts;   // the portal's shared contacts
  Source<HostedContact> remotePhoneBook;  // name and numbers of each entry
  static DirectorySources neutral();
};

struct AppDependenciesOptions {
  SnapshotRepositoryOptions snapshots;
  HostedApiClient::Options hosted_api;
  ProvisioningService::Options provisioning;
  PortalUsageService::Options portal_usage;
  LocalCacheFolders folders = default_local_cache_folders();
  // Whether the window is in the foreground (the phone book syncs only
  // then); none counts as always.
  AppLifecycleSource* lifecycle = nullptr;
  // The realtime feed's port on the API host (its default https port).
  int realtime_port = 443;
  std::shared_ptr<RealtimeTimers> realtime_timers;  // Qt timers when unset
};

class AppDependencies {
 public:
  static std::unique_ptr<AppDependencies> production(uikit::UiChannel& channel, PreferenceStore& preferences,
                                                     const AppDependenciesOptions& options = {});

  // One object serves the six snapshot roles.
  NativeUiSnapshotRepository& snapshots() { return *snapshots_; }
  NativeUiSnapshotRepository& contacts() { return *snapshots_; }
  NativeUiSnapshotRepository& groups() { return *snapshots_; }
  NativeUiSnapshotRepository& accounts() { return *snapshots_; }
  NativeUiSnapshotRepository& preferences() { return *snapshots_; }
  NativeUiSnapshotRepository& recents() { return *snapshots_; }
  HostedApiClient& hostedApi() { return *hosted_api_; }
  HostedRealtimeService& realtime() { return *realtime_; }
  HostedMessageRepository& hostedMessages() { return *hosted_messages_; }
  HostedConversationCache& conversationCache() { return *conversation_cache_; }
  HostedMessageOutbox& messageOutbox() { return *message_outbox_; }
  NativeMessageRepository& messages() { return *messages_; }
  NativeHostedDirectoryRepository& hostedDirectory() { return *hosted_directory_; }
  HostedCallHistoryRepository& hostedCallHistory() { return *call_history_; }
  HostedVoicemailRepository& hostedVoicemail() { return *voicemail_; }
  VoicemailAudioCache& voicemailAudio() { return *voicemail_audio_; }
  AppServerContactsRepository& serverContacts() { return *server_contacts_; }
  AppContactTabRepository& contactTabs() { return *contact_tabs_; }
  AppRemotePhoneBookRepository& remotePhoneBook() { return *remote_phone_book_; }
  // Bring-your-own messaging, refreshed after each sign-in.
  ByoMessagingService& messaging() { return *messaging_; }
  ProvisioningService& provisioning() { return *provisioning_; }
  // A provisioning service of its own for adding accounts to a set-up app.
  std::unique_ptr<ProvisioningService> makeAddAccountProvisioning();
  PortalUsageService& portalUsage() { return *portal_usage_; }
  NativeCallGateway& calls() { return *calls_; }
  // The roster gateway of calls(): hosted conference control.
  HostedConferenceRepository& hostedConferences() { return *conferences_; }
  NativePermissionService& permissions() { return *permissions_; }
  DirectorySources& directories() { return directories_; }
  DeviceContactNames& deviceNames() { return device_names_; }
  PreferenceStore& preferenceStore() { return store_; }
  // The supervisor interface: the wallboard's data and the shell's grant.
  HostedWallboardRepository& wallboard() { return *wallboard_; }
  // Clears the phone book, its disk cache and the portal tabs' layouts, then
  // the UI's files.
  void clearLocalCaches(std::function<void(Status)> done);

 private:
  AppDependencies(uikit::UiChannel& channel, PreferenceStore& preferences) : channel_(channel), store_(preferences) {}

  uikit::UiChannel& channel_;
  PreferenceStore& store_;
  LocalCacheFolders folders_;
  ProvisioningService::Options provisioning_options_;
  DeviceContactNames device_names_;
  std::unique_ptr<NativeUiSnapshotRepository> snapshots_;
  std::unique_ptr<HostedApiClient> hosted_api_;
  std::unique_ptr<HostedRealtimeService> realtime_;
  std::unique_ptr<HostedConversationCache> conversation_cache_;
  std::unique_ptr<HostedMessageOutbox> message_outbox_;
  std::unique_ptr<HostedMessageRepository> hosted_messages_;
  std::unique_ptr<NativeMessageRepository> messages_;
  std::unique_ptr<ByoMessagingService> messaging_;
  std::unique_ptr<ProvisioningService> provisioning_;
  std::unique_ptr<PortalUsageService> portal_usage_;
  // Hosted recording reads the profiles fresh, so it keeps its own snapshots.
  std::unique_ptr<NativeUiSnapshotRepository> recording_snapshots_;
  std::unique_ptr<HostedApiClient> recording_api_;
  std::unique_ptr<HostedCallRecordingRepository> recordings_;
  std::unique_ptr<HostedConferenceRepository> conferences_;
  std::unique_ptr<NativeCallGateway> calls_;
  std::unique_ptr<NativePermissionService> permissions_;
  std::unique_ptr<AppHostedDirectoryRepository> hosted_directory_;
  std::unique_ptr<HostedCallHistoryRepository> call_history_;
  std::unique_ptr<HostedVoicemailRepository> voicemail_;
  std::unique_ptr<VoicemailAudioCache> voicemail_audio_;
  std::unique_ptr<AppServerContactsRepository> server_contacts_;
  std::unique_ptr<AppContactTabRepository> contact_tabs_;
  std::unique_ptr<AppRemotePhoneBookRepository> remote_phone_book_;
  DirectorySources directories_ = DirectorySources::neutral();
  std::unique_ptr<HostedWallboardRepository> wallboard_;
};

}  // namespace quillon::ui
