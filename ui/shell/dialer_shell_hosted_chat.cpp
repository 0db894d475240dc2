// The hosted team chat's pages: the Messages and Team tabs, a conversation,
// the new-chat list, the group picker and group information, and the
// message detail of a local thread.

#include <QGuiApplication>
#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

#include "ui/contacts/team/team_screen_state.h"
#include "ui/desktop/list_deletion.h"
#include "ui/l10n/app_localizations.h"
#include "ui/messaging/chat/qml_attachment_save_dialog.h"
#include "ui/messaging/chat/qml_message_file_dialog.h"
#include "ui/messaging/hosted/screens/conversation_screen_state.h"
#include "ui/messaging/hosted/screens/group_screens_state.h"
#include "ui/messaging/hosted/screens/message_detail_state.h"
#include "ui/messaging/hosted/screens/messages_screen_state.h"
#include "ui/shell/dialer_shell_state.h"
#include "ui/shell/page_state.h"
#include "ui/shell/shell_text.h"

namespace quillon::ui {

namespace {

// A page is current while no later page or dialog stands on its stack.
bool page_on_top(PageStack& stack, int id) {
  // Relies on later pages having higher ids. For page 10 it looks at ids 11 to 521; an open one
  // among them means the page is covered. A waiting dialog covers it as well, without an id of its
  // own.
  if (!stack.isOpen(id) || stack.pending_dialogs() > 0) return false;
  for (int later = id + 1; later < id + 512; ++later) {
    if (stack.isOpen(later)) return false;
  }
  return true;
}

}  // namespace

// Pushes a page with a ready-made state and records the stack and id, which popHostedPage and
// hostedRouteCurrent look up by the state's address. The state is kept until the page closes.
int DialerShellState::pushHostedPage(const QString& route, const QString& qml, QObject* state,
                                     std::function<void(QVariant)> closed) {
  // The detail pages are used when they exist, otherwise the app's pages. The choice has to agree
  // with where pushShellRoute puts the page, because an id has meaning just within its own stack.
  auto stack = std::make_shared<PageStack*>(detail_pages_.exists() ? &detail_pages_ : &app_pages_);
  QVariantMap properties{{"qml", shell_page(qml.toUtf8().constData())}};
  with_page_state(properties, QStringLiteral("screen"), state);
  const int id = pushShellRoute(route, properties, true, kept_until_closed(state, this, std::move(closed)));
  hosted_page_ids_[state] = {*stack, id};
  // Drops the entry with the state, so that a new state allocated at the same address does not
  // inherit an old page. The pointer serves as a key here and is not dereferenced, as the object
  // is already being destroyed.
  connect(state, &QObject::destroyed, this, [this, state] { hosted_page_ids_.erase(state); });
  return id;
}

// Closes the page of this state by id, wherever it stands in its stack. A state without a recorded
// page is ignored.
void DialerShellState::popHostedPage(QObject* state) {
  const auto it = hosted_page_ids_.find(state);
  if (it == hosted_page_ids_.end()) return;
  it->second.first->remove(it->second.second);
}

// Gives a state a way to ask whether its page is in front, for instance before it polls or marks
// something as seen. The lookup happens at each call, so the function may be handed out before the
// page is pushed.
std::function<bool()> DialerShellState::hostedRouteCurrent(QObject* state) {
  return [guard = QPointer(this), state] {
    if (!guard) return false;
    const auto it = guard->hosted_page_ids_.find(state);
    // A state not yet recorded is about to be shown, so it counts as current.
    // openHostedConversation relies on this: it sets the check before its page is pushed.
    if (it == guard->hosted_page_ids_.end()) return true;
    // A page of the app's stack covers the detail pane too. With a conversation on top of the pane
    // and a depth of 2 in the app's pages, the conversation is not current.
    if (it->second.first == &guard->detail_pages_ && guard->app_pages_.depth() > 1) return false;
    return page_on_top(*it->second.first, it->second.second);
  };
}

// Builds the state for both ways into a conversation. openHostedConversation passes a known
// conversation and no direct extension; the page factory at the end passes an empty conversation
// and the member as peer and direct extension.
ConversationScreenState* DialerShellState::newConversationState(const Conversation& conversation,
                                                                const std::string& peer,
                                                                const std::string& direct_extension) {
  auto guard = QPointer(this);
  ConversationScreenInputs in;
  in.hosted = &deps_->hostedMessages();
  in.lifecycle = &lifecycle_;
  in.notify = [guard](const std::string& text) {
    if (guard) guard->messenger_.show(QString::fromStdString(text));
  };
  FileDialogs dialogs = file_dialogs();
  in.files = std::move(dialogs.files);
  in.save = std::move(dialogs.save);
  in.poll = timings_.hosted_chat_poll;
  in.conversation = conversation;
  in.peer = peer;
  in.direct_extension_id = direct_extension;
  in.open_group_info = [guard](const std::string& id, std::function<void(QVariant)> closed) {
    if (!guard) return closed(QVariant());
    guard->openGroupInfo(id, std::move(closed));
  };
  auto* state = new ConversationScreenState(std::move(in), this);
  // The state is handed to QML as a property, but its life is decided in C++ by the page and its
  // parent, so the engine is told not to collect it.
  QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
  return state;
}

// The closed callback may be empty, as it is when the Team tab opens a conversation; it is
// therefore tested before the call.
void DialerShellState::openHostedConversation(const Conversation& conversation, const std::string& peer,
                                              std::function<void()> closed) {
  auto* state = newConversationState(conversation, peer, {});
  state->setRouteCurrent(hostedRouteCurrent(state));
  pushHostedPage(QStringLiteral("/hosted-conversation"), QStringLiteral("HostedConversationScreen"), state,
                 [closed = std::move(closed)](QVariant) {
                   if (closed) closed();
                 });
}

// Opens the information page of one group. The closed callback gets the page's result, or an
// invalid value from the caller's own guard when the shell is gone.
void DialerShellState::openGroupInfo(const std::string& conversation_id, std::function<void(QVariant)> closed) {
  auto guard = QPointer(this);
  GroupInfoInputs in;
  in.hosted = &deps_->hostedMessages();
  in.conversation_id = conversation_id;
  in.poll = timings_.hosted_chat_poll;
  in.notify = [guard](const std::string& text) {
    if (guard) guard->messenger_.show(QString::fromStdString(text));
  };
  in.confirm = [guard](const std::string& title, const std::string& text, const std::string& yes,
                       std::function<void(bool)> answer) {
    if (!guard) return answer(false);
    guard->app_pages_.confirmDestructive(title, text, "Cancel", yes, std::move(answer));
  };
  // Lets the group page choose members from the source it supplies. The picker gets no message
  // repository here and reports through onChosen, while the new-group page passes one and waits
  // for onCreated.
  in.pick_members = [guard](int maximum, MemberSource source, std::function<void(std::vector<TeamMember>)> done) {
    if (!guard) return done({});
    auto* picker = new GroupMemberPickerState(std::move(source), nullptr, maximum, [guard](const std::string& text) {
      if (guard) guard->messenger_.show(QString::fromStdString(text));
    }, guard.data());
    // Filled when the user chooses and read when the page closes. Both callbacks run after this
    // function has returned, so they share the vector; leaving without a choice delivers an empty
    // one.
    auto chosen = std::make_shared<std::vector<TeamMember>>();
    picker->onChosen([chosen](std::vector<TeamMember> members) { *chosen = std::move(members); });
    guard->pushHostedPage(QStringLiteral("/group-members"), QStringLiteral("GroupMemberPickerScreen"), picker,
                          [chosen, done](QVariant) { done(*chosen); });
  };
  auto* state = new GroupInfoState(std::move(in), this);
  // Set once the page is pushed, so the state knows its own page.
  pushHostedPage(QStringLiteral("/group-info"), QStringLiteral("GroupInfoScreen"), state, std::move(closed));
  state->setRouteCurrent(hostedRouteCurrent(state));
}

// Builds the Messages tab's state on the same terms as the Contacts tab: guarded callbacks into
// the shell, no parent, and ownership by the QML engine.
QObject* DialerShellState::makeMessagesState() {
  auto guard = QPointer(this);
  MessagesScreenInputs in;
  in.metadata = [guard](Callback<UiSnapshot> done) {
    if (!guard) return done(UiError::state("The shell is gone."));
    guard->deps_->snapshots().metadata_snapshot(std::move(done));
  };
  in.hosted = &deps_->hostedMessages();
  in.lifecycle = &lifecycle_;
  in.messenger = &messenger_;
  in.poll = timings_.hosted_chat_poll;
  in.open_conversation = [guard](const Conversation& c, const std::string& peer, std::function<void()> closed) {
    if (guard) guard->openHostedConversation(c, peer, std::move(closed));
  };
  in.open_new_chat = [guard](std::function<void()> closed) {
    if (!guard) return;
    auto* state = new NewMessageScreenState(
        &guard->deps_->hostedMessages(),
        [guard](const std::string& text) {
          if (guard) guard->messenger_.show(QString::fromStdString(text));
        },
        {}, guard.data());
    // Carries the choice from the list to its close handler. The conversation is opened from
    // there, after the list has gone, so it takes the list's place and Back does not lead to the
    // list again.
    auto replaced = std::make_shared<std::optional<std::pair<Conversation, std::string>>>();
    state->setOpen([guard, replaced, state](const Conversation& c, const std::string& peer) {
      *replaced = std::make_pair(c, peer);
      // The choice has to be stored before this, because closing the page runs the handler that
      // reads it.
      if (guard) guard->popHostedPage(state);
    });
    guard->pushHostedPage(QStringLiteral("/new-chat"), QStringLiteral("NewMessageScreen"), state,
                          [guard, replaced, closed](QVariant) {
                            if (!guard) return;
                            // The caller's closed callback runs once: now when nothing was chosen,
                            // otherwise when the conversation that replaced the list closes.
                            if (!*replaced) return closed();
                            guard->openHostedConversation((*replaced)->first, (*replaced)->second, closed);
                          });
  };
  in.open_new_group = [guard](std::function<void(std::optional<Conversation>)> done) {
    if (!guard) return done(std::nullopt);
    auto* hosted = &guard->deps_->hostedMessages();
    MemberSource source = [hosted](ResultCallback<std::vector<TeamMember>> r) { hosted->teamMembers(std::move(r)); };
    // With the message repository passed in, the picker can make the group itself. The result is
    // the new conversation, or no value when the page closes before one was created.
    auto* picker = new GroupMemberPickerState(std::move(source), hosted, kGroupMemberLimit,
                                              [guard](const std::string& text) {
                                                if (guard) guard->messenger_.show(QString::fromStdString(text));
                                              },
                                              guard.data());
    auto created = std::make_shared<std::optional<Conversation>>();
    picker->onCreated([created](const Conversation& c) { *created = c; });
    guard->pushHostedPage(QStringLiteral("/new-group"), QStringLiteral("GroupMemberPickerScreen"), picker,
                          [created, done](QVariant) { done(*created); });
  };
  in.open_local = [guard](const MessageSummary& summary) {
    if (!guard) return;
    // The XMPP chat page needs a profile id above 0 and a JID, and is used just for one-to-one
    // threads. A group chat with profile 3 and a JID still goes to the message detail, as does a
    // thread without a JID.
    if (summary.xmpp_profile_id > 0 && !summary.xmpp_jid.empty() && !summary.is_group_chat) {
      guard->pushShellRoute(QStringLiteral("/xmpp-chat"),
                            {{"qml", shell_page("XmppChatScreen")},
                             {"jid", QString::fromStdString(summary.xmpp_jid)},
                             {"profileId", QVariant::fromValue<qint64>(summary.xmpp_profile_id)},
                             {"displayName", QString::fromStdString(summary.name)}},
                            true, [](QVariant) {});
      return;
    }
    guard->openMessageDetail(summary);
  };
  // Dials without video and opens the call page. Here done runs as soon as the page is pushed,
  // unlike present_call in the Team tab, which waits for the page to close.
  in.call_peer = [guard](const std::string& number, std::function<void(Status)> done) {
    if (!guard) return done(Ok{});
    guard->deps_->calls().dial(number, false, [guard, number, done](Result<std::string> id) {
      // Tested before the guard, so the caller learns of a failed dial even when the shell has
      // gone meanwhile.
      if (!id.ok()) return done(id.error());
      if (!guard) return done(Ok{});
      // The page needs a session at once, before a poll has reported the call, so one is put
      // together from the returned id and the number. Dialing 204 shows 204 as identity, number
      // and name at first.
      CallSession call;
      call.callId = id.value();
      call.direction = CallDirection::kOutgoing;
      call.phase = CallPhase::kCalling;
      call.remote.identity = number;
      call.remote.number = number;
      call.remote.displayName = number;
      guard->pushShellRoute(QString::fromLatin1(kCallRoute), activeCallPage(call), false, [](QVariant) {});
      done(Ok{});
    });
  };
  in.confirm_deletion = [guard](const std::string& title, const std::string& text, std::function<void(bool)> done) {
    if (!guard) return done(false);
    confirmListDeletion(guard->app_pages_, title, text, std::move(done));
  };
  auto* state = new MessagesScreenState(std::move(in));
  // Passes on the shell's realtime signal, so that the list can refresh between its own polls. Qt
  // ends the connection when either side is deleted.
  connect(this, &DialerShellState::realtimeChange, state, &MessagesScreenState::realtimeChange);
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

// Shows a local thread in a page recorded like the hosted ones. It reports nothing when it closes.
void DialerShellState::openMessageDetail(const MessageSummary& summary) {
  auto* state = new MessageDetailState(summary, &deps_->messages(), this);
  pushHostedPage(QStringLiteral("/message-detail"), QStringLiteral("MessageDetailScreen"), state, {});
}

// Builds the Team tab's state. It shares destination_call_ with the Contacts tab, so a forward or
// transfer begun on a call can be completed by choosing a member here.
QObject* DialerShellState::makeTeamState() {
  auto guard = QPointer(this);
  TeamScreenInputs in;
  in.directory = &deps_->hostedDirectory();
  in.hosted = &deps_->hostedMessages();
  in.lifecycle = &lifecycle_;
  in.call_destination = &destination_call_;
  in.dial = [guard](const std::string& number, bool video, std::function<void(Result<std::string>)> done) {
    if (!guard) return done(AppError::of(AppError::Kind::kOther, "The shell is gone."));
    guard->deps_->calls().dial(number, video, std::move(done));
  };
  in.present_call = [guard](const CallSession& call, std::function<void(Status)> done) {
    if (!guard) return done(Ok{});
    // Opens the page without going through presentCall, so presenting_call_ is not touched. The
    // done callback is held back until the call page closes.
    guard->pushShellRoute(QString::fromLatin1(kCallRoute), activeCallPage(call), false,
                          [done](QVariant) { done(Ok{}); });
  };
  in.show_call_error = [guard](const AppError& error, const std::string& title) {
    if (guard) guard->showCallError(error, title);
  };
  in.on_call_destination = [guard](const std::string& target, std::function<void(Status)> done) {
    if (!guard) return done(Ok{});
    guard->completeCallDestination(target, std::move(done));
  };
  in.open_conversation = [guard](const Conversation& c, const std::string& peer) {
    if (guard) guard->openHostedConversation(c, peer, {});
  };
  in.notify = [guard](const std::string& text) {
    if (guard) guard->messenger_.show(QString::fromStdString(text));
  };
  auto* state = new TeamScreenState(std::move(in));
  connect(this, &DialerShellState::realtimeChange, state, &TeamScreenState::realtimeChange);
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

// This area's pages whose states are made as their routes are pushed.
void DialerShellState::addHostedChatPageStates() {
  // A conversation pushed without its state (an Outlook message link): the
  // direct conversation with that member, found or made as the page starts.
  page_states_.add(QStringLiteral("HostedConversationScreen"), QStringLiteral("screen"),
                   [this](const QVariantMap& properties) {
                     // A property that is missing gives an empty string, so the state would then
                     // start with neither a conversation nor a member.
                     const std::string member = properties.value("extensionId").toString().toStdString();
                     return newConversationState(Conversation{}, member, member);
                   });
}

}  // namespace quillon::ui
