/*
 * Holds the form for adding or editing one buddy and turns a save or delete into a command for the
 * SIP or XMPP service, chosen by the account key. Edits go through publish(), which refreshes the
 * account rows and signals what changed. While busy_ is set, a second command, an account change
 * or a photo change is refused. Callbacks that touch the form check a QPointer and disposed_
 * first, because it may be gone before the answer comes.
 */
#include "ui/xmpp/buddies/byo_buddy_editor_state.h"

#include <QFile>
#include <QPointer>
#include <QUrl>

#include "ui/controls/contact_avatar_state.h"
#include "ui/l10n/app_localizations.h"
#include "ui/messaging/sip_simple_service.h"
#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {
namespace {

using nlohmann::json;

std::string text(const json& o, const char* key) {
  if (!o.is_object()) return {};
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "sip:12" with the prefix "sip:" gives 12. Plain "sip", "sip:" and "sip:abc" give nothing.
std::optional<int64_t> number_after(const std::string& key, const char* prefix) {
  const std::string p(prefix);
  if (key.rfind(p, 0) != 0) return std::nullopt;
  const QString rest = QString::fromStdString(key.substr(p.size()));
  bool ok = false;
  const qlonglong n = rest.toLongLong(&ok);
  return ok ? std::optional<int64_t>(n) : std::nullopt;
}

std::string lower_hex(const QByteArray& bytes) { return bytes.toHex().toStdString(); }

// Picked photos over this are not read; the native side refuses them anyway.
constexpr qint64 kMaxPhotoFile = 20 * 1024 * 1024;

}  // namespace

ByoBuddyEditorState::ByoBuddyEditorState(ByoBuddyEditorInputs inputs, QObject* parent)
    : QObject(parent), in_(std::move(inputs)), data_(in_.data) {
  if (in_.buddy) {
    name_ = QString::fromStdString(text(*in_.buddy, "name"));
    address_ = QString::fromStdString(text(*in_.buddy, "address"));
    const std::string account = text(*in_.buddy, "account");
    if (!account.empty()) account_ = account;
  }
  // A new buddy starts on the first account offered. With none, account_ stays unset and both
  // saving and deleting are refused.
  if (!account_) {
    const auto list = data_.accounts();
    if (!list.empty()) account_ = text(list.front(), "key");
  }
  // An image handed in wins over the buddy's stored one. Neither marks the photo as changed, so an
  // untouched photo isn't sent on save.
  if (in_.image) {
    image_ = in_.image;
  } else if (in_.buddy) {
    if (const auto bytes = XmppService::buddyImage(*in_.buddy)) image_ = QByteArray::fromStdString(*bytes);
  }
  publish();
}

QVariantList ByoBuddyEditorState::accounts() const {
  QVariantList out;
  for (const json& a : data_.accounts())
    out.push_back(QVariantMap{{"key", QString::fromStdString(text(a, "key"))},
                              {"name", QString::fromStdString(text(a, "name"))}});
  return out;
}

QString ByoBuddyEditorState::account_name() const {
  const int index = account_index();
  return index < 0 ? QString() : account_model_.at(index).value(QStringLiteral("name")).toString();
}

void ByoBuddyEditorState::publish() {
  // Must come first: account_name() below reads its text from this model.
  account_model_.setRows(accounts());
  if (fields_.update({name_, address_})) emit fieldsChanged();
  if (flags_.update({account(), account_index(), account_name(), sip(), needs_xmpp_account(), address_read_only(),
                     can_save(), busy_}))
    emit flagsChanged();
  if (texts_.update({error_, image_url()})) emit textsChanged();
  emit changed();
}

bool ByoBuddyEditorState::sip() const { return account_ && (*account_ == "sip" || account_->rfind("sip:", 0) == 0); }

// The name may be blank; only the address is required.
bool ByoBuddyEditorState::can_save() const {
  return !busy_ && account_ && !needs_xmpp_account() && !address_.trimmed().isEmpty();
}

QString ByoBuddyEditorState::image_url() const {
  return image_ ? register_avatar_image(*image_).toString() : QString();
}

void ByoBuddyEditorState::setName(const QString& text) {
  if (name_ == text) return;
  name_ = text;
  publish();
}

void ByoBuddyEditorState::setAddress(const QString& text) {
  if (address_ == text || address_read_only()) return;
  address_ = text;
  publish();
}

void ByoBuddyEditorState::done_busy() {
  if (disposed_) return;
  busy_ = false;
  publish();
}

void ByoBuddyEditorState::run(bool deleting) {
  if (disposed_ || busy_ || !account_ || needs_xmpp_account()) return;
  // Deleting needs an existing buddy but not can_save(), so an entry with a blank address can
  // still be removed.
  if (deleting && !editing()) return;
  if (!deleting && !can_save()) return;
  if (!deleting) return send(false);
  if (!in_.confirm_delete) return;
  QPointer<ByoBuddyEditorState> guard(this);
  in_.confirm_delete([guard](bool yes) {
    // busy_ isn't set while the question is open, so another command may have started meanwhile;
    // hence the second check.
    if (!guard || guard->disposed_ || !yes || guard->busy_) return;
    guard->send(true);
  });
}

void ByoBuddyEditorState::send(bool deleting) {
  if (!in_.channel) return;
  busy_ = true;
  error_.clear();
  publish();
  json command = {{"op", deleting ? "deleteBuddy" : "saveBuddy"}, {"name", name_.trimmed().toStdString()}};
  // Left out when the photo wasn't touched; a removed photo goes as empty text, which keeps the
  // two cases apart.
  if (photo_changed_ && !deleting) command["imageHex"] = image_ ? lower_hex(*image_) : std::string();
  QPointer<ByoBuddyEditorState> guard(this);
  auto finish = [guard](Result<json> r) {
    if (!guard || guard->disposed_) return;
    if (r.ok()) {
      guard->busy_ = false;
      // Emitted last, as a slot may delete this object.
      return emit guard->closeRequested(true);
    }
    const AppError& e = r.error();
    guard->error_ = QString::fromStdString(e.message.empty() ? std::string(kSipActionFailed) : e.message);
    guard->done_busy();
  };
  const std::string key = *account_;
  if (sip()) {
    // Plain "sip" has no number, so the command then carries no profileId.
    if (const auto profile = number_after(key, "sip:")) command["profileId"] = *profile;
    // A new contact, or one without an id, is sent with id 0.
    const json id = in_.buddy && in_.buddy->contains("id") ? (*in_.buddy)["id"] : json(0);
    command["id"] = id;
    command["address"] = address_.trimmed().toStdString();
    // Copied out of in_ so that the refresh still runs if the form is gone by then. After a
    // success the form closes only once the refresh has called back; a failure skips it.
    auto refresh = in_.refresh_sip;
    SipSimpleService(*in_.channel).command(command, [finish, refresh](Result<json> r) {
      if (!r.ok() || !refresh) return finish(std::move(r));
      refresh([finish, r = std::move(r)]() mutable { finish(std::move(r)); });
    });
    return;
  }
  const auto profile = number_after(key, "xmpp:");
  command["profileId"] = profile ? json(*profile) : json();
  command["jid"] = address_.trimmed().toStdString();
  XmppService(*in_.channel).command(command, finish);
}

void ByoBuddyEditorState::chooseAccount(const QString& key) {
  if (disposed_ || busy_ || editing()) return;
  account_ = key.toStdString();
  publish();
  if (key == "xmpp:setup") setupXmpp();
}

void ByoBuddyEditorState::setupXmpp() {
  if (disposed_ || busy_ || !in_.open_account) return;
  // Reads the raw rows rather than xmpp_accounts(), so a disabled account is also passed on to the
  // set-up.
  const std::vector<json> rows = XmppService::rows(data_.xmpp.is_object() && data_.xmpp.contains("accounts")
                                                       ? data_.xmpp["accounts"]
                                                       : json());
  std::optional<json> first;
  if (!rows.empty()) first = rows.front();
  const std::string domain = text(data_.xmpp, "domain");
  QPointer<ByoBuddyEditorState> guard(this);
  in_.open_account(first, domain, [guard] {
    if (!guard || guard->disposed_ || !guard->in_.load_data) return;
    guard->in_.load_data([guard](ByoBuddyData data) {
      if (!guard || guard->disposed_) return;
      guard->data_ = std::move(data);
      const std::vector<json> list = guard->data_.accounts();
      // accounts() lists SIP first, so the first "xmpp:" key is searched for. If XMPP is on but
      // has no enabled account, "xmpp:setup" matches and is chosen again; with XMPP off the first
      // entry is taken.
      guard->account_.reset();
      for (const json& a : list) {
        if (text(a, "key").rfind("xmpp:", 0) == 0) {
          guard->account_ = text(a, "key");
          break;
        }
      }
      if (!guard->account_ && !list.empty()) guard->account_ = text(list.front(), "key");
      guard->publish();
    });
  });
}

void ByoBuddyEditorState::removePhoto() {
  if (disposed_ || busy_ || !image_) return;
  image_.reset();
  photo_changed_ = true;
  publish();
}

// The form stays busy until photoChosen() is called, so the dialog's owner must call it on cancel
// too, with an empty name.
void ByoBuddyEditorState::pickPhoto() {
  if (disposed_ || busy_) return;
  busy_ = true;
  picking_ = true;
  publish();
  emit photoDialogRequested(QStringLiteral("Contact photo"));
}

void ByoBuddyEditorState::photoChosen(const QString& file) {
  if (!picking_) return;
  picking_ = false;
  if (disposed_) return;
  if (file.isEmpty()) return done_busy();
  const QUrl url(file);
  // Takes a file URL or a plain path; the latter has no file scheme and is used as it stands.
  QFile f(url.isLocalFile() ? url.toLocalFile() : file);
  // The size is tested before anything is read; exactly 20 MiB still passes. A missing file has
  // size 0 and fails at open().
  if (f.size() > kMaxPhotoFile || !f.open(QIODevice::ReadOnly) || !in_.crop) {
    error_ = QString::fromStdString(ui::tr("Unable to open contact photo"));
    return done_busy();
  }
  const QByteArray bytes = f.readAll();
  QPointer<ByoBuddyEditorState> guard(this);
  in_.crop(bytes, [guard](std::optional<QByteArray> photo) {
    if (!guard || guard->disposed_) return;
    // No result or an empty one keeps the earlier photo and leaves photo_changed_ as it was.
    if (photo && !photo->isEmpty()) {
      guard->image_ = std::move(photo);
      guard->photo_changed_ = true;
    }
    guard->done_busy();
  });
}

}  // namespace quillon::ui
