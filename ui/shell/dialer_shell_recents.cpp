// The shell's side of the recents list: what the tab and the panel beside
// the dial pad are given.

#include <QJSEngine>

#include "ui/desktop/list_deletion.h"
#include "ui/platform/qt_media_player.h"
#include "ui/recents/recording_share.h"
#include "ui/recents/recents_screen_state.h"
#include "ui/recents/voice_messages_screen_state.h"
#include "ui/shell/dialer_shell_state.h"
#include "ui/shell/shell_text.h"

namespace quillon::ui {

// Builds the list's state in one of two shapes. The compact one only hands a number to the dialler
// or switches tab; the full one also marks calls as seen, opens details, takes call destinations
// and presents calls. Every callback shares one QPointer guard, because script owns the state and
// may keep it after the shell has gone.
RecentsScreenState* DialerShellState::makeRecentsState(bool compact) {
  auto guard = QPointer(this);
  RecentsInputs in;
  in.snapshots = &deps_->snapshots();
  in.gateway = &deps_->calls();
  in.hosted = &deps_->hostedCallHistory();
  in.lifecycle = &lifecycle_;
  in.messenger = &messenger_;
  in.route_current = [guard] { return guard && guard->route_current(); };
  in.player.playback.player = make_qt_media_player;
  in.player.playback.preferences = &deps_->preferenceStore();
  in.player.lifecycle = &lifecycle_;
  in.player.messenger = &messenger_;
  in.player.share = share_recording;
  if (compact) {
    // The number replaces what was typed, as a dial link's does.
    in.on_pick_number = [guard](const std::string& number) {
      // The dialler made by makeDialerState holds a pointer to this same input, which is how the
      // picked number reaches it.
      if (guard) guard->dial_link_input_.set(number);
    };
    in.on_show_all = [guard] {
      // Tab 3 is the one list_screen() maps to RecentsScreen.
      if (guard) guard->selectTab(3);
    };
  } else {
    in.on_history_shown = [guard](int64_t id) {
      if (guard) guard->acknowledgeMissed(id);
    };
    in.call_destination = &destination_call_;
    in.on_call_destination = [guard](const std::string& target, std::function<void(Status)> done) {
      // Once the shell is gone the callback still answers, with Ok, so the caller isn't left
      // waiting.
      if (!guard) return done(Ok{});
      guard->completeCallDestination(target, std::move(done));
    };
    in.present_call = [guard](const CallSession& call, std::function<void(Status)> done) {
      if (!guard) return done(Ok{});
      // done is tied to the page's result callback, so it reports when the call page is finished
      // with and not when it appears.
      guard->pushShellRoute(QString::fromLatin1(kCallRoute), activeCallPage(call), false,
                            [done](QVariant) { done(Ok{}); });
    };
    in.show_call_error = [guard](const AppError& error, const std::string& title) {
      if (guard) guard->showCallError(error, title);
    };
    in.push_detail = [guard](QObject* detail, std::function<void(bool)> done) {
      if (!guard) return done(false);
      // The page's result is read as a bool; a page closed without one gives an invalid QVariant,
      // which reads as false.
      guard->pushShellRoute(QStringLiteral("/recent"),
                            {{"qml", shell_page("RecentDetailScreen")},
                             {"detail", QVariant::fromValue(detail)},
                             {"required", QStringList{QStringLiteral("detail")}}},
                            true,
                            [done](QVariant result) { done(result.toBool()); });
    };
    in.confirm_deletion = [guard](const std::string& title, const std::string& message, std::function<void(bool)> done) {
      if (!guard) return done(false);
      confirmListDeletion(guard->app_pages_, title, message, std::move(done));
    };
    in.video_enabled = [guard] { return guard && guard->dialer_video_enabled_; };
  }
  auto* state = new RecentsScreenState(std::move(in));
  // The state is the connection's context object, so Qt drops the connection when the state is
  // destroyed and the lambda never runs on a deleted pointer.
  connect(this, &DialerShellState::realtimeChange, state, [state](const QString& table) { state->realtime_change(table); });
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

// Wires the inbox to the hosted voicemail repository and the audio cache. The lambdas capture
// those two as plain pointers, read from deps_ once, so both have to live as long as the state
// does.
QObject* DialerShellState::makeVoiceMessagesState() {
  VoiceMessagesInputs in;
  auto* repository = &deps_->hostedVoicemail();
  auto* cache = &deps_->voicemailAudio();
  in.inbox = [repository](auto done) { repository->inbox(std::move(done)); };
  in.markListened = [repository](const std::string& id, auto done) { repository->markListened(id, std::move(done)); };
  in.audioUrl = [repository](const std::string& id, auto done) { repository->audioUrl(id, std::move(done)); };
  in.localFile = [cache](const std::string& id, auto address, auto done) {
    cache->localFile(id, std::move(address), std::move(done));
  };
  in.playback.player = make_qt_media_player;
  in.playback.preferences = &deps_->preferenceStore();
  in.messenger = &messenger_;
  // Owned by the shell until its page closes.
  auto* state = new VoiceMessagesScreenState(std::move(in), this);
  connect(this, &DialerShellState::realtimeChange, state, &VoiceMessagesScreenState::realtimeChange);
  return state;
}

}  // namespace quillon::ui
