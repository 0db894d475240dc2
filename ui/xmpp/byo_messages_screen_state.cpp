/*
 * Merges the XMPP snapshot and the SIP messaging snapshot into one list of conversations and
 * publishes it, filtered and sorted, to the view's models. load() asks XMPP first, then SIP,
 * merges the two answers and hands them to finish(), which stores them and calls publish(). Loads
 * start at construction, on resume, on a timer, when an opened page closes and after a delete.
 * Rows are recomputed from data_, filter_ and query_ on demand, so opening a row or its menu looks
 * the row up again by key. Callbacks hold a QPointer, because answers can arrive after the object
 * has gone.
 */
#include "ui/xmpp/byo_messages_screen_state.h"

#include <QDateTime>
#include <QJSEngine>
#include <QPointer>

#include <algorithm>
#include <cstdio>

#include "ui/desktop/desktop_list_context_menu_state.h"
#include "ui/messaging/attachments/xmpp_attachment.h"
#include "ui/messaging/sip/sip_message_controls.h"
#include "ui/messaging/sip/sip_variant.h"
#include "ui/messaging/sip_simple_service.h"
#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {
namespace {

using nlohmann::json;

const json& member(const json& o, const char* key) { return ByoMessagingPolicy::member(o, key); }
std::string text(const json& o, const char* key) { return ByoMessagingPolicy::text(o, key); }

// Missing, fractional or textual values count as 0.
int64_t integer(const json& o, const char* key) {
  const json& v = member(o, key);
  return v.is_number_integer() ? v.get<int64_t>() : 0;
}

// Number 5 and string "5" give the same text; null, fractions, arrays and objects give an empty
// one.
std::string id_text(const json& v) {
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  return {};
}

std::string lower_trimmed(const QString& s) { return s.trimmed().toLower().toStdString(); }

// A missing or unreadable date sorts as the first of January 1970.
qint64 sort_date(const json& row) {
  const auto date = sipMessageDate(member(row, "date"));
  return date ? date->toMSecsSinceEpoch() : 0;
}

// The parts together keep rows apart that share an id across accounts or between SIP and XMPP. A
// SIP row with profileId 2, jid x and id 7 gives "true-2-x-7"; a null sip leaves the first part
// empty, so the XMPP twin gives "-2-x-7". It must be built from the merged row, because the merge
// fills in sip, jid and profileId.
std::string row_key(const json& row) {
  return id_text(member(row, "sip")) + "-" + id_text(member(row, "profileId")) + "-" + text(row, "jid") + "-" +
         id_text(member(row, "id"));
}

std::string error_message(const AppError& e, const char* fallback) { return e.message.empty() ? fallback : e.message; }

// Null becomes an invalid QVariant, so a page can tell "no profile" from profile 0.
QVariant profile_value(const json& v) { return v.is_null() ? QVariant() : json_to_qvariant(v); }

}  // namespace

// timers_ is initialised from in_, so in_ has to stay declared before it in the class.
ByoMessagesScreenState::ByoMessagesScreenState(ByoMessagesInputs inputs, QObject* parent)
    : QObject(parent),
      in_(std::move(inputs)),
      timers_(in_.timers ? in_.timers : qtRealtimeTimers()),
      invitation_model_(
          [](const QVariantMap& row) {
            // The kind is part of the key too: profileId 2, kind "room" and id 7 give "2/room/7".
            return row.value("profileId").toString() + '/' + row.value("kind").toString() + '/' +
                   row.value("id").toString();
          },
          {"kind", "jid", "from"}, nullptr) {
  if (in_.lifecycle) {
    lifecycle_connection_ = connect(in_.lifecycle, &AppLifecycleSource::changed, this, [this](AppLifecycle state) {
      // Refreshes at once on resume, since the poll below skips its ticks while the app is paused.
      if (state == AppLifecycle::kResumed) reload_if_shown();
    });
  }
  load();
  // The callback captures this without a guard, so the handle in poll_ must not outlive the
  // object; dispose() drops it, and the destructor calls dispose().
  poll_ = timers_->start(in_.poll, true, [this] {
    if (!shown()) return;
    // Only kPaused stops polling; the other lifecycle states, or no lifecycle source at all, let
    // it go on.
    if (in_.lifecycle && in_.lifecycle->state() == AppLifecycle::kPaused) return;
    if (in_.route_current && !in_.route_current()) return;
    load();
  });
}

ByoMessagesScreenState::~ByoMessagesScreenState() { dispose(); }

// Runs from the view and again from the destructor, hence the early return. Between the two the
// object still exists and QPointer guards still pass, which is why late callbacks also have to ask
// shown().
void ByoMessagesScreenState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  disconnect(lifecycle_connection_);
  poll_.reset();
}

// Built afresh from data_ on each call, so it follows every load; before the first one it works
// from an empty object.
ByoMessagingPolicy ByoMessagesScreenState::policy() const {
  return ByoMessagingPolicy::fromSnapshot(data_ ? *data_ : json::object());
}

void ByoMessagesScreenState::load() {
  // One load at a time: a request made while another runs is dropped, not queued. loading_ is
  // cleared only in finish(), so each answer path for a living object has to end there, or no
  // later load would start.
  if (loading_ || !in_.channel) return;
  loading_ = true;
  QPointer<ByoMessagesScreenState> guard(this);
  uikit::UiChannel* channel = in_.channel;
  XmppService(*channel).snapshot([guard, channel](Result<json> x) {
    if (!guard) return;
    std::optional<std::string> problem;
    json data;
    if (x.ok() && x.value().is_object()) {
      data = x.value();
    } else if (x.ok()) {
      // An answer that is not an object counts as an empty snapshot, not as an error.
      data = json::object();
    } else {
      problem = error_message(x.error(), kXmppActionFailed);
      // Starting from the earlier data is harmless even though its conversations already hold SIP
      // rows: problem is now set and never cleared below, so finish() discards this merge when
      // data_ exists. On a first load the base is empty, and the SIP rows can still be shown.
      data = guard->data_ ? *guard->data_ : json::object();
    }
    // Nested rather than parallel, because the merge needs both answers. The lambda is mutable so
    // that it can edit its own copy of data and move it out.
    SipSimpleService(*channel).messagingSnapshot([guard, data = std::move(data), problem](Result<json> s) mutable {
      if (!guard) return;
      try {
        if (!s.ok()) {
          // Replaces an XMPP problem if there was one; a single message is shown.
          problem = error_message(s.error(), kSipActionFailed);
        } else if (s.value().is_object()) {
          const json& sip = s.value();
          std::string lines;
          // Errors reported inside a successful answer also count as a problem: "a" and "b" become
          // two lines of one message.
          for (const json& e : member(sip, "errors").is_array() ? member(sip, "errors") : json::array()) {
            if (!e.is_string()) continue;
            lines += (lines.empty() ? "" : "\n") + e.get<std::string>();
          }
          if (!lines.empty()) problem = lines;
          // Only a real boolean true merges the SIP side; otherwise the XMPP snapshot goes on as
          // it came.
          if (member(sip, "enabled") == json(true)) {
            data["imPresenceEnabled"] = member(sip, "presenceEnabled");
            data["smsEnabled"] = member(sip, "smsEnabled");
            data["sipAccounts"] = member(sip, "accounts");
            const std::vector<json> contacts = SipSimpleService::rows(member(sip, "contacts"));
            json combined = json::array();
            for (json row : XmppService::rows(member(data, "conversations"))) {
              const bool im = ByoMessagingPolicy::flag(member(row, "im"));
              // An XMPP-side row also counts as IM when the policy recognises it as a legacy buddy
              // among the SIP contacts.
              row["im"] = im || ByoMessagingPolicy::legacyBuddy(row, contacts);
              combined.push_back(std::move(row));
            }
            for (json row : SipSimpleService::rows(member(sip, "conversations"))) {
              // This mark decides later which page opens, which service deletes the row and how
              // its key begins.
              row["sip"] = true;
              row["im"] = member(row, "im") == json(true);
              // A copy, not a reference: the next line may write profileId into the row, and the
              // contact loop must still see whether the row came without one.
              const json own_profile = member(row, "profileId");
              if (own_profile.is_null()) row["profileId"] = member(sip, "profileId");
              std::vector<json> same;
              // Names are looked up only among the contacts of the row's own profile; a row that
              // came without a profile may match any contact.
              for (const json& c : contacts)
                if (own_profile.is_null() || member(c, "profileId") == own_profile) same.push_back(c);
              const std::string peer = text(row, "peer");
              row["name"] = sipMessageLabel(peer.empty() ? text(row, "uri") : peer, same);
              // SIP rows carry their uri as jid as well, so that keys and row fields read the same
              // for both kinds.
              row["jid"] = text(row, "uri");
              combined.push_back(std::move(row));
            }
            // Replaced only after both loops have finished, so an exception midway leaves the
            // former conversations in place.
            data["conversations"] = std::move(combined);
          }
        }
      } catch (const json::exception&) {
        // Unexpected JSON types make the library throw. Catching here lets finish() run and clear
        // loading_; otherwise loading would stop for good.
        problem = kXmppActionFailed;
      }
      guard->finish(std::move(data), std::move(problem));
    });
  });
}

// Ends each load, good or bad, and is where loading_ goes back to false, even when the view has
// been disposed.
void ByoMessagesScreenState::finish(json data, std::optional<std::string> problem) {
  loading_ = false;
  if (!shown()) return;
  // With a problem, data that is already there stays whole, so a failed poll does not empty the
  // list. Without earlier data, even a partial result is stored.
  if (!problem || !data_) data_ = std::move(data);
  error_ = std::move(problem);
  const std::vector<std::string> names = policy().filters();
  // The chosen filter may no longer be offered after an account change; the first one offered
  // takes its place, or an empty name when there is none.
  if (std::find(names.begin(), names.end(), filter_) == names.end()) filter_ = names.empty() ? "" : names.front();
  trace();
  publish();
}

// The models are filled before any signal goes out, so that handlers reading them find the new
// rows. Text and flag signals go out only when their group has changed, changed() each time.
void ByoMessagesScreenState::publish() {
  QVariantList tabs;
  for (const QString& name : filters()) tabs.push_back(QVariantMap{{"name", name}});
  filter_model_.setRows(tabs);
  row_model_.setRows(rows());
  invitation_model_.setRows(invitations());
  new_entry_model_.setRows(new_entries());
  if (texts_.update({filter(), error(), empty_text()})) emit textsChanged();
  if (flags_.update({has_content(), body(), offers_any()})) emit flagsChanged();
  emit changed();
}

QStringList ByoMessagesScreenState::filters() const {
  QStringList out;
  for (const std::string& f : policy().filters()) out.push_back(QString::fromStdString(f));
  return out;
}

// Looks at all conversations, ignoring filter and search, so a search without hits does not count
// as having no content.
bool ByoMessagesScreenState::has_content() const {
  if (!data_) return false;
  return !XmppService::rows(member(*data_, "conversations")).empty() || !invitations().isEmpty();
}

// An error takes over the page only when there is nothing to list; otherwise the list stays and
// the error is available beside it.
QString ByoMessagesScreenState::body() const {
  if (!data_ && !error_) return QStringLiteral("loading");
  if (error_ && !has_content()) return QStringLiteral("error");
  return QStringLiteral("list");
}

std::vector<json> ByoMessagesScreenState::visible() const {
  std::vector<json> out;
  if (!data_) return out;
  for (const json& row : XmppService::rows(member(*data_, "conversations"))) {
    if (!ByoMessagingPolicy::matchesFilter(row, filter_)) continue;
    // The spaces keep a query from matching across the end of one field and the start of the next:
    // name "ann" and jid "bob" do not match "annb". The text is lower-cased because query_ is; an
    // empty query matches each row.
    const QString haystack = QString::fromStdString(text(row, "name") + " " + text(row, "jid") + " " +
                                                    text(row, "uri") + " " + text(row, "text"))
                                 .toLower();
    if (!haystack.contains(QString::fromStdString(query_))) continue;
    out.push_back(row);
  }
  // Stable, so that rows with equal or missing dates keep their merged order and do not swap
  // places from one poll to the next.
  std::stable_sort(out.begin(), out.end(), [](const json& a, const json& b) { return sort_date(a) > sort_date(b); });
  return out;
}

QVariantList ByoMessagesScreenState::rows() const {
  QVariantList out;
  // Taken once, so that all rows are dated against the same moment.
  const QDateTime now = QDateTime::currentDateTime();
  const std::vector<json> roster = data_ ? XmppService::rows(member(*data_, "roster")) : std::vector<json>();
  for (const json& row : visible()) {
    const bool sip = member(row, "sip") == json(true);
    const bool room = ByoMessagingPolicy::flag(member(row, "group"));
    const bool chat = ByoMessagingPolicy::flag(member(row, "xmpp"));
    QVariantMap m;
    m["key"] = QString::fromStdString(row_key(row));
    m["sip"] = sip;
    m["room"] = room;
    m["name"] = QString::fromStdString(text(row, "name"));
    m["jid"] = QString::fromStdString(text(row, "jid"));
    // Only XMPP chats have their text turned into an attachment preview; other threads show it
    // unchanged.
    const std::string preview = chat ? XmppAttachment::preview(text(row, "text")) : text(row, "text");
    m["subtitle"] = QString::fromStdString(preview);
    // Only "Photo", "Video" and "File" stand in for the text.
    m["translateSubtitle"] = preview != text(row, "text");
    // A negative count shows as 0.
    m["unread"] = static_cast<qlonglong>(std::max<int64_t>(0, integer(row, "unread")));
    // The SIP tile reads the date itself; the other rows show it the same way.
    m["dateText"] = sipMessageDateText(member(row, "date"), now);
    QStringList participants;
    for (const json& p : member(row, "participants").is_array() ? member(row, "participants") : json::array())
      if (p.is_string()) participants.push_back(QString::fromStdString(p.get<std::string>()));
    m["participants"] = participants;
    m["ownNick"] = QString::fromStdString(text(row, "ownNick"));
    // Rooms get the roster entries of their own account only.
    if (room) {
      QVariantList members;
      for (const json& r : roster)
        if (member(r, "profileId") == member(row, "profileId")) members.push_back(json_to_qvariant(r));
      m["roster"] = members;
    }
    if (sip) m["row"] = json_to_qvariant(row);
    out.push_back(m);
  }
  return out;
}

// Neither the filter nor the search applies to invitations, and ones that do not parse as valid
// are left out.
QVariantList ByoMessagesScreenState::invitations() const {
  QVariantList out;
  if (!data_ || !policy().offersXmpp) return out;
  for (const json& row : XmppService::rows(member(*data_, "invitations"))) {
    if (XmppInvitation::fromJson(row).valid()) out.push_back(json_to_qvariant(row));
  }
  return out;
}

// A pending invitation keeps the text empty even when no conversation matches, since the list then
// still has something to show.
QString ByoMessagesScreenState::empty_text() const {
  if (!visible().empty()) return {};
  if (policy().offersXmpp && !invitations().isEmpty()) return {};
  return query_.empty() ? QStringLiteral("No messages") : QStringLiteral("No results");
}

QVariantList ByoMessagesScreenState::new_entries() const {
  const ByoMessagingPolicy p = policy();
  QVariantList out;
  const bool all = filter_ == "All";
  // Either XMPP or SIP IM is enough for "New IM", while rooms need XMPP. With only IM offered, the
  // filters "All" and "IM" give this entry and "SMS" gives none.
  if ((p.offersXmpp || p.offersIm) && (all || filter_ == "IM"))
    out.push_back(QVariantMap{{"kind", "im"}, {"label", "New IM"}});
  if (p.offersXmpp && (all || filter_ == "Rooms")) out.push_back(QVariantMap{{"kind", "room"}, {"label", "New Room"}});
  if (p.offersSms && (all || filter_ == "SMS")) out.push_back(QVariantMap{{"kind", "sms"}, {"label", "New SMS"}});
  return out;
}

void ByoMessagesScreenState::setQuery(const QString& text) {
  const std::string q = lower_trimmed(text);
  // Compared after trimming and lower-casing, so going from "bob" to " Bob " publishes nothing.
  if (q == query_) return;
  query_ = q;
  publish();
}

// The name is not checked against the offered filters; finish() replaces one that is not offered
// at the next load.
void ByoMessagesScreenState::selectFilter(const QString& name) {
  if (filter_ == name.toStdString()) return;
  filter_ = name.toStdString();
  trace();
  publish();
}

// Whole-program tests read the list shown from standard output.
void ByoMessagesScreenState::trace() {
  // Read once per process; setting the variable later has no effect.
  static const bool on = qEnvironmentVariableIsSet("QV_PAGE_TRACE");
  if (!on) return;
  std::string text = "QV_MESSAGES filter=" + filter_ + " filters=" + filters().join('|').toStdString() + "\n";
  for (const QVariant& row : rows()) {
    const QVariantMap m = row.toMap();
    text += "QV_MESSAGES row room=" + std::string(m.value("room").toBool() ? "1" : "0") +
            " jid=" + m.value("jid").toString().toStdString() + "\n";
  }
  // finish() runs with each poll, so an unchanged list is not printed again.
  if (text == traced_) return;
  traced_ = text;
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// Opens a page and reloads when it closes, whatever it returned, because the conversation may have
// changed meanwhile.
void ByoMessagesScreenState::push_closed(const QString& page, const QVariantMap& args) {
  if (!in_.push) return;
  QPointer<ByoMessagesScreenState> guard(this);
  in_.push(page, args, [guard](QVariant) {
    if (guard) guard->reload_if_shown();
  });
}

std::optional<json> ByoMessagesScreenState::find(const QString& key) const {
  const std::string wanted = key.toStdString();
  // Searches only the rows passing filter and search. visible() returns copies, so moving one out
  // leaves data_ intact.
  for (json& row : visible())
    if (row_key(row) == wanted) return std::move(row);
  return std::nullopt;
}

void ByoMessagesScreenState::open(const QString& key) {
  if (!shown()) return;
  const std::optional<json> found = find(key);
  if (!found) return;
  const json& row = *found;
  const QString name = QString::fromStdString(text(row, "name"));
  // Tested before the XMPP flag, so a row marked as SIP goes to the SIP page whatever else it
  // carries.
  if (member(row, "sip") == json(true)) {
    std::string label;
    // The first account with the row's profileId gives the label; without a match it stays empty.
    for (const json& a : SipSimpleService::rows(data_ ? member(*data_, "sipAccounts") : json())) {
      if (member(a, "profileId") == member(row, "profileId")) {
        label = SipSimpleService::accountLabel(a);
        break;
      }
    }
    return push_closed(QStringLiteral("SipMessageScreen"),
                       {{"uri", QString::fromStdString(text(row, "uri"))},
                        {"sms", member(row, "im") != json(true)},
                        {"profileId", profile_value(member(row, "profileId"))},
                        {"displayName", name},
                        {"accountLabel", QString::fromStdString(label)}});
  }
  if (ByoMessagingPolicy::flag(member(row, "xmpp"))) {
    return push_closed(QStringLiteral("XmppChatScreen"), {{"profileId", profile_value(member(row, "profileId"))},
                                                          {"jid", QString::fromStdString(text(row, "jid"))},
                                                          {"displayName", name},
                                                          {"group", ByoMessagingPolicy::flag(member(row, "group"))}});
  }
  // A legacy thread: the older message screen, with no XMPP side.
  const auto date = sipMessageDate(member(row, "date"));
  push_closed(QStringLiteral("MessageDetailScreen"),
              {{"id", profile_value(member(row, "id"))},
               {"name", name},
               {"text", QString::fromStdString(text(row, "text"))},
               {"date", date ? QVariant(*date) : QVariant()},
               {"unread", static_cast<qlonglong>(integer(row, "unread"))},
               {"xmppProfileId", QVariant()},
               {"xmppJid", QString()},
               {"group", false}});
}

void ByoMessagesScreenState::compose(const QString& kind) {
  if (!shown() || !in_.push) return;
  if (kind == "room") {
    if (!policy().offersXmpp) return;
    return push_closed(QStringLiteral("XmppRoomActionScreen"), {});
  }
  // Other kinds are ignored.
  if (kind != "im" && kind != "sms") return;
  const bool sms = kind == "sms";
  QPointer<ByoMessagesScreenState> guard(this);
  // Pushed directly and not through push_closed(), since the picked recipient is needed to choose
  // the next page.
  in_.push(QStringLiteral("MessageRecipientScreen"), {{"kind", sms ? "SMS" : "IM"}}, [guard, sms](QVariant result) {
    if (!guard || !guard->shown()) return;
    const QVariantMap picked = result.toMap();
    // The picker was closed without a usable recipient, so filter and list stay as they were.
    if (picked.isEmpty() || picked.value("address").toString().isEmpty()) return;
    // Switches to the tab of the new conversation's kind, so that it is the one shown on return.
    guard->filter_ = sms ? "SMS" : "IM";
    guard->publish();
    if (!picked.value("xmpp").toBool()) {
      return guard->push_closed(QStringLiteral("SipMessageScreen"),
                                {{"uri", picked.value("address")},
                                 {"sms", sms},
                                 {"profileId", picked.value("profileId")},
                                 {"displayName", picked.value("name")},
                                 {"accountLabel", picked.value("lineLabel")}});
    }
    guard->push_closed(QStringLiteral("XmppChatScreen"), {{"profileId", picked.value("profileId")},
                                                          {"jid", picked.value("address")},
                                                          {"displayName", picked.value("name")},
                                                          {"group", false}});
  });
}

// The entries hold their own copies of the peer and the row, so they act on the row as it was when
// they were made, even if a load replaces data_ meanwhile. A room, or a row with neither uri nor
// jid, gets no "Call".
std::vector<ByoMessagesScreenState::Action> ByoMessagesScreenState::actions(const json& row) {
  std::vector<Action> out;
  QPointer<ByoMessagesScreenState> guard(this);
  const bool room = ByoMessagingPolicy::flag(member(row, "group"));
  const std::string uri = text(row, "uri");
  const std::string peer = uri.empty() ? text(row, "jid") : uri;
  if (!room && !peer.empty()) {
    out.push_back({"Call", [guard, peer](std::function<void(Status)> done) {
                     if (guard && guard->in_.call_peer) guard->in_.call_peer(peer);
                     // Reports Ok at once; how the call itself goes is not passed on.
                     done(Ok{});
                   }});
  }
  out.push_back({"Delete",
                 [guard, row](std::function<void(Status)> done) {
                   if (!guard || !guard->in_.confirm_deletion) return done(Ok{});
                   guard->in_.confirm_deletion(
                       "Delete conversation?", "This deletes the conversation history on this device.",
                       [guard, row, done](bool yes) {
                         // Declining is not a failure: done still runs, with Ok, so that the
                         // caller is not left waiting.
                         if (!guard || !yes || !guard->in_.channel) return done(Ok{});
                         // A null profileId is sent as 0; an id of 7 without a profile gives id 7
                         // and profileId 0.
                         json command = {{"op", "deleteConversation"},
                                         {"id", member(row, "id")},
                                         {"profileId", member(row, "profileId").is_null() ? json(0) : member(row, "profileId")}};
                         // Reloads after a refusal too, so the list shows what the engine really
                         // holds, and passes the error on through done. done runs even if this
                         // object has gone.
                         auto after = [guard, done](Result<json> r) {
                           if (guard) guard->reload_if_shown();
                           done(r.ok() ? Status(Ok{}) : Status(r.error()));
                         };
                         // The conversation must be deleted by the service that owns it: SIP finds
                         // it by uri, XMPP by jid.
                         if (member(row, "sip") == json(true)) {
                           command["uri"] = text(row, "uri");
                           SipSimpleService(*guard->in_.channel).command(command, after);
                         } else {
                           command["jid"] = text(row, "jid");
                           XmppService(*guard->in_.channel).command(command, after);
                         }
                       });
                 },
                 true});
  return out;
}

DesktopListContextMenuState* ByoMessagesScreenState::makeRowMenu(const QString& key) {
  QPointer<ByoMessagesScreenState> guard(this);
  auto* menu = new DesktopListContextMenuState(
      [guard, key](std::function<void(Result<DesktopListActions>)> done) {
        // Answers with an empty list rather than not at all, so that the menu gets its reply even
        // when the state or the row has gone.
        if (!guard) return done(DesktopListActions{});
        const std::optional<json> row = guard->find(key);
        if (!row) return done(DesktopListActions{});
        DesktopListActions entries;
        for (Action& a : guard->actions(*row)) {
          DesktopListAction entry;
          entry.label = a.label;
          entry.destructive = a.destructive;
          entry.onSelected = a.run;
          entries.push_back(std::move(entry));
        }
        done(std::move(entries));
      },
      in_.messenger, /*open_on_long_press=*/true);
  // Hands the menu to the QML garbage collector, so C++ code must neither delete it nor keep a
  // bare pointer to it.
  QJSEngine::setObjectOwnership(menu, QJSEngine::JavaScriptOwnership);
  return menu;
}

}  // namespace quillon::ui
