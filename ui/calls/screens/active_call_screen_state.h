#pragma once

// The active call screen's state: follows the native call list (250 ms polls,
// pushes, resume), reconciles what the user asked for with what the native
// side reports, and carries out the actions on the shown call and between
// calls. The view draws from its properties.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/calls/call_session.h"
#include "ui/calls/native_call_gateway.h"
#include "ui/calls/screens/call_devices_dialog_state.h"
#include "ui/calls/screens/call_encryption_indicator.h"
#include "ui/calls/screens/call_transfer_state.h"
#include "ui/calls/screens/conference_roster_screen_state.h"
#include "ui/calls/screens/incoming_call_screen_state.h"
#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/controls/snack_bar_messenger.h"
#include "ui/platform/app_error.h"

namespace quillon::ui {

struct CallScreenTimings {
  std::chrono::milliseconds poll{250};
  std::chrono::milliseconds ticker{1000};
  std::chrono::milliseconds hold_confirmation{3000};
  std::chrono::milliseconds selection_round{100};
  // Each read of a call switch's confirmation wait.
  std::chrono::milliseconds selection_read{3000};
};

struct CallScreenInputs {
  NativeCallGateway* gateway = nullptr;
  SnackBarMessenger* messenger = nullptr;
  // The call error display; done once it is closed.
  std::function<void(const AppError&, const std::string& title, std::function<void()> done)> show_call_error;
  // The user left while the call goes on.
  std::function<void(const CallSession&)> on_dismissed;
  // The shell drops an embedded screen.
  std::function<void()> on_finished;
  // The shell's destination pick, handed on to a waiting call's screen;
  // without it that screen asks for the target itself.
  std::function<void(const CallSession&)> on_select_destination;
  // Closes the screen's page; false when a pop guard kept it. user_dismissed
  // pops the top route with its guards, else the page goes directly.
  std::function<bool(bool user_dismissed)> close_page;
  // Asks whether the remote side's video may come in; answers through done.
  std::function<void(const QString& name, bool camera_missing, std::function<void(bool)> done)> ask_video;
  // Wall-clock milliseconds, for calls the native side gives no answered time.
  std::function<int64_t()> now_ms;
  CallScreenTimings timings;
  // Pushes the roster page of a hosted conference; closed once it is gone.
  // Without it no roster opens.
  std::function<void(ConferenceRosterScreenState* roster, std::function<void()> closed)> show_conference;
};

// The elapsed time as minutes (at least two digits) and seconds: 07:05, 125:09.
std::string call_elapsed_text(int64_t from_ms, int64_t now_ms);
// The status line of a call; "Incoming call" for a ringing incoming one shown
// as such, "Connecting…" without a session.
std::string call_status_text(const std::optional<CallSession>& call, bool incoming = false);
std::string video_control_label(const std::optional<CallSession>& call, bool video_on);

class ActiveCallScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString callId READ call_id NOTIFY textsChanged)
  Q_PROPERTY(QString name READ name NOTIFY textsChanged)
  Q_PROPERTY(QString number READ number NOTIFY textsChanged)
  // The party as the call list gives it, for the caller lookup.
  Q_PROPERTY(QString partyNumber READ party_number NOTIFY textsChanged)
  Q_PROPERTY(QString partyName READ party_name NOTIFY textsChanged)
  Q_PROPERTY(QString lineText READ line_text NOTIFY textsChanged)
  Q_PROPERTY(QString statusText READ status_text NOTIFY textsChanged)
  Q_PROPERTY(QString elapsedText READ elapsed_text NOTIFY tick)
  // Each card's elapsed time by call id; the cards' rows carry none, so a
  // second's tick repaints the times and nothing else.
  Q_PROPERTY(QVariantMap cardElapsed READ card_elapsed NOTIFY tick)
  Q_PROPERTY(bool remoteHoldBadge READ remote_hold_badge NOTIFY flagsChanged)
  Q_PROPERTY(bool hasSession READ has_session NOTIFY flagsChanged)
  // The shown call is a conference: the avatar shows the group symbol.
  Q_PROPERTY(bool conference READ conference NOTIFY flagsChanged)
  Q_PROPERTY(bool held READ held NOTIFY flagsChanged)
  Q_PROPERTY(bool muted READ muted NOTIFY flagsChanged)
  Q_PROPERTY(bool speaker READ speaker NOTIFY flagsChanged)
  Q_PROPERTY(bool recording READ recording NOTIFY flagsChanged)
  Q_PROPERTY(bool video READ video NOTIFY flagsChanged)
  // The nine round controls, keyed by their key.
  Q_PROPERTY(quillon::ui::KeyedListModel* controls READ control_model CONSTANT)
  // The cards (see calls()), keyed by call id.
  Q_PROPERTY(quillon::ui::KeyedListModel* calls READ call_model CONSTANT)
  Q_PROPERTY(bool multiCall READ multi_call NOTIFY flagsChanged)
  Q_PROPERTY(QString countText READ count_text NOTIFY textsChanged)
  Q_PROPERTY(QString waitingCallId READ waiting_call_id NOTIFY waitingChanged)
  // The embedded incoming call screen of a waiting call, else null.
  Q_PROPERTY(quillon::ui::IncomingCallScreenState* waitingScreen READ waiting_screen NOTIFY waitingChanged)
  Q_PROPERTY(QString mergeProgressText READ merge_progress_text NOTIFY textsChanged)
  Q_PROPERTY(QString postDialText READ post_dial_text NOTIFY textsChanged)
  Q_PROPERTY(bool postDialWaiting READ post_dial_waiting NOTIFY flagsChanged)
  // "Send tones" works only while the call is connected.
  Q_PROPERTY(bool postDialSendEnabled READ post_dial_send_enabled NOTIFY flagsChanged)
  Q_PROPERTY(bool endEnabled READ end_enabled NOTIFY flagsChanged)
  // Transfers, the encryption indicator with its ZRTP check, statistics and
  // devices: see the states they hand out.
  Q_PROPERTY(quillon::ui::CallTransferState* transfers READ transfers CONSTANT)
  // Null without a gateway.
  Q_PROPERTY(quillon::ui::ZrtpVerificationState* zrtp READ zrtp CONSTANT)
  Q_PROPERTY(QVariantMap encryptionIndicator READ encryption_indicator_look NOTIFY textsChanged)
  // ---- conferences (active_call_screen_conference.cpp) ----
  // "Show conference" beside the end button: the shown call is hosted.
  Q_PROPERTY(bool showConferenceVisible READ show_conference_visible NOTIFY flagsChanged)
  // The rows of the open merge sheet: callId, title; keyed by call id.
  Q_PROPERTY(quillon::ui::KeyedListModel* mergeChoices READ merge_choice_model CONSTANT)
  // The open split sheet's rows (key, callId, title, subtitle, busy), which
  // follow the conference while it is open; keyed by key.
  Q_PROPERTY(quillon::ui::KeyedListModel* splitRows READ split_model CONSTANT)

 public:
  ActiveCallScreenState(CallScreenInputs inputs, std::optional<CallSession> session,
                        std::optional<IncomingCallPresentation> incoming = std::nullopt, QObject* parent = nullptr);
  ~ActiveCallScreenState() override;

  // Starts the polls and the push subscription.
  void start();

  QString call_id() const;
  QString name() const;
  QString number() const;
  QString party_number() const;
  QString party_name() const;
  QString line_text() const;
  QString status_text() const;
  QString elapsed_text() const;
  QVariantMap card_elapsed() const;
  bool remote_hold_badge() const;
  bool has_session() const { return session_.has_value(); }
  bool conference() const { return session_ && session_->conference; }
  bool held() const { return held_; }
  bool muted() const { return muted_; }
  bool speaker() const { return speaker_; }
  bool recording() const { return recording_; }
  bool video() const { return video_; }
  // The nine round controls in reading order: key, label, selected, enabled.
  QVariantList controls() const;
  // One entry per shown call (local conferences folded): key, callId, name,
  // subtitle, status, phase, held, remoteHeld, shown, recording, elapsed, conference, and the
  // card's actions (key, label, icon, enabled, tone) and its "More call
  // options" menu (key, label, enabled; empty unless the call is shown and
  // connected).
  QVariantList calls() const;
  KeyedListModel* control_model() { return &control_model_; }
  KeyedListModel* call_model() { return &call_model_; }
  // The rows under a card, keyed, so that a change of one keeps the others'
  // delegates: the legs of a local conference (by leg id) and the
  // participants of a call of several (by number). Null for a call not listed.
  Q_INVOKABLE quillon::ui::KeyedListModel* cardLegs(const QString& call_id) const;
  Q_INVOKABLE quillon::ui::KeyedListModel* cardParticipants(const QString& call_id) const;
  KeyedListModel* merge_choice_model() { return &merge_choice_model_; }
  KeyedListModel* split_model() { return &split_model_; }
  bool multi_call() const;
  QString count_text() const;
  QString waiting_call_id() const;
  IncomingCallScreenState* waiting_screen() const { return waiting_; }
  // "Adding participants…" while a merge of the shown calls runs.
  QString merge_progress_text() const;
  QString post_dial_text() const;
  bool post_dial_waiting() const;
  bool post_dial_send_enabled() const { return session_ && session_->phase == CallPhase::kConnected; }
  bool end_enabled() const { return !switching_call(); }

  CallTransferState* transfers() const { return transfers_; }
  ZrtpVerificationState* zrtp() const { return zrtp_; }
  QVariantMap encryption_indicator_look() const;
  // The statistics of the shown call, as a page above the call's on
  // navigator (the call page's page stack).
  Q_INVOKABLE void openStatistics(QObject* navigator);
  // The devices dialog's state; owned by the view that asked. Null without
  // a gateway.
  Q_INVOKABLE quillon::ui::CallDevicesDialogState* makeDevicesState();
  // The ZRTP code check of that call as it is listed now.
  Q_INVOKABLE void verifyZrtp(const QString& call_id);

  const std::optional<CallSession>& session() const { return session_; }
  const std::vector<CallSession>& sessions() const { return sessions_; }
  bool finished() const { return finished_; }
  bool polling() const { return polling_; }
  bool selecting() const { return selecting_call_; }

  Q_INVOKABLE void toggleHold();
  Q_INVOKABLE void toggleMute();
  Q_INVOKABLE void toggleSpeaker();
  Q_INVOKABLE void toggleVideo();
  Q_INVOKABLE void toggleRecording();
  // A key pressed on the in-call keypad; it goes to the call the keypad
  // was opened for.
  Q_INVOKABLE void sendDigit(const QString& key);
  // The call of that id as it is listed now; a call that is gone does nothing.
  Q_INVOKABLE void selectCall(const QString& call_id);
  // A card's action or menu item (see calls()) for the call of that id as it
  // is listed now; a call that is gone does nothing.
  Q_INVOKABLE void cardAction(const QString& call_id, const QString& key);
  Q_INVOKABLE void endCall();
  Q_INVOKABLE void addCall();
  Q_INVOKABLE void continuePostDial();
  Q_INVOKABLE void skipPostDial();
  // Runs the control of that key (see controls()).
  Q_INVOKABLE void activate(const QString& key);
  // The application came back to the front.
  Q_INVOKABLE void resumed() { poll(std::nullopt); }
  Q_INVOKABLE void dismiss() { finish(true); }
  // The view's answer to videoPromptRequested.
  Q_INVOKABLE void answerVideoPrompt(bool accepted);
  Q_INVOKABLE void dispose();
  // ---- conferences ----
  Q_INVOKABLE void showConference();
  // The merge sheet's answer: a call id, or empty when it was dismissed.
  Q_INVOKABLE void chooseMerge(const QString& call_id);
  // The split sheet's answer: a leg id, or empty when it was dismissed.
  Q_INVOKABLE void chooseSplit(const QString& call_id);
  // A leg's "split" or "end" in a local conference's card or the split sheet.
  Q_INVOKABLE void conferenceLeg(const QString& key, const QString& call_id);

  void poll(std::optional<std::vector<CallSession>> pushed);

 signals:
  void textsChanged();
  void flagsChanged();
  void tick();
  void waitingChanged();
  void keypadRequested();
  // Without a close_page input the view removes the page.
  void closeRequested();
  // Without an ask_video input the view asks and answers answerVideoPrompt.
  void videoPromptRequested(const QString& name, bool cameraMissing);
  // The view opens the merge or the split sheet.
  void mergeSheetRequested();
  void splitSheetRequested();

 private:
  bool alive() const { return !disposed_; }
  // Tells the view what differs from what it was last told: the lists' rows,
  // the texts and the flags apart, so an unchanged poll costs the view nothing.
  void announce();
  void announce_tick();
  QVariantList notified_by(void (ActiveCallScreenState::*signal)()) const;
  // The sessions_ entry of that call id, or null.
  const CallSession* listed(const std::string& call_id) const;
  void apply(std::vector<CallSession> calls, bool listed);
  void notices(const std::vector<CallSession>& calls);
  void follow_waiting_call();
  void finish_poll();
  void say_why_it_ended(const std::string& call_id);
  void finish(bool user_dismissed);
  void arm_hold_confirmation(const std::string& call_id);
  void wait_for_selection(std::set<std::string> targets, bool active, int round,
                          std::function<void(Result<std::vector<CallSession>>)> done);
  void hold_others(std::vector<std::string> ids, std::function<void(Status)> done);
  void show_video_prompt();
  void toggle_recording(const CallSession& call);
  void add_call(const CallSession& call);
  void end_call(const std::optional<CallSession>& call);
  // Runs a card's action: a poll once it is done, the call error display
  // under the title when it fails.
  void desktop_command(const std::string& title, std::function<void(std::function<void(Status)>)> action);
  void answer_with_video(const CallSession& call, std::function<void(Status)> done);
  QVariantList card_actions(const CallSession& call, bool shown) const;
  QVariantList card_menu(const CallSession& call, bool shown) const;
  static QVariantList card_participants(const CallSession& call);
  void message(const std::string& english, const std::string& arg);
  bool switching_call() const;
  bool usable() const { return session_ && !session_->observer; }
  int64_t now_ms() const;
  // The id that acts for an entry: a folded conference acts through its first leg.
  static std::string acting_id(const CallSession& call);

  CallScreenInputs inputs_;
  std::optional<IncomingCallPresentation> incoming_;
  std::optional<CallSession> session_;
  std::vector<CallSession> sessions_;
  std::vector<CallSession> last_calls_;
  std::map<std::string, bool> muted_by_call_;
  std::map<std::string, bool> recording_by_call_;
  std::set<std::string> recording_changes_;
  std::map<std::string, int64_t> shown_transfer_failures_;
  std::map<std::string, int64_t> queued_merge_failures_;
  bool muted_ = false, speaker_ = false, held_ = false, recording_ = false, video_ = false;
  bool hold_busy_ = false;
  std::optional<bool> pending_hold_;
  QTimer hold_timer_;
  bool selecting_call_ = false;
  int64_t prompted_video_sequence_ = 0;
  bool video_prompt_open_ = false;
  bool ending_call_ = false;
  std::set<std::string> ended_by_user_;  // their leaving the list needs no word
  QTimer ticker_;
  QTimer poll_timer_;
  QMetaObject::Connection subscription_;
  QMetaObject::Connection post_dial_subscription_;
  bool polling_ = false;
  std::optional<std::vector<CallSession>> queued_calls_;
  bool finished_ = false;
  bool disposed_ = false;
  std::optional<std::string> switching_to_;
  std::function<void(bool)> video_answer_;
  QPointer<IncomingCallScreenState> waiting_;
  std::string keypad_call_id_;
  CallTransferState* transfers_ = nullptr;
  ZrtpVerificationState* zrtp_ = nullptr;

  // ---- conferences (active_call_screen_conference.cpp) ----
 public:
  bool show_conference_visible() const { return session_ && session_->hostedConference; }
  QVariantList merge_choices() const { return merge_choice_model_.rows(); }
  QVariantList split_rows() const;
  bool conference_busy() const { return conference_busy_; }
  bool conference_shown() const { return conference_shown_; }
  const std::optional<std::set<std::string>>& awaiting_conference_ids() const { return awaiting_conference_ids_; }

 private:
  bool can_merge_with_another(const CallSession& call) const;
  void toggle_conference(const CallSession& call);
  void merge_in_turn(std::string anchor, std::vector<std::string> others, size_t index,
                     std::function<void(Status)> done);
  void start_conference_checked(const std::string& id, const std::string& other, std::function<void(Status)> done);
  void show_conference(const CallSession& call, std::function<void()> closed = {});
  void split_calls(const CallSession& call);
  void leg_request(const std::string& leg, bool split);
  // A poll's part: a merge that made a hosted conference opens its roster.
  void follow_awaited_conference(const std::vector<CallSession>& grouped);
  QVariantList local_conference_participants(const CallSession& call) const;
  // Runs once the poll after the call has finished.
  void after_poll(std::function<void()> done);

  bool conference_busy_ = false;
  bool conference_shown_ = false;
  std::optional<std::set<std::string>> awaiting_conference_ids_;
  std::set<std::string> ending_participants_;
  std::function<void(std::string)> merge_choice_;
  std::optional<std::vector<std::string>> split_anchor_;
  std::vector<std::function<void()>> poll_waiters_;
  bool repoll_ = false;
  QString traced_cards_;
  KeyedListModel control_model_{QStringLiteral("key"), {"key", "label", "selected", "enabled", "reason"}};
  KeyedListModel call_model_{
      QStringLiteral("callId"),
      {"key", "callId", "name", "subtitle", "status", "phase", "held", "remoteHeld", "shown", "recording", "conference",
       "participantsText", "actions", "encryption", "menu", "legCount"}};
  KeyedListModel merge_choice_model_{QStringLiteral("callId"), {"callId", "title"}};
  KeyedListModel split_model_{QStringLiteral("key"), {"key", "callId", "title", "subtitle", "busy"}};
  // Per listed call; children of the state, dropped after their card.
  std::map<std::string, KeyedListModel*> leg_models_, participant_models_;
  ChangeNotice texts_, flags_;
  QVariantList announced_tick_;
};

}  // namespace quillon::ui
