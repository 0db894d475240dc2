/*
 * Turns a call's encryption string into the map a view draws, and runs the ZRTP code check over
 * the channel. encryption_indicator first asks encryption_indicator_visible, so a wrong phase or
 * an unknown string yields an empty kind. In ZrtpVerificationState, compare keeps the call's id
 * and code, answer sends that copy, and the reply clears verifying_. compare has to come first,
 * since answer returns at once unless open_ is set.
 */
#include "ui/calls/screens/call_encryption_indicator.h"

#include <QDebug>

#include "ui/l10n/app_localizations.h"
#include "ui/platform/channel_call.h"

namespace quillon::ui {

namespace {

bool local_conference(const CallSession& call) { return call.conference && !call.hostedConference; }

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

bool encryption_indicator_visible(const CallSession& call) {
  if (local_conference(call)) return false;
  if (call.phase != CallPhase::kConnected && call.phase != CallPhase::kHeld) return false;
  const std::string& e = call.encryption;
  return e == "SRTP" || e == "ZRTP-SRTP" || e == "ZRTP negotiating" || e == "ZRTP failed" || e == "DTLS-SRTP";
}

QVariantMap encryption_indicator(const CallSession& call) {
  if (!encryption_indicator_visible(call)) return {{"kind", QString()}};
  auto label = [](const std::string& name) {
    return QVariantMap{{"kind", QStringLiteral("label")},
                       {"label", q(name)},
                       {"tooltip", q(ui::tr("Encryption") + ": " + name)}};
  };
  const std::string& e = call.encryption;
  if (e == "SRTP") return label("SRTP");
  if (e == "DTLS-SRTP") return label("DTLS");
  // Without a code there is nothing to compare, so this is a plain label. It must precede the next
  // test, which takes all remaining ZRTP-SRTP calls.
  if (e == "ZRTP-SRTP" && call.zrtpSas.empty()) return label("ZRTP");
  if (e == "ZRTP-SRTP") {
    const std::string text = ui::tr(call.zrtpVerified ? "ZRTP verified" : "Verify ZRTP");
    return QVariantMap{{"kind", QStringLiteral("zrtp")},
                       {"button", true},
                       {"text", q(text)},
                       {"sas", q(call.zrtpSas)},
                       {"verified", call.zrtpVerified},
                       {"tooltip", q(ui::tr("Encryption") + ": ZRTP. " + text + " \u00b7 " + call.zrtpSas)}};
  }
  // Only "ZRTP negotiating" and "ZRTP failed" get this far; the other strings the visibility check
  // admits have returned above.
  const std::string status = ui::tr(e == "ZRTP failed" ? "Audio encryption failed" : "Securing audio\u2026");
  return QVariantMap{{"kind", QStringLiteral("zrtp")}, {"button", false}, {"text", q(status)}, {"tooltip", q(status)}};
}

ZrtpVerificationState::ZrtpVerificationState(uikit::UiChannel& channel, SnackBarMessenger* messenger, QObject* parent)
    : QObject(parent), channel_(channel), messenger_(messenger) {}

void ZrtpVerificationState::compare(const CallSession& call) {
  if (disposed_ || verifying_ || open_ || call.zrtpSas.empty()) return;
  kept_id_ = call.callId;
  kept_sas_ = call.zrtpSas;
  kept_verified_ = call.zrtpVerified;
  open_ = true;
  emit keptChanged();
  emit dialogRequested();
}

void ZrtpVerificationState::answer(int verdict) {
  if (!open_) return;
  // Cleared before the verdict is examined, so a cancel such as -1 also closes the check and a
  // second answer is dropped.
  open_ = false;
  if (disposed_ || (verdict != 0 && verdict != 1)) return;
  verifying_ = true;
  emit verifyingChanged();
  const uikit::ValueMap args{{"callId", kept_id_}, {"sas", kept_sas_}, {"verified", verdict == 1}};
  call_method(channel_, "verifyZrtpSas", uikit::Value(args), [this, guard = QPointer(this)](Result<uikit::Value> r) {
    // The reply can arrive after this object is destroyed, so guard is tested before disposed_,
    // which is a member.
    if (!guard || disposed_) return;
    qDebug().noquote().nospace() << "QV_CALL_UI zrtp_verify ok=" << r.ok();
    if (!r.ok() && messenger_) {
      messenger_->removeCurrent();
      messenger_->show(q(ui::tr("Could not verify this call. Check the current code and try again.")));
    }
    verifying_ = false;
    emit verifyingChanged();
  });
}

}  // namespace quillon::ui
