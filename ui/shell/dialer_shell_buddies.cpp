// The shell's factories of the unified messages list, the buddy list and
// the buddy editor.

#include <QJSEngine>

#include "ui/contacts/contact_photo_crop_state.h"
#include "ui/contacts/contacts_screen_state.h"
#include "ui/desktop/list_deletion.h"
#include "ui/messaging/hosted/screens/message_detail_state.h"
#include "ui/messaging/sip/sip_variant.h"
#include "ui/shell/dialer_shell_state.h"
#include "ui/shell/shell_text.h"
#include "ui/xmpp/buddies/byo_buddies_list_state.h"
#include "ui/xmpp/buddies/byo_buddy_editor_state.h"
#include "ui/xmpp/byo_messages_screen_state.h"
#include "ui/xmpp/xmpp_account_screen_state.h"

namespace quillon::ui {
namespace {

struct PageRoute {
  const char* page;
  const char* route;
  const char* qml;
};

// The pages pushed with their arguments as they are; the room entry and an
// older thread's detail have their own openers below.
constexpr PageRoute kMessagePages[] = {
    {"SipMessageScreen", "/sip-message", "SipMessageScreen"},
    {"XmppChatScreen", "/xmpp-chat", "XmppChatScreen"},
    {"MessageRecipientScreen", "/message-recipient", "MessageRecipientScreen"},
};

}  // namespace

QObject* DialerShellState::makeByoMessagesState() {
  auto guard = QPointer(this);
  ByoMessagesInputs in;
  in.channel = &channel_;
  in.lifecycle = &lifecycle_;
  in.messenger = &messenger_;
  in.route_current = [guard] { return guard && guard->route_current(); };
  in.push = [guard](const QString& page, const QVariantMap& args, std::function<void(QVariant)> closed) {
    if (!guard || !guard->mounted()) return closed(QVariant());
    if (page == QLatin1String("XmppRoomActionScreen")) {
      guard->openXmppNewRoom([closed = std::move(closed)] { closed(QVariant()); });
      return;
    }
    if (page == QLatin1String("MessageDetailScreen")) {
      MessageSummary summary;
      summary.id = args.value(QStringLiteral("id")).toLongLong();
      summary.name = args.value(QStringLiteral("name")).toString().toStdString();
      summary.text = args.value(QStringLiteral("text")).toString().toStdString();
      summary.unread = args.value(QStringLiteral("unread")).toLongLong();
      auto* state = new MessageDetailState(summary, &guard->deps_->messages(), guard);
      guard->pushHostedPage(QStringLiteral("/message-detail"), QStringLiteral("MessageDetailScreen"), state,
                            std::move(closed));
      return;
    }
    for (const PageRoute& p : kMessagePages) {
      if (page != QLatin1String(p.page)) continue;
      QVariantMap properties = args;
      properties.insert(QStringLiteral("qml"), shell_page(p.qml));
      if (QLatin1String(p.qml) == QLatin1String("PlaceholderScreen")) properties.insert(QStringLiteral("title"), page);
      guard->pushShellRoute(QString::fromLatin1(p.route), properties, true, std::move(closed));
      return;
    }
    closed(QVariant());
  };
  in.confirm_deletion = [guard](const std::string& title, const std::string& message, std::function<void(bool)> done) {
    if (!guard) return done(false);
    confirmListDeletion(guard->app_pages_, title, message, std::move(done));
  };
  in.call_peer = [guard](const std::string& peer) {
    if (!guard) return;
    guard->deps_->calls().dial(peer, false, [guard, peer](Result<std::string> r) {
      if (!guard) return;
      if (!r.ok()) return guard->showCallError(r.error());
      guard->presentCall(dialledCall(r.value(), peer), true);
    });
  };
  in.chat_push = xmppChatPusher();
  auto* state = new ByoMessagesScreenState(std::move(in));
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

QObject* DialerShellState::makeByoBuddiesListState(QObject* contacts) {
  auto guard = QPointer(this);
  QPointer<ContactsScreenState> screen = qobject_cast<ContactsScreenState*>(contacts);
  ByoBuddiesListInputs in;
  in.channel = &channel_;
  if (screen && screen->data()) in.data = screen->data()->buddies();
  if (screen) in.search = screen->search_text();
  in.reload = [screen] {
    if (screen) screen->reload();
  };
  in.contact_photo = [screen](int64_t id) -> std::optional<QByteArray> {
    if (!screen || !screen->data()) return std::nullopt;
    for (const ContactSummary& c : screen->data()->snapshot().contacts) {
      if (c.id != id || !c.image_bytes || c.image_bytes->empty()) continue;
      return QByteArray(reinterpret_cast<const char*>(c.image_bytes->data()), static_cast<qsizetype>(c.image_bytes->size()));
    }
    return std::nullopt;
  };
  in.route_current = [guard] { return guard && guard->route_current(); };
  in.open_editor = [guard](std::optional<QByteArray> image, const ByoBuddyData& data, const nlohmann::json& buddy,
                           std::function<void(bool)> done) {
    if (!guard) return done(false);
    guard->openBuddyEditor(std::move(image), data, buddy, true, std::move(done));
  };
  in.show_message = [guard](const QString& text) {
    if (guard) guard->messenger_.show(text);
  };
  auto* state = new ByoBuddiesListState(std::move(in));
  // The contacts screen passes new buddy data and search texts as it loads.
  if (screen) {
    const ContactsData* seen = screen->data();
    connect(screen.data(), &ContactsScreenState::changed, state, [state, screen, seen]() mutable {
      if (!screen) return;
      state->setSearch(screen->search_text());
      if (screen->data() && screen->data() != seen) {
        seen = screen->data();
        state->setData(seen->buddies());
      }
    });
  }
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

void DialerShellState::openBuddyEditor(std::optional<QByteArray> image, const ByoBuddyData& data,
                                       const std::optional<nlohmann::json>& buddy, bool over_app,
                                       std::function<void(bool)> done) {
  auto guard = QPointer(this);
  ByoBuddyEditorInputs in;
  in.channel = &channel_;
  in.image = std::move(image);
  in.data = data;
  in.buddy = buddy;
  in.confirm_delete = [guard](std::function<void(bool)> answer) {
    if (!guard) return answer(false);
    guard->app_pages_.confirmDestructive("Delete buddy?", "This removes the buddy and stops their presence subscription.",
                                         "Cancel", "Delete", std::move(answer));
  };
  in.open_account = [guard](const std::optional<nlohmann::json>& account, const std::string& domain,
                            std::function<void()> closed) {
    if (!guard) return closed();
    QVariantMap properties{{"qml", shell_page("XmppAccountScreen")}, {"defaultDomain", QString::fromStdString(domain)}};
    if (account) properties.insert("account", json_to_qvariant(*account));
    guard->app_pages_.push(QStringLiteral("/xmpp-account"), properties, true, [closed](QVariant) { closed(); });
  };
  in.load_data = [guard](std::function<void(ByoBuddyData)> done) {
    if (!guard) return done(ByoBuddyData{});
    ByoBuddyData::load(guard->sip_simple_, guard->xmpp_, 2000, std::move(done));
  };
  in.refresh_sip = [guard](std::function<void()> done) {
    if (!guard) return done();
    guard->sip_simple_.refresh(std::move(done));
  };
  in.crop = [guard](const QByteArray& bytes, std::function<void(std::optional<QByteArray>)> done) {
    if (!guard) return done(std::nullopt);
    auto* messenger = &guard->messenger_;
    std::shared_ptr<ContactPhotoCropState> crop(
        new ContactPhotoCropState(bytes, [messenger](const QString& text) { messenger->show(text); }),
        [](QObject* o) { o->deleteLater(); });
    QJSEngine::setObjectOwnership(crop.get(), QJSEngine::CppOwnership);
    guard->app_pages_.push(QStringLiteral("/contact-photo-crop"),
                           {{"qml", shell_page("ContactPhotoCropScreen")},
                            {"crop", QVariant::fromValue<QObject*>(crop.get())},
                            {"required", QStringList{QStringLiteral("crop")}}},
                           true, [crop, done](QVariant result) {
                             const QByteArray png = result.toBool() ? crop->result() : QByteArray();
                             crop->dispose();
                             done(png.isEmpty() ? std::nullopt : std::optional<QByteArray>(png));
                           });
  };
  // The page requires its state, which lives as long as the page.
  auto* state = new ByoBuddyEditorState(std::move(in), this);
  QVariantMap properties{{"qml", shell_page("ByoBuddyEditor")}};
  with_page_state(properties, QStringLiteral("editor"), state);
  auto closed = kept_until_closed(state, this, [done](QVariant result) { done(result.toBool()); });
  if (over_app) app_pages_.push(QStringLiteral("/buddy"), properties, true, closed);
  else pushShellRoute(QStringLiteral("/buddy"), properties, true, closed);
}

}  // namespace quillon::ui
