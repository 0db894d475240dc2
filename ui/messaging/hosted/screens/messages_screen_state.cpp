#include "ui/messaging/hosted/screens/messages_screen_state.h"

#include <QDateTime>
#include <QJSEngine>
#include <QPointer>

#include <algorithm>

#include "ui/l10n/app_localizations.h"
#include "ui/l10n/presence_display.h"
#include "ui/messaging/hosted/hosted_chat_trace.h"
#include "ui/messaging/hosted/screens/hosted_screen_text.h"

namespace quillon::ui {

MessagesScreenState::MessagesScreenState(MessagesScreenInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)) {
  poll_.setInterval(static_cast<int>(inputs_.poll.count()));
  connect(&poll_, &QTimer::timeout, this, [this] {
    if (resumed()) reloadHosted();
  });
  if (inputs_.lifecycle) {
    connect(inputs_.lifecycle, &AppLifecycleSource::changed, this, [this](AppLifecycle state) {
      if (state == AppLifecycle::kResumed) reloadHosted();
    });
  }
  connect(this, &MessagesScreenState::changed, this, [this] {
    std::string line = "state=" + list_state_;
    for (const auto& c : shownConversations()) line += " | " + c.title + " unread=" + std::to_string(c.unread);
    traceHostedChat("list", line);
  });
}

// The page's own dispose() lets go of the app's objects. A state it never
// disposed goes with the QML engine at exit, after them: it only stops what
// it runs itself.
MessagesScreenState::~MessagesScreenState() {
  disposed_ = true;
  poll_.stop();
}

bool MessagesScreenState::resumed() const {
  return !inputs_.lifecycle || inputs_.lifecycle->state() == AppLifecycle::kResumed;
}

void MessagesScreenState::start() {
  if (started_ || disposed_) return;
  started_ = true;
  poll_.start();
  load(true);
}

void MessagesScreenState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  ++generation_;
  poll_.stop();
  if (inputs_.lifecycle) disconnect(inputs_.lifecycle, nullptr, this, nullptr);
}

void MessagesScreenState::realtimeChange(const QString& table) {
  if (table == QLatin1String("rt_conversations")) reloadHosted();
}

void MessagesScreenState::reloadHosted() {
  if (reloading_ || !started_ || disposed_) return;
  load(false);
}

void MessagesScreenState::load(bool prefer_cache) {
  if (!inputs_.metadata) return;
  reloading_ = true;
  const int generation = ++generation_;
  ++hosted_loads_;
  auto finish = [this, guard = QPointer(this), generation] {
    if (!guard || generation != generation_) return;
    reloading_ = false;
    publish();
  };
  inputs_.metadata([this, guard = QPointer(this), generation, prefer_cache, finish](const Outcome<UiSnapshot>& snap) {
    if (!guard || generation != generation_) return;
    if (!snap.ok()) {
      list_state_ = "error";
      if (layout_ == "loading") layout_ = "hosted";
      return finish();
    }
    const auto& profiles = snap.value().hosted_profiles;
    layout_ = profiles.empty() ? "unified" : "hosted";
    local_ = snap.value().messages;
    // The first profile marked active names the user; one active with team chat shows the hosted list.
    own_id_.clear();
    bool team = false;
    for (const auto& p : profiles) {
      if (!p.active) continue;
      if (own_id_.empty()) own_id_ = p.extension_id;
      if (p.team_chat) team = true;
    }
    if (!team || !inputs_.hosted || layout_ == "unified") {
      list_state_ = "local";
      return finish();
    }
    loadDirectory();
    auto network = [this, guard, generation, finish] {
      if (!guard || generation != generation_) return;
      inputs_.hosted->conversations([this, guard, generation, finish](Result<std::vector<Conversation>> list) {
        if (!guard || generation != generation_) return;
        if (list.ok()) {
          conversations_ = std::move(list.value());
          list_state_ = "hosted";
        } else {
          list_state_ = "error";
        }
        finish();
      });
    };
    if (!prefer_cache) return network();
    inputs_.hosted->cachedConversations(
        [this, guard, generation, finish, network](Result<std::optional<std::vector<Conversation>>> cached) {
          if (!guard || generation != generation_) return;
          if (cached.ok() && cached.value()) {
            conversations_ = std::move(*cached.value());
            list_state_ = "hosted";
            finish();
            // The cached list first; the portal's after the next frame.
            QTimer::singleShot(0, this, [this] { reloadHosted(); });
            return;
          }
          network();
        });
  });
}

void MessagesScreenState::loadDirectory() {
  if (directory_requested_ || !inputs_.hosted) return;
  directory_requested_ = true;
  inputs_.hosted->teamMembers([this, guard = QPointer(this)](Result<std::vector<TeamMember>> members) {
    if (!guard || disposed_) return;
    if (members.ok()) members_ = std::move(members.value());
    publish();
  });
}

void MessagesScreenState::publish() {
  row_model_.setRows(rows());
  local_row_model_.setRows(local_rows());
  if (flags_.update({layout(), list_state()})) emit flagsChanged();
  if (texts_.update({query()})) emit textsChanged();
  emit changed();
}

void MessagesScreenState::setQuery(const QString& query) {
  const std::string q = query.toStdString();
  if (q == query_) return;
  query_ = q;
  publish();
}

std::vector<Conversation> MessagesScreenState::shownConversations() const {
  const QString q = QString::fromStdString(query_).trimmed().toLower();
  std::vector<Conversation> out;
  for (const auto& c : conversations_) {
    if (q.isEmpty() || QString::fromStdString(c.title).toLower().contains(q)) out.push_back(c);
  }
  return out;
}

std::vector<MessageSummary> MessagesScreenState::shownLocal() const {
  const QString q = QString::fromStdString(query_).trimmed().toLower();
  std::vector<MessageSummary> out;
  for (const auto& m : local_) {
    if (q.isEmpty() || QString::fromStdString(m.name).toLower().contains(q) ||
        QString::fromStdString(m.text).toLower().contains(q)) {
      out.push_back(m);
    }
  }
  return out;
}

std::string MessagesScreenState::peerOf(const Conversation& c) const {
  if (own_id_.empty() || c.isGroup()) return {};
  for (const auto& p : c.participants) {
    if (p != own_id_) return p;
  }
  return {};
}

QVariantList MessagesScreenState::rows() const {
  QVariantList out;
  for (const auto& c : shownConversations()) {
    QVariantMap row;
    row["id"] = QString::fromStdString(c.conversation_id);
    row["title"] = QString::fromStdString(c.title);
    row["group"] = c.isGroup();
    row["avatarUrl"] = QString::fromStdString(c.avatar_url);
    row["peer"] = QString::fromStdString(peerOf(c));
    row["unread"] = QVariant::fromValue<qint64>(std::max<int64_t>(0, c.unread));
    const bool kind_icon = c.last_message_kind != "text" && !c.last_message_kind.empty();
    row["kindIcon"] = kind_icon ? QString::fromStdString(hostedKindIcon(c.last_message_kind)) : QString();
    row["preview"] = QString::fromStdString(c.last_message_preview);
    // An empty preview without a kind icon says what the conversation is.
    if (c.last_message_preview.empty() && !kind_icon) {
      row["fallback"] = c.isGroup() ? QVariantMap{{"text", "{arg0} members"},
                                                  {"count", QVariant::fromValue<qint64>(c.participants.size())}}
                                    : QVariantMap{{"text", "No messages yet"}};
    }
    QVariantList members;
    for (const auto& m : members_) {
      if (std::find(c.participants.begin(), c.participants.end(), m.extension_id) != c.participants.end()) {
        members.push_back(teamMemberMap(m));
      }
    }
    row["members"] = members;
    row["ownId"] = QString::fromStdString(own_id_);
    out.push_back(row);
  }
  return out;
}

QVariantList MessagesScreenState::local_rows() const {
  QVariantList out;
  const DateTime now{QDateTime::currentMSecsSinceEpoch(), false};
  for (const auto& m : shownLocal()) {
    QVariantMap row;
    row["id"] = QVariant::fromValue<qint64>(m.id);
    row["name"] = QString::fromStdString(m.name);
    row["text"] = QString::fromStdString(m.text);
    row["jid"] = QString::fromStdString(m.xmpp_jid);
    row["group"] = m.is_group_chat;
    row["unread"] = QVariant::fromValue<qint64>(std::max<int64_t>(0, m.unread));
    // The time of day follows the 12/24-hour setting, as every list's does.
    row["when"] = QString::fromStdString(short_date(m.date, current_localizations(), now,
                                                    platform_uses_24_hour_clock()));
    out.push_back(row);
  }
  return out;
}

void MessagesScreenState::open(const QString& conversation_id) {
  if (!inputs_.open_conversation) return;
  for (const auto& c : conversations_) {
    if (QString::fromStdString(c.conversation_id) != conversation_id) continue;
    inputs_.open_conversation(c, peerOf(c), [guard = QPointer(this)] {
      if (guard) guard->reloadHosted();
    });
    return;
  }
}

void MessagesScreenState::openLocal(const QVariant& id) {
  if (!inputs_.open_local) return;
  const QString wanted = id.toString();
  for (const auto& m : shownLocal()) {
    if (QString::number(m.id) == wanted) return inputs_.open_local(m);
  }
}

void MessagesScreenState::newChat(bool group) {
  auto guard = QPointer(this);
  if (!group) {
    if (!inputs_.open_new_chat) return;
    inputs_.open_new_chat([guard] {
      if (guard) guard->reloadHosted();
    });
    return;
  }
  if (!inputs_.open_new_group) return;
  inputs_.open_new_group([guard](std::optional<Conversation> created) {
    if (!guard) return;
    if (!created) return guard->reloadHosted();
    guard->reloadHosted();
    if (!guard->inputs_.open_conversation) return;
    guard->inputs_.open_conversation(*created, "", [guard] {
      if (guard) guard->reloadHosted();
    });
  });
}

void MessagesScreenState::conversationActions(const Conversation& conversation,
                                              std::function<void(Result<DesktopListActions>)> done) {
  auto with_member = [this, guard = QPointer(this), conversation, done](std::optional<TeamMember> peer) {
    if (!guard) return;
    DesktopListActions actions;
    if (!conversation.isGroup() && peer && !peer->extension.empty() && inputs_.call_peer) {
      const std::string number = peer->extension;
      DesktopListAction call;
      call.label = "Call";
      call.onSelected = [guard, number](std::function<void(Status)> finished) {
        if (!guard) return finished(Ok{});
        guard->inputs_.call_peer(number, std::move(finished));
      };
      actions.push_back(std::move(call));
    }
    DesktopListAction remove;
    remove.label = "Delete";
    remove.onSelected = [guard, conversation](std::function<void(Status)> finished) {
      if (!guard || !guard->inputs_.confirm_deletion) return finished(Ok{});
      guard->inputs_.confirm_deletion(
          "Delete conversation?",
          "This hides the conversation and its earlier messages on this device. New messages will appear again.",
          [guard, conversation, finished](bool yes) {
            if (!yes || !guard) return finished(Ok{});
            guard->inputs_.hosted->deleteConversation(conversation, [guard, finished](Result<Ok> r) {
              if (guard) guard->reloadHosted();
              if (!r.ok()) return finished(r.error());
              finished(Ok{});
            });
          });
    };
    remove.destructive = true;
    actions.push_back(std::move(remove));
    done(std::move(actions));
  };
  const std::string peer = peerOf(conversation);
  if (conversation.isGroup() || peer.empty() || !inputs_.hosted) return with_member(std::nullopt);
  inputs_.hosted->teamMembers([peer, with_member](Result<std::vector<TeamMember>> members) {
    if (!members.ok()) return with_member(std::nullopt);
    for (const auto& m : members.value()) {
      if (m.extension_id == peer) return with_member(m);
    }
    with_member(std::nullopt);
  });
}

DesktopListContextMenuState* MessagesScreenState::rowMenu(const QString& conversation_id) {
  const std::string id = conversation_id.toStdString();
  if (auto it = menus_.find(id); it != menus_.end()) return it->second.get();
  auto menu = std::make_unique<DesktopListContextMenuState>(
      [guard = QPointer(this), id](std::function<void(Result<DesktopListActions>)> done) {
        if (!guard) return done(DesktopListActions{});
        for (const auto& c : guard->conversations_) {
          if (c.conversation_id == id) return guard->conversationActions(c, std::move(done));
        }
        done(DesktopListActions{});
      },
      inputs_.messenger, /*open_on_long_press=*/true);
  QJSEngine::setObjectOwnership(menu.get(), QJSEngine::CppOwnership);
  return (menus_[id] = std::move(menu)).get();
}

}  // namespace quillon::ui
