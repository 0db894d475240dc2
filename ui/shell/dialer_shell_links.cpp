// The shell's dial links, Outlook message requests, voicemail button,
// notification targets and XMPP invitations.

#include <QTimer>

#include <algorithm>
#include <cctype>

#include "ui/l10n/app_localizations.h"
#include "ui/outlook/outlook_message.h"
#include "ui/platform/channel_call.h"
#include "ui/shell/dialer_shell_state.h"
#include "ui/shell/shell_text.h"
#include "ui/xmpp/xmpp_invitation_review.h"

namespace quillon::ui {

// Turns outside requests (dial links, Outlook message requests, notification targets, XMPP
// invitations) and the voicemail button into calls, pages or dialogs of the shell. Work runs as
// chains of asynchronous callbacks: a request is taken from the platform channel or a service,
// checked against an account snapshot, and then dialled or pushed as a page. Since the user can
// switch accounts, start a call or close the shell between steps, callbacks test a QPointer guard
// and several chains read the account again just before acting. Two flags, one for dial links and
// one for invitations, let a single check of each kind run at a time, so a path that ends a check
// has to clear its flag.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

namespace {

// Returns a pointer into the snapshot's own account list, or null when no account is active. It is
// good only while that snapshot lives, so callers copy the profile or its id before starting
// asynchronous work.
const SessionProfile* first_active(const UiSnapshot& s) {
  for (const auto& a : s.accounts) {
    if (a.active) return &a;
  }
  return nullptr;
}

// Unlike first_active, this skips an active account that is disabled. Messaging and the voicemail
// recheck use it, while the dial link path accepts a disabled account here and leaves the outcome
// to its later checks and the dial itself.
const SessionProfile* first_active_enabled(const UiSnapshot& s) {
  for (const auto& a : s.accounts) {
    if (a.active && a.enabled) return &a;
  }
  return nullptr;
}

std::string upper(std::string text) {
  // The parameter is unsigned char because std::toupper is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Our own sentences are shown as they are (the user-facing filter passes
// platform messages, not format or argument errors).
AppError link_error(const std::string& text) { return AppError::platform("dial_link", text); }
// Rewraps format and argument errors as platform errors with the same message, so their text
// passes the user-facing filter. Other kinds go through unchanged, keeping their kind and code.
AppError shown(const AppError& e) {
  if (e.kind == AppError::Kind::kFormat || e.kind == AppError::Kind::kArgument) return link_error(e.message);
  return e;
}

// Accepts text only if the whole of it is one 64-bit number. For "12a" stoll stops after 2
// characters while the size is 3, so the result is empty; text without digits or out of range
// makes stoll throw, which also gives an empty result. Leading blanks and a sign are accepted, as
// stoll allows them.
std::optional<int64_t> parse_int(const std::string& text) {
  if (text.empty()) return std::nullopt;
  size_t used = 0;
  try {
    const long long v = std::stoll(text, &used);
    if (used != text.size()) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

// Takes one pending link from the platform and routes it three ways: an Outlook message request, a
// link that only fills in the dial field, or one that dials at once. The flag stays set through
// the whole chain, retries included, so a call made meanwhile returns without taking another link.
void DialerShellState::checkDialLink() {
  if (checking_dial_link_ || !mounted() || !resumed()) return;
  checking_dial_link_ = true;
  call_method(channel_, "takePendingDialLink", {}, [this, guard = QPointer(this)](Result<uikit::Value> taken) {
    if (!guard) return;
    // A reset under way empties the link queue: there is no link to report,
    // and the error would meet the sign-in page.
    if (!taken.ok() && taken.error().kind == AppError::Kind::kPlatform && taken.error().code == "reset_in_progress") {
      checking_dial_link_ = false;
      return;
    }
    if (!taken.ok()) return finishDialLink(taken.error());
    // A null value means no link was waiting, which is the ordinary case and ends the check
    // silently.
    if (taken.value().is_null() || !mounted()) {
      checking_dial_link_ = false;
      return;
    }
    auto request = DialLinkRequest::fromPlatform(taken.value());
    if (!request.ok()) return finishDialLink(request.error());
    if (request.value().message) {
      return openOutlookMessage(request.value(), [this, guard](Status s) {
        if (!guard) return;
        finishDialLink(s.ok() ? std::nullopt : std::optional<AppError>(s.error()));
      });
    }
    if (!request.value().autoDial) {
      // A link without autoDial places no call. It clears the current destination, returns both
      // page stacks to their first page and puts the number in the input on tab 0, so the user
      // sees it and decides.
      destination_call_.set(std::nullopt);
      app_pages_.popToFirst();
      if (detail_pages_.exists()) detail_pages_.popToFirst();
      dial_link_input_.set(request.value().destination);
      selected_tab_ = 0;
      emit changed();
      checking_dial_link_ = false;
      return;
    }
    // The request is shared because the retries in dialAttempt carry it through several callbacks
    // that outlive this one.
    auto shared = std::make_shared<DialLinkRequest>(request.value());
    deps_->snapshots().metadata_snapshot([this, guard, shared](const Outcome<UiSnapshot>& snapshot) {
      if (!guard) return;
      if (!snapshot.ok()) return finishDialLink(AppError::of(AppError::Kind::kFormat, snapshot.error().message));
      // The account that is active now becomes the reference for each attempt. No active account
      // is a valid reference too: it is passed as an empty id and compared as such.
      const auto* a = first_active(snapshot.value());
      dialAttempt(shared, a ? std::optional<int64_t>(a->id) : std::nullopt, 0);
    });
  });
}

// Makes one try at dialling a link and schedules the next if the account is not registered yet.
// Each try repeats all account checks, because the active account, its user or its transport may
// have changed during the wait.
void DialerShellState::dialAttempt(std::shared_ptr<DialLinkRequest> request, std::optional<int64_t> account,
                                   int attempt) {
  if (!mounted()) {
    checking_dial_link_ = false;
    return;
  }
  // Invalidating first makes this attempt judge the account by fresh data and not by the snapshot
  // the previous attempt saw.
  deps_->snapshots().invalidate();
  deps_->snapshots().metadata_snapshot([this, guard = QPointer(this), request, account,
                                        attempt](const Outcome<UiSnapshot>& snapshot) {
    if (!guard) return;
    if (!snapshot.ok()) return finishDialLink(AppError::of(AppError::Kind::kFormat, snapshot.error().message));
    const auto* b_ptr = first_active(snapshot.value());
    // Copied out of the snapshot because the profile is still needed in the callbacks below. The
    // id comparison works on optionals, so two empty ids count as the same account.
    const std::optional<SessionProfile> b = b_ptr ? std::optional<SessionProfile>(*b_ptr) : std::nullopt;
    const std::optional<int64_t> b_id = b ? std::optional<int64_t>(b->id) : std::nullopt;
    if (!mounted() || b_id != account) {
      // The active account changed: the link is dropped without a message.
      checking_dial_link_ = false;
      return;
    }
    // The link may be bound to a certain user and domain, so the id alone is not enough. Without
    // an active account, empty strings are checked.
    if (const Status same = request->validateAccount(b ? b->username : std::string(), b ? b->domain : std::string());
        !same.ok()) {
      return finishDialLink(same.error());
    }
    // The rfind call with position 0 is a prefix test. The transport is compared in upper case, so
    // "tls" and "TLS" both pass, while "udp" or a missing account refuses the link.
    if (request->destination.rfind("sips:", 0) == 0 && upper(b ? b->transport : std::string()) != "TLS") {
      return finishDialLink(link_error("This secure SIP link requires an active account using TLS."));
    }
    auto dial = [this, guard, request, account, attempt] {
      deps_->calls().dial(request->destination, request->video,
                          [this, guard, request, account, attempt](Result<std::string> id) {
                            if (!guard) return;
                            if (id.ok()) {
                              if (mounted()) presentCall(dialledCall(id.value(), request->destination), false);
                              checking_dial_link_ = false;
                              return;
                            }
                            const auto& e = id.error();
                            // Only a missing registration is worth waiting for; other errors are
                            // reported at once. Attempts run from 0 to 19, so a link is dialled at
                            // most 20 times, and the error of the last try is shown.
                            if (e.kind == AppError::Kind::kPlatform && e.code == "not_registered" && attempt < 19) {
                              // The timer has this object as its context, so a pending retry is
                              // dropped if the shell is destroyed. The checking flag remains set
                              // while it waits.
                              QTimer::singleShot(timings_.dial_retry, this, [this, request, account, attempt] {
                                dialAttempt(request, account, attempt + 1);
                              });
                              return;
                            }
                            finishDialLink(e);
                          });
    };
    if (!request->video) return dial();
    if (!b) return finishDialLink(link_error("Video calling is disabled for this account."));
    // A failed lookup counts as disabled, so a video call starts only after a definite yes for
    // this account.
    deps_->accounts().load_video_enabled(b->id, [this, guard, dial](const Outcome<bool>& enabled) {
      if (!guard) return;
      if (!enabled.ok() || !enabled.value()) {
        return finishDialLink(link_error("Video calling is disabled for this account."));
      }
      dial();
    });
  });
}

// Common end for a link check that has an outcome to report. A missing platform handler is passed
// over in silence, as it means the platform offers no dial links and not that a link failed. The
// flag is cleared even when nothing is shown.
void DialerShellState::finishDialLink(const std::optional<AppError>& error) {
  if (error && error->kind != AppError::Kind::kMissingHandler && mounted()) showCallError(shown(*error));
  checking_dial_link_ = false;
}

// Finds the contact an Outlook request refers to and opens the matching conversation page. The
// lambdas below run in this order: directory, hosted members if a hosted profile matches, SIP and
// XMPP state if there are no hosted profiles, then resolve. The result goes to done, which is not
// called if the shell is destroyed on the way.
void DialerShellState::openOutlookMessage(const DialLinkRequest& request, std::function<void(Status)> done) {
  auto guard = QPointer(this);
  deps_->snapshots().metadata_snapshot([this, guard, request, done](const Outcome<UiSnapshot>& s) {
    if (!guard) return;
    if (!s.ok()) return done(AppError::of(AppError::Kind::kFormat, s.error().message));
    const auto* p = first_active_enabled(s.value());
    if (!p) return done(link_error("No active messaging account."));
    const Status valid = request.validateAccount(p->username, p->domain);
    if (!valid.ok()) return done(valid);
    // The inputs are gathered as for the presence published to Outlook.
    struct Inputs {
      SessionProfile account;
      std::optional<HostedProfileSummary> hosted;
      bool any_hosted = false;
      std::vector<ContactSummary> contacts;
      std::vector<TeamMember> members;
      nlohmann::json sip = nlohmann::json::object();
      nlohmann::json xmpp = nlohmann::json::object();
    };
    // Shared so that each asynchronous step can fill in its part and resolve can read the whole.
    auto in = std::make_shared<Inputs>();
    in->account = *p;
    // Records whether any hosted profile exists, which is wider than the match looked for below.
    // With a hosted profile for another account, any_hosted is true while hosted stays empty, and
    // then neither members nor SIP and XMPP state are loaded.
    in->any_hosted = !s.value().hosted_profiles.empty();
    for (const auto& h : s.value().hosted_profiles) {
      if (h.active && h.sip_profile_id == p->profile_id) {
        in->hosted = h;
        break;
      }
    }
    auto resolve = [this, guard, request, done, in] {
      if (!guard) return;
      const std::string& reference = request.destination;
      // The link's reading checked the reference's form.
      const auto target =
          outlookMessageTarget(in->account, in->contacts, in->hosted, in->members, in->sip, reference, in->xmpp);
      if (!target) return done(link_error("Messaging is no longer available for this Outlook contact."));
      // Gathering the inputs took several round trips, so the account is read once more before a
      // page opens. A different, disabled or missing account ends the request with a message.
      deps_->snapshots().metadata_snapshot([this, guard, request, done, in, target](const Outcome<UiSnapshot>& again) {
        if (!guard) return;
        if (!again.ok()) return done(AppError::of(AppError::Kind::kFormat, again.error().message));
        const auto* now = first_active_enabled(again.value());
        if (!mounted() || !now || now->id != in->account.id) {
          return done(link_error("The Outlook account has changed. Reopen the contact card."));
        }
        // The same row may now hold another user.
        const Status still = request.validateAccount(now->username, now->domain);
        if (!still.ok()) return done(still);
        const QString address = QString::fromStdString(target->address);
        const QVariant profile = QVariant::fromValue<qint64>(target->profile_id);
        switch (target->kind) {
          case OutlookMessageKind::sip:
            pushFromListPane(QStringLiteral("/sip-message"),
                             {{"qml", shell_page("SipMessageScreen")}, {"uri", address}, {"profileId", profile},
                              {"displayName", QString::fromStdString(target->display_name)}},
                             true);
            break;
          case OutlookMessageKind::xmpp:
            pushFromListPane(QStringLiteral("/xmpp-chat"),
                             {{"qml", shell_page("XmppChatScreen")}, {"jid", address}, {"profileId", profile}}, true);
            break;
          case OutlookMessageKind::hosted:
            pushFromListPane(QStringLiteral("/hosted-conversation"),
                             {{"qml", shell_page("HostedConversationScreen")}, {"extensionId", address}}, true);
            break;
        }
        done(Ok{});
      });
    };
    auto messaging = [this, guard, in, resolve] {
      if (!guard) return;
      if (in->any_hosted) return resolve();
      sip_simple_.snapshot([this, guard, in, resolve](Result<nlohmann::json> sip) {
        if (!guard) return;
        // A failed or malformed reply leaves the empty object in place, so the lookup goes on with
        // what the other sources give. The same holds for XMPP and the hosted members; only a
        // failed directory snapshot ends the request.
        if (sip.ok() && sip.value().is_object()) in->sip = sip.value();
        xmpp_.snapshot([in, resolve](Result<nlohmann::json> xmpp) {
          if (xmpp.ok() && xmpp.value().is_object()) in->xmpp = xmpp.value();
          resolve();
        });
      });
    };
    deps_->snapshots().directory_snapshot([this, guard, in, messaging, done](const Outcome<UiSnapshot>& directory) {
      if (!guard) return;
      if (!directory.ok()) return done(AppError::of(AppError::Kind::kFormat, directory.error().message));
      in->contacts = directory.value().contacts;
      if (!in->hosted) return messaging();
      services_.hostedDirectory([in, messaging](Result<std::vector<TeamMember>> members) {
        if (members.ok()) in->members = members.value();
        messaging();
      });
    });
  });
}

// Opens the voice messages page when a hosted profile exists. Otherwise it asks the SIP service
// for its mailbox state, then either emits the voicemail dialog request and waits for
// voicemailAnswered, or goes straight to dialling the configured number.
void DialerShellState::openVoicemail() {
  deps_->snapshots().metadata_snapshot([this, guard = QPointer(this)](const Outcome<UiSnapshot>& result) {
    if (!guard || !mounted()) return;
    if (!result.ok()) return showCallError(AppError::of(AppError::Kind::kFormat, result.error().message));
    const UiSnapshot& snapshot = result.value();
    if (!snapshot.hosted_profiles.empty()) {
      QObject* state = makeVoiceMessagesState();
      QVariantMap properties{{"qml", shell_page("VoiceMessagesScreen")}};
      with_page_state(properties, QStringLiteral("voicemail"), state);
      pushShellRoute(QStringLiteral("/voicemail"), properties, true, kept_until_closed(state, this, {}));
      return;
    }
    const auto* active = first_active(snapshot);
    const std::optional<SessionProfile> p = active ? std::optional<SessionProfile>(*active) : std::nullopt;
    std::string number = p ? trimmed(p->voicemail_number) : std::string();
    sip_simple_.command({{"op", "attention"}}, [this, guard, p, number](Result<nlohmann::json> reply) mutable {
      if (!guard || !mounted()) return;
      const nlohmann::json s = reply.ok() && reply.value().is_object() ? reply.value() : nlohmann::json::object();
      // The voicemail account id takes precedence over the profile id. If the service sends 9 and
      // 7 and the active account is 7, the mailbox belongs to another account and is not offered.
      // With neither key, the null fails the integer test below.
      const nlohmann::json account_key = s.contains("voicemailAccountId") ? s["voicemailAccountId"]
                                         : s.contains("profileId")        ? s["profileId"]
                                                                          : nlohmann::json(nullptr);
      const bool available = p && account_key.is_number_integer() && account_key.get<int64_t>() == p->id &&
                             s.value("hosted", nlohmann::json(false)) != true &&
                             s.value("voicemailAvailable", nlohmann::json(false)) == true;
      // Last gate before a voicemail call, shared by the direct path and the dialog's answer. A
      // missing or disabled account and an empty number all end in the same message.
      auto dial_or_refuse = [this, guard, p](std::string number) {
        if (!guard || !mounted()) return;
        if (!p || !p->enabled || number.empty()) {
          messenger_.show(QString::fromStdString(ui::tr("No voicemail number is configured for the selected account.")));
          return;
        }
        dialVoicemail(number);
      };
      if (!available) return dial_or_refuse(number);
      // The number configured on the account wins; the address reported by the service is used
      // only when that is blank.
      if (number.empty() && s.contains("voicemailUri") && s["voicemailUri"].is_string()) {
        number = trimmed(s["voicemailUri"].get<std::string>());
      }
      // Must be stored before the signal below, since a directly connected handler may answer
      // during the emit. A later request replaces an answer still waiting.
      voicemail_answer_ = [this, guard, p, number, dial_or_refuse](bool call) {
        if (!guard || !mounted() || !call) return;
        deps_->snapshots().invalidate();
        deps_->snapshots().metadata_snapshot([this, guard, p, number, dial_or_refuse](const Outcome<UiSnapshot>& again) {
          if (!guard || !mounted() || !again.ok()) return;
          const auto* now = first_active_enabled(again.value());
          // Here p is set, because the dialog is offered only when available is true and that
          // requires an account. If the account changed, was disabled or a hosted profile appeared
          // while the dialog was open, the call is dropped silently.
          if (!now || now->id != p->id || !again.value().hosted_profiles.empty()) return;
          dial_or_refuse(number);
        });
      };
      emit voicemailDialogRequested(static_cast<int>(json_int(s.value("voicemailCount", nlohmann::json(0)))),
                                    static_cast<int>(json_int(s.value("voicemailOldCount", nlohmann::json(0)))));
    });
  });
}

void DialerShellState::voicemailAnswered(bool call) {
  // Moved out and cleared before the call, so a second answer to the same dialog does nothing and
  // a new request made by the callback is not wiped.
  auto answer = std::move(voicemail_answer_);
  voicemail_answer_ = nullptr;
  if (answer) answer(call);
}

void DialerShellState::dialVoicemail(std::string number) {
  deps_->calls().dial(number, false, [this, guard = QPointer(this), number](Result<std::string> id) {
    if (!guard || !mounted()) return;
    if (!id.ok()) return showCallError(id.error());
    presentCall(dialledCall(id.value(), number, "Voicemail"), true);
  });
}

// Takes a pending notification target and goes to it. Done is called on each path, with an error
// only when the channel fails for a reason other than a missing handler; an absent or empty target
// counts as success.
void DialerShellState::checkAttentionNotification(std::function<void(Status)> done) {
  if (!done) done = [](Status) {};
  // Checked before the channel is asked, so during a call the notification is not taken and can be
  // handled by a later check.
  if (current_call_ || presenting_call_) return done(Ok{});
  call_method(channel_, "takePendingAttentionNotification", {},
              [this, guard = QPointer(this), done](Result<uikit::Value> r) {
                if (!guard) return done(Ok{});
                if (!r.ok()) {
                  if (r.error().kind == AppError::Kind::kMissingHandler) return done(Ok{});
                  return done(r.error());
                }
                const auto* target = r.value().get_if<std::string>();
                if (!mounted() || !target || target->empty()) return done(Ok{});
                // The stacks are emptied first, so that the tab or page of the target is not
                // hidden under pages already open.
                popAllForTarget();
                runTarget(*target);
                done(Ok{});
              });
}

void DialerShellState::popAllForTarget() {
  app_pages_.popToFirst();
  if (detail_pages_.exists()) detail_pages_.popToFirst();
}

// Understands three fixed words and two prefixes followed by data; any other target does nothing.
void DialerShellState::runTarget(const std::string& target) {
  if (target == "recents") return selectTab(3);
  if (target == "messages") return selectTab(4);
  if (target == "voicemail") {
    QObject* state = makeVoiceMessagesState();
    QVariantMap properties{{"qml", shell_page("VoiceMessagesScreen")}};
    with_page_state(properties, QStringLiteral("voicemail"), state);
    pushShellRoute(QStringLiteral("/voicemail"), properties, true,
                   kept_until_closed(state, this, [this, guard = QPointer(this)](QVariant) {
                     // Refreshes the attention state once the page closes, since messages may have
                     // been heard there.
                     if (guard && mounted()) attention_->refresh(true);
                   }));
    return;
  }
  if (target.rfind("xmpp-invitation:", 0) == 0) {
    // The link is stored before the check because checkXmppInvitations reads it from the field. If
    // the check cannot run now, the link stays there for a later one.
    pending_invitation_link_ = target;
    selectTab(4);
    return checkXmppInvitations();
  }
  if (target.rfind("sip-message:", 0) == 0) {
    // The prefix "sip-message:" is 12 characters long, and the rest is JSON. Parsing is told not
    // to throw, so bad text gives a discarded value that fails the object test.
    const auto object = nlohmann::json::parse(target.substr(12), nullptr, false);
    if (!object.is_object()) return;
    services_.byoAccounts([this, guard = QPointer(this), object](Result<std::vector<nlohmann::json>> accounts) {
      if (!guard || !mounted() || !accounts.ok()) return;
      for (const auto& account : accounts.value()) {
        const auto configuration = account.value("configuration", nlohmann::json::object());
        // Both the profile and the mailbox must match, so a notification does not open under
        // another mailbox of the same profile. A key missing on both sides compares as null with
        // null and so counts as equal. Without a match, neither the tab nor the page changes.
        if (account.value("profileId", nlohmann::json()) != object.value("profileId", nlohmann::json()) ||
            !configuration.is_object() ||
            configuration.value("mailboxid", nlohmann::json()) != object.value("mailboxId", nlohmann::json())) {
          continue;
        }
        const auto profile_id = [](const nlohmann::json& a) {
          const auto id = a.find("profileId");
          return QVariant::fromValue<qint64>(id != a.end() && id->is_number_integer() ? id->get<int64_t>() : 0);
        };
        selectTab(4);
        pushShellRoute(QStringLiteral("/sip-message"),
                       {{"qml", shell_page("SipMessageScreen")},
                        {"uri", QString::fromStdString(object.value("uri", std::string()))},
                        {"profileId", profile_id(account)},
                        {"sms", true}},
                       true, [](QVariant) {});
        return;
      }
    });
  }
}

// Picks the next invitation to present: one named by a notification link if there is a link,
// otherwise the first valid one not yet alerted. The early returns come before the link is
// cleared, so a link survives a check that cannot run.
void DialerShellState::checkXmppInvitations() {
  if (checking_invitations_ || !attention_->foreground() || current_call_ || presenting_call_) return;
  // One invitation dialog at a time: a review opened from a list tile holds it too.
  if (findChild<XmppInvitationReviewState*>(QString(), Qt::FindDirectChildrenOnly)) return;
  std::optional<XmppInvitation> first;
  for (const auto& invitation : attention_->pending_invitations()) {
    if (invitation.valid() && !invitation.alerted) {
      first = invitation;
      break;
    }
  }
  const auto link = pending_invitation_link_;
  if (!first && !link) return;
  checking_invitations_ = true;
  auto chosen = std::make_shared<std::optional<XmppInvitation>>(first);
  if (!link) return showInvitation(chosen, false, std::nullopt);
  // Cleared once the check has begun, so that it is not followed twice. showInvitation puts it
  // back if the dialog cannot be shown at that moment.
  pending_invitation_link_.reset();
  std::vector<std::string> parts;
  size_t start = 0;
  // Splits the link at its colons, keeping empty parts. "xmpp-invitation:5:42" gives three parts,
  // with profile 5 and invitation 42; any other number of parts is refused below.
  for (size_t colon; (colon = link->find(':', start)) != std::string::npos; start = colon + 1) {
    parts.push_back(link->substr(start, colon - start));
  }
  parts.push_back(link->substr(start));
  xmpp_.command({{"op", "invitations"}}, [this, guard = QPointer(this), chosen, parts,
                                          link](Result<nlohmann::json> reply) {
    if (!guard) return;
    // The invitation chosen from the attention list is dropped here: a link shows its own
    // invitation or none.
    chosen->reset();
    if (reply.ok() && parts.size() == 3) {
      const auto profile = parse_int(parts[1]);
      const auto id = parse_int(parts[2]);
      const auto list = reply.value().is_object() ? reply.value().value("invitations", nlohmann::json()) : nlohmann::json();
      for (const auto& row : XmppService::rows(list)) {
        const auto invitation = XmppInvitation::fromJson(row);
        // Ids are compared as numbers, so "042" and "42" match. An invitation id that is not a
        // number parses to an empty value and cannot equal the id, which is known to be set here.
        if (profile && id && invitation.profileId == *profile && parse_int(invitation.id) == id) {
          *chosen = invitation;
          break;
        }
      }
    }
    showInvitation(chosen, true, link);
  });
}

// Claims the invitation and then asks for its review dialog. An empty invitation just ends the
// check. A failed claim stops an automatic alert but not one from a link, because there the user
// asked for that invitation.
void DialerShellState::showInvitation(std::shared_ptr<std::optional<XmppInvitation>> invitation, bool from_link,
                                      std::optional<std::string> link) {
  if (!*invitation) return afterInvitationCheck();
  const XmppInvitation i = **invitation;
  i.claim(xmpp_, [this, guard = QPointer(this), i, from_link, link](Result<bool> claimed) {
    if (!guard) return;
    const bool ok = claimed.ok() && claimed.value();
    if (!ok && !from_link) return afterInvitationCheck();
    // The shell may have gone to the background or a call may have begun during the claim. A claim
    // that succeeded is released and the link is put back, so the invitation can be presented
    // later.
    if (!mounted() || !attention_->foreground() || current_call_ || presenting_call_) {
      if (ok) i.releaseAlert(xmpp_, [](Status) {});
      if (link) pending_invitation_link_ = link;
      return afterInvitationCheck();
    }
    // Set before the signal, because its handler may take the invitation and empty this field. If
    // it is still set after the emit, no review took it and the check ends here; otherwise the
    // checking flag stays set until the review is over.
    presented_invitation_ = i;
    emit invitationReviewRequested(QString::fromStdString(i.id));
    // A review that took the invitation ends the check when it is over.
    if (presented_invitation_) afterInvitationCheck();
  });
}

// Ends an invitation check. The flag is cleared before the refresh, so a check that the refresh
// leads to is not turned away.
void DialerShellState::afterInvitationCheck() {
  checking_invitations_ = false;
  if (mounted()) attention_->refresh();
}

}  // namespace quillon::ui
