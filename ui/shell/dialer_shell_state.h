#pragma once

// The dialer shell's state: tabs and header identity, the calls the native
// program makes into the UI, the call poll and the call screens, the
// transfer and forward pick, the outcome prompt, dial links, the voicemail
// button and notification targets.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ui/app/app_dependencies.h"
#include "ui/app/page_stack.h"
#include "ui/calls/call_session.h"
#include "ui/calls/dial_link.h"
#include "ui/calls/hosted_call_outcomes.h"
#include "ui/controls/snack_bar_messenger.h"
#include "ui/dialer/dialer_screen_state.h"
#include "ui/headset/desktop_headset_control.h"
#include "ui/outlook/outlook_presence.h"
#include "ui/platform/app_lifecycle.h"
#include "ui/recents/recents_screen_state.h"
#include "ui/settings/pages/accounts_screen_state.h"
#include "ui/settings/pages/sip_account_details_state.h"
#include "ui/shell/attention_controller.h"
#include "ui/shell/bars/registration_badge.h"
#include "ui/shell/page_state.h"
#include "ui/shell/shell_services.h"
#include "ui/xmpp/xmpp_pages.h"
#include "ui/xmpp/xmpp_service.h"
#include "ui/xmpp/buddies/byo_buddy_data.h"

namespace quillon::ui {

class ActiveCallScreenState;
class AttachmentSaveDialog;
class CallOutcomeDialogState;
class ConversationScreenState;
class IncomingCallScreenState;
class MessageFileDialog;

class WindowsUpdater;

struct ShellTimings {
  std::chrono::milliseconds dial_link{500};
  std::chrono::milliseconds call_poll{250};
  std::chrono::milliseconds heartbeat{25000};
  std::chrono::milliseconds dial_retry{500};
  std::chrono::milliseconds outcome_refresh{1000};
  int voicemail_snack_ms = 4000;
  AttentionController::Options attention;
  HeadsetControlOptions headset;
  OutlookPublisherOptions outlook;
  // The settings pages' registration and XMPP polls.
  std::chrono::milliseconds settings_poll{1000};
  // The XMPP chat page's poll.
  std::chrono::milliseconds xmpp_chat_poll{2000};
  std::chrono::milliseconds hosted_chat_poll{15000};
  std::chrono::milliseconds xmpp_room_details_poll{3000};
};

struct ShellInputs {
  AppDependencies* dependencies = nullptr;
  uikit::UiChannel* channel = nullptr;
  // The headset and Outlook channels; without them there is no headset
  // control or presence publishing.
  uikit::UiChannel* headset = nullptr;
  uikit::UiChannel* outlook = nullptr;
  PageStack* app_pages = nullptr;
  AppLifecycleSource* lifecycle = nullptr;
  SnackBarMessenger* messenger = nullptr;
  std::optional<CallSession> initial_call;
  std::optional<IncomingCallPresentation> initial_incoming;
  std::optional<ShellServices> services;  // the standard set when unset
  ShellTimings timings;
};

class DialerShellState : public QObject {
  Q_OBJECT
  Q_PROPERTY(int selectedTab READ selected_tab NOTIFY changed)
  Q_PROPERTY(QString listScreen READ list_screen NOTIFY changed)
  Q_PROPERTY(bool teamEnabled READ team_enabled NOTIFY changed)
  Q_PROPERTY(bool messagingEnabled READ messaging_enabled NOTIFY changed)
  Q_PROPERTY(bool hasHostedProfile READ has_hosted_profile NOTIFY changed)
  Q_PROPERTY(QString headerTitle READ header_title NOTIFY changed)
  Q_PROPERTY(QVariantMap headerAccount READ header_account NOTIFY changed)
  Q_PROPERTY(QVariantMap headerMember READ header_member NOTIFY changed)
  Q_PROPERTY(bool showPresence READ show_presence NOTIFY changed)
  Q_PROPERTY(bool wallboardAccess READ wallboard_access NOTIFY changed)
  Q_PROPERTY(QString themeLogoUrl READ theme_logo_url NOTIFY changed)
  Q_PROPERTY(QString customTabTitle READ custom_tab_title NOTIFY changed)
  Q_PROPERTY(QString callBar READ call_bar NOTIFY changed)
  Q_PROPERTY(bool destinationForward READ destination_forward NOTIFY changed)
  Q_PROPERTY(bool dialerVideoEnabled READ dialer_video_enabled NOTIFY changed)
  Q_PROPERTY(quillon::ui::AttentionController* attention READ attention_object CONSTANT)
  Q_PROPERTY(QObject* detailPages READ detail_pages CONSTANT)

 public:
  explicit DialerShellState(ShellInputs inputs, QObject* parent = nullptr);
  ~DialerShellState() override;

  // Creation steps that need the page: after construction.
  void initState();
  Q_INVOKABLE void dispose();
  // New inputs from the start-up page.
  void updateInputs(AppDependencies& dependencies, int portal_revision);
  // The page's route became current again (a page above it closed).
  Q_INVOKABLE void surroundingsChanged();
  Q_INVOKABLE void setPortalRevision(int revision) {
    if (deps_) updateInputs(*deps_, revision);
  }
  // The header's registration badge state and voicemail button look, for the view.
  Q_INVOKABLE quillon::ui::RegistrationBadgeState* makeBadgeState();
  Q_INVOKABLE QVariantMap voicemailLook(int count, bool waiting) const;

  int selected_tab() const { return selected_tab_; }
  QString list_screen() const;
  bool team_enabled() const { return team_enabled_; }
  bool messaging_enabled() const { return messaging_enabled_; }
  bool has_hosted_profile() const { return has_hosted_profile_; }
  QString header_title() const { return QString::fromStdString(header_title_); }
  QVariantMap header_account() const;
  QVariantMap header_member() const;
  bool show_presence() const { return !has_hosted_profile_ && !header_member_; }
  bool wallboard_access() const { return wallboard_access_; }
  QString theme_logo_url() const;
  QString custom_tab_title() const;
  // "destination", "backToCall" or "".
  QString call_bar() const;
  bool destination_forward() const;
  bool dialer_video_enabled() const { return dialer_video_enabled_; }
  AttentionController* attention_object() { return attention_.get(); }
  QObject* detail_pages() { return &detail_pages_; }

  AttentionController& attention() { return *attention_; }
  HostedCallOutcomes& call_outcomes() { return *call_outcomes_; }
  ObservableCall& destination_call() { return destination_call_; }
  DialLinkSlot& dial_link_input() { return dial_link_input_; }
  PageStack& detail() { return detail_pages_; }
  // The pages whose states the shell makes as their routes are pushed.
  PageStates& page_states() { return page_states_; }
  const std::optional<CallSession>& current_call() const { return current_call_; }
  const std::optional<std::string>& presented_call_id() const { return presented_call_id_; }
  bool presenting_call() const { return presenting_call_; }
  const std::optional<TeamMember>& member() const { return header_member_; }
  const std::optional<SessionProfile>& header_profile() const { return header_profile_; }
  bool outcome_prompt_open() const { return outcome_page_ != 0; }
  const CallOutcomeDraftPtr& outcome_draft() const { return outcome_draft_; }
  bool mounted() const { return !disposed_; }
  DesktopHeadsetControl* headset_control() { return headset_control_.get(); }
  OutlookPresencePublisher* presence_publisher() { return presence_publisher_.get(); }

  // Tabs and header.
  Q_INVOKABLE void selectTab(int id);
  void loadHeaderIdentity(std::function<void()> done = {});
  void refreshDialerVideoEnabled();
  void sendHeartbeat();
  Q_INVOKABLE void openWallboardWindow();
  Q_INVOKABLE void openRegistrationOrStatus();
  void acknowledgeMissed(int64_t row_id);
  void lastOutboundNumber(std::function<void(Result<std::optional<std::string>>)> done);
  // Opens a page for the shell; done gets its result.
  int pushShellRoute(const QString& route, const QVariantMap& properties, bool animated,
                     std::function<void(QVariant)> done);
  // Opens a page from outside the detail pane: it takes the pane's place.
  int pushFromListPane(const QString& route, const QVariantMap& properties, bool animated,
                       std::function<void(QVariant)> done = {});

  // Native calls and call presentation.
  void handleNativeMethod(const uikit::MethodCall& call, std::function<void(Status)> answer);
  void pollCallState();
  static bool callChanged(const std::optional<CallSession>& old_call, const CallSession& new_call);
  static CallSession shellCopy(const CallSession& polled, const std::optional<CallSession>& current);
  void presentCall(const CallSession& call, bool animated, std::function<void(Status)> done = {});
  void presentIncomingCall(const CallSession& call, std::function<void(Status)> done = {});
  void showAcceptedCall(const IncomingCallPresentation& presentation);
  void showIncomingCallNotification(const uikit::Value& arguments);
  void beginCallDestinationSelection(const CallSession& call);
  void completeCallDestination(const std::string& target, std::function<void(Status)> done);
  void syncOutcomePrompt();
  Q_INVOKABLE void cancelDestination() { destination_call_.set(std::nullopt); }
  Q_INVOKABLE void backToCall();
  // The wrap-up dialog's state for the draft shown; its Done completes it.
  // Made as the dialog is pushed.
  CallOutcomeDialogState* makeCallOutcomeState();

  // Dial links, voicemail and notification targets.
  void checkDialLink();
  void openOutlookMessage(const DialLinkRequest& request, std::function<void(Status)> done);
  Q_INVOKABLE void openVoicemail();
  void checkAttentionNotification(std::function<void(Status)> done = {});
  void checkXmppInvitations();
  Q_INVOKABLE void voicemailAnswered(bool call);
  bool checking_dial_link() const { return checking_dial_link_; }
  const std::optional<std::string>& pending_invitation_link() const { return pending_invitation_link_; }
  bool checking_invitations() const { return checking_invitations_; }

  // A state for a Phone tab view, owned by the view.
  Q_INVOKABLE quillon::ui::DialerScreenState* makeDialerState();
  // The Recents tab's state, or the compact panel's beside the dial pad.
  Q_INVOKABLE quillon::ui::RecentsScreenState* makeRecentsState(bool compact);
  // The voice messages page's state, on the app's voicemail box and cache;
  // the shell's until the page closes.
  QObject* makeVoiceMessagesState();
  // The accounts page's state and a SIP account page's (from the page's
  // account map), made as their routes are pushed.
  Q_INVOKABLE QObject* makeAccountsState();
  Q_INVOKABLE QObject* makeSipAccountDetailsState(const QVariantMap& account);
  // A call page's state, started, from the page's call map; made as its
  // route is pushed (addCallPageStates).
  // The incoming call page's state for the ringing call it was pushed with.
  IncomingCallScreenState* makeIncomingCallState(const QVariantMap& call);
  // The active call screen's state for the call the page was pushed with.
  ActiveCallScreenState* makeActiveCallState(const QVariantMap& call);
  // The SIP conversation page's state from its args (uri, sms, profileId,
  // displayName or name, accountLabel), and a SIP snapshot feed for a badge.
  Q_INVOKABLE QObject* makeSipMessageState(const QVariantMap& args);
  Q_INVOKABLE QObject* makeSipPresenceFeed();
  // An XMPP account page (account: its row, or null for a new one), and an
  // XMPP chat page from its args (profileId, jid, group). Pushed, the pages
  // are made with them, and their routes own them.
  Q_INVOKABLE QObject* makeXmppAccountState(const QVariant& account, const QString& defaultDomain);
  Q_INVOKABLE QObject* makeXmppChatState(const QVariantMap& args);
  // The recipient picker of a new conversation: kind "SMS" or "IM".
  Q_INVOKABLE QObject* makeMessageRecipientState(const QString& kind);
  // Hosted team chat: the Messages and Team tabs' states and the pages they open.
  Q_INVOKABLE QObject* makeMessagesState();
  Q_INVOKABLE QObject* makeTeamState();
  void openHostedConversation(const Conversation& conversation, const std::string& peer,
                              std::function<void()> closed);
  void openGroupInfo(const std::string& conversation_id, std::function<void(QVariant)> closed);
  void openMessageDetail(const MessageSummary& summary);
  // The Settings tab's menu state, owned by the view, and the permissions
  // page's, made as its route is pushed.
  Q_INVOKABLE QObject* makeSettingsState();
  Q_INVOKABLE QObject* makePermissionsPageState();
  // The contact import page, opened in the detail pane; closed gets true
  // when contacts may have been saved. Its state is made with its route.
  // The Contacts tab's state, owned by the view.
  Q_INVOKABLE QObject* makeContactsState();
  int openContactImport(std::function<void(bool)> closed = {});
  Q_INVOKABLE void openContactImportPage() { openContactImport(); }
  QObject* makeContactImportState();
  Q_INVOKABLE QObject* makeAboutState(const QString& logoUrl);
  // scope: the application's reset scope ("appResetScope"); none fails the reset.
  Q_INVOKABLE QObject* makeResetDialogState(QObject* scope);
  Q_INVOKABLE QObject* makeSipLogState();
  Q_INVOKABLE QObject* makeWindowsUpdateState();
  // scope as for the reset: it holds the theme and language controllers.
  Q_INVOKABLE QObject* makePreferencesState(QObject* scope);
  Q_INVOKABLE QObject* makeAlertsAndSoundsState();
  Q_INVOKABLE QObject* makeQosSettingsState();
  Q_INVOKABLE QObject* makeDesktopDevicesState();
  Q_INVOKABLE QObject* makeAdvancedSipState(qint64 accountId);
  Q_INVOKABLE QObject* makeUpdateNoticeState();
  // The call handling page (account 0: do not disturb; else the account's
  // auto answer) and its rule editor (rule: the rule's JSON text, or empty).
  Q_INVOKABLE QObject* makeCallHandlingState(qint64 accountId, bool autoAnswer);
  Q_INVOKABLE QObject* makeDndRuleState(const QString& rule);
  // The help list, one help page, and the Outlook integration page.
  Q_INVOKABLE QObject* makeHelpState();
  Q_INVOKABLE QObject* makeHelpWebState(const QString& title, const QString& uri);
  Q_INVOKABLE QObject* makeOutlookIntegrationState();
  // The header's own-presence control; it loads when created.
  Q_INVOKABLE QObject* makeXmppPresenceState();
  Q_INVOKABLE QObject* makeXmppRoomsState(qint64 profileId);
  // "New Room", the room form (room: the room's row as JSON text, empty to
  // create; pageId: the form's page, which a created room's chat replaces,
  // or 0 for the page the form is pushed with) and a room's details. Pushed,
  // the pages are made with them, and their routes own them.
  Q_INVOKABLE QObject* makeXmppRoomActionState();
  Q_INVOKABLE QObject* makeXmppRoomFormState(qint64 profileId, const QString& room, int pageId);
  Q_INVOKABLE QObject* makeXmppRoomDetailsState(qint64 profileId, const QString& jid);
  // Pushes "New Room" ("/xmpp-new-room"); closed runs when it is popped.
  int openXmppNewRoom(std::function<void()> closed = {});
  Q_INVOKABLE void openXmppNewRoomPage() { openXmppNewRoom(); }
  // The review of an invitation row from a list (an XmppInvitationTile);
  // null when the row is no invitation. It ends with its `finished` signal.
  Q_INVOKABLE QObject* reviewXmppInvitationRow(const QVariantMap& row);
  // Shows the invitation dialog for the invitation the shell just presented.
  void reviewXmppInvitation(const QString& id);
  // The Messages tab's list without a hosted profile, and the Contacts tab's
  // buddy list (given the tab's state); owned by their views.
  Q_INVOKABLE QObject* makeByoMessagesState();
  Q_INVOKABLE QObject* makeByoBuddiesListState(QObject* contacts);
  // The buddy editor over the app (or in the detail pane); done gets true
  // after a save or delete.
  void openBuddyEditor(std::optional<QByteArray> image, const ByoBuddyData& data,
                       const std::optional<nlohmann::json>& buddy, bool over_app, std::function<void(bool)> done);

  static QVariantMap callToMap(const CallSession& call);
  // The route of the active call page for a call; its state is made as it is pushed.
  static QVariantMap activeCallPage(const CallSession& call);
  // The record of a call the shell has just dialled.
  static CallSession dialledCall(const std::string& call_id, const std::string& destination,
                                 const std::string& display_name = {});

 signals:
  void changed();
  // The realtime feed's changed table names.
  void realtimeChange(const QString& table);
  // The voicemail dialog: counts to show; the view answers voicemailAnswered.
  void voicemailDialogRequested(int newCount, int oldCount);
  // For tests: a call error was shown (English title and text).
  void callErrorShown(const QString& title, const QString& text);
  // An XMPP invitation to review (its dialog belongs to the XMPP UI).
  void invitationReviewRequested(const QString& id);
  // The view shows the dialog of this review (an XmppInvitationReviewState).
  void xmppInvitationDialogRequested(QObject* review);

 private:
  // A conversation's file picker and save dialog, or none without an engine.
  struct FileDialogs {
    std::shared_ptr<MessageFileDialog> files;
    std::shared_ptr<AttachmentSaveDialog> save;
  };
  FileDialogs file_dialogs();
  // Hosted chat pages: each state belongs to its page and is disposed when it closes.
  int pushHostedPage(const QString& route, const QString& qml, QObject* state, std::function<void(QVariant)> closed);
  void popHostedPage(QObject* state);
  std::function<bool()> hostedRouteCurrent(QObject* state);
  ConversationScreenState* newConversationState(const Conversation& conversation, const std::string& peer,
                                                const std::string& direct_extension);
  std::map<QObject*, std::pair<PageStack*, int>> hosted_page_ids_;
  bool resumed() const { return lifecycle_.state() == AppLifecycle::kResumed; }
  bool route_current() const { return app_pages_.depth() <= 1; }
  void listenForAccountChanges();
  void onAccountsChanged();
  void loadHeaderBranding();
  void loadWallboardAccess();
  void lifecycleChanged(AppLifecycle state);
  void afterFrame();
  void takeStartupCalls();
  void pollAfterDestinationCheck();
  void pollCurrent();
  void showCallError(const AppError& error, const std::string& title = "Unable to call");
  // What the call pages call to show a call error over the app pages.
  std::function<void(const AppError&, const std::string&, std::function<void()>)> callErrorPresenter();
  // How the settings pages open the pages above them.
  PagePusher settingsPagePusher();
  // Each area's entries of page_states_, in its own file.
  void addCallPageStates();
  void addContactPageStates();
  void addHostedChatPageStates();
  void addMessagingPageStates();
  void addSettingsPageStates();
  void addXmppPageStates();
  void dialAttempt(std::shared_ptr<DialLinkRequest> request, std::optional<int64_t> account, int attempt);
  void finishDialLink(const std::optional<AppError>& error);
  void dialVoicemail(std::string number);
  void popAllForTarget();
  void runTarget(const std::string& target);
  void afterInvitationCheck();
  // Pushes an XMPP chat page on the shell's navigation.
  std::function<void(const QString&, const QVariantMap&, std::function<void()>)> xmppChatPusher();
  // Opens the XMPP pages by route, each with its view.
  std::function<void(const QString&, const QVariantMap&, std::function<void(QVariant)>)> xmppPageOpener();
  void showInvitation(std::shared_ptr<std::optional<XmppInvitation>> invitation, bool claimed,
                      std::optional<std::string> link);

  AppDependencies* deps_;
  uikit::UiChannel& channel_;
  uikit::UiChannel* headset_channel_;
  uikit::UiChannel* outlook_channel_;
  PageStack& app_pages_;
  AppLifecycleSource& lifecycle_;
  // Made on first use, shared by the update page and the notice.
  WindowsUpdater* updater_ = nullptr;
  SnackBarMessenger& messenger_;
  ShellServices services_;
  ShellTimings timings_;
  XmppService xmpp_;
  SipSimpleService sip_simple_;
  PageStack detail_pages_;
  PageStates page_states_;

  int selected_tab_ = 0;
  bool team_enabled_ = false;
  bool messaging_enabled_ = false;
  bool has_hosted_profile_ = false;
  std::optional<CustomTabConfiguration> custom_tab_;
  bool wallboard_access_ = false;
  std::string header_title_;
  std::optional<SessionProfile> header_profile_;
  std::optional<TeamMember> header_member_;
  AppBranding branding_;
  bool dialer_video_enabled_ = false;
  int identity_generation_ = 0;
  QPointer<NativeUiSnapshotRepository> accounts_source_;
  std::unique_ptr<AttentionController> attention_;
  ObservableCall destination_call_;
  DialLinkSlot dial_link_input_;
  std::optional<CallSession> initial_call_;
  std::optional<IncomingCallPresentation> accepted_incoming_;
  std::optional<CallSession> current_call_;
  std::optional<std::string> presented_call_id_;
  bool presenting_call_ = false;
  bool completing_destination_ = false;
  bool acknowledging_missed_ = false;
  bool checking_dial_link_ = false;
  bool checking_invitations_ = false;
  std::optional<std::string> pending_invitation_link_;
  std::optional<XmppInvitation> presented_invitation_;
  std::unique_ptr<HostedCallOutcomes> call_outcomes_;
  std::unique_ptr<DesktopHeadsetControl> headset_control_;
  std::unique_ptr<OutlookPresencePublisher> presence_publisher_;
  int outcome_page_ = 0;
  CallOutcomeDraftPtr outcome_draft_;
  std::function<void(bool)> voicemail_answer_;
  int portal_revision_ = 0;
  bool after_frame_scheduled_ = false;
  bool disposed_ = false;
  QTimer dial_link_timer_, call_poll_timer_, heartbeat_timer_;
};

// True when a call page is open on that navigator.
bool hasPresentedCallScreen(const PageStack* navigator);
inline constexpr char kCallRoute[] = "/call";

}  // namespace quillon::ui
