/*
 * Sends JSON commands to the platform over a channel and shares one polled snapshot among all
 * listeners in the process. A command passes an optional interceptor, then the channel, and its
 * reply is reduced to a JSON object or an error before the caller gets it. The first subscription
 * starts the timer and an immediate refresh; the last one to go stops the timer. The messaging
 * calls build on the same commands, asking each account for its snapshot and merging the answers.
 * The shared state has no lock, so whatever touches it must run on one thread.
 */
#include "ui/messaging/sip_simple_service.h"

#include <QTimer>

#include <algorithm>
#include <set>

#include "ui/platform/async.h"
#include "ui/platform/channel_call.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::json;

// Shared by every instance: the shell, the Outlook publisher and the screens
// each make their own service over the one main channel.
struct Stream {
  struct Entry {
    int id;
    // Not owned. tick() reads through it, so the channel has to outlive the subscription.
    uikit::UiChannel* channel;
    SipSimpleService::Listener listener;
  };
  std::vector<Entry> listeners;
  int next_id = 1;
  QTimer* timer = nullptr;
  bool refreshing = false;
  // A refresh whose channel went away never answers; the next cycle starts
  // with a new generation and ignores it.
  int generation = 0;
  std::chrono::milliseconds interval{2000};
  SipSimpleService::Interceptor interceptor;
};

Stream& stream() {
  static Stream s;
  return s;
}

// Only listeners present now, when the snapshot arrives, are told; one that joins before the
// posted call runs waits for the next snapshot.
void publish(const Json& snapshot) {
  std::set<int> ids;
  for (const auto& e : stream().listeners) ids.insert(e.id);
  post_to_ui([snapshot, ids] {
    // A copy: a listener may leave or join while it is told.
    const auto listeners = stream().listeners;
    for (const auto& e : listeners) {
      if (!ids.count(e.id)) continue;
      // The live list is searched again each time, since an earlier callback may have destroyed
      // this listener's subscription and whatever it captured.
      const bool still = std::any_of(stream().listeners.begin(), stream().listeners.end(),
                                     [&](const Stream::Entry& x) { return x.id == e.id; });
      if (still) e.listener(snapshot);
    }
  });
}

// While one refresh is out, another call sends nothing, and its done is posted without waiting for
// the snapshot.
void refresh_on(uikit::UiChannel& channel, std::function<void()> done) {
  Stream& s = stream();
  if (s.refreshing) {
    if (done) post_to_ui(std::move(done));
    return;
  }
  s.refreshing = true;
  const int generation = s.generation;
  SipSimpleService(channel).snapshot([generation, done = std::move(done)](Result<Json> reply) {
    Stream& s = stream();
    if (s.generation == generation) {
      s.refreshing = false;
      // A failed refresh still publishes, as an empty object, so listeners hear of it as a
      // snapshot without data.
      publish(reply.ok() ? reply.value() : Json::object());
    }
    if (done) done();
  });
}

void tick() {
  Stream& s = stream();
  if (s.listeners.empty()) return;
  refresh_on(*s.listeners.back().channel, {});
}

bool is_true(const Json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

bool equals_one(const Json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_number() && *it == 1;
}

// The result refers into o or to a shared null, so o must outlive it. A missing key and a
// non-object both read as null.
const Json& member(const Json& o, const char* key) {
  static const Json none;
  if (!o.is_object()) return none;
  const auto it = o.find(key);
  return it == o.end() ? none : *it;
}

std::string trimmed(const Json& value) {
  if (!value.is_string()) return {};
  const std::string& t = value.get_ref<const std::string&>();
  const auto* blanks = " \t\r\n\f\v";
  const auto b = t.find_first_not_of(blanks);
  if (b == std::string::npos) return {};
  // For "  Ann " b is 2 and the last non-blank is at 4, so 4 - 2 + 1 = 3 characters are kept.
  return t.substr(b, t.find_last_not_of(blanks) - b + 1);
}

// A conversation is instant messaging unless the provider carries it, when a
// present buddy matches its peer, or when the account has presence without SMS.
bool conversation_im(const Json& conversation, const Json& snapshot, const std::vector<Json>& contacts) {
  if (equals_one(conversation, "provider")) return false;
  const Json& peer = member(conversation, "peer");
  const Json& key = peer.is_null() ? member(conversation, "uri") : peer;
  for (const Json& c : contacts) {
    if (equals_one(c, "presence") && c.contains("messagePeer") && c["messagePeer"] == key) return true;
  }
  return is_true(snapshot, "presenceEnabled") && !is_true(snapshot, "smsEnabled");
}

// accounts and snapshots run in parallel, so both need the same length, with an empty object where
// an account gave no snapshot. The top-level profileId and presenceState come from the first
// account alone; with no accounts they are null.
Json merge(const std::vector<Json>& accounts, const std::vector<Json>& snapshots, std::vector<std::string> errors) {
  Json out = Json::object();
  out["enabled"] = !accounts.empty();
  out["accounts"] = accounts;
  out["errors"] = errors;
  out["presenceEnabled"] = std::any_of(accounts.begin(), accounts.end(), [](const Json& a) { return is_true(a, "presenceEnabled"); });
  out["smsEnabled"] = std::any_of(accounts.begin(), accounts.end(), [](const Json& a) { return is_true(a, "smsEnabled"); });
  out["profileId"] = accounts.empty() ? Json() : member(accounts[0], "profileId");
  out["presenceState"] = snapshots.empty() ? Json() : member(snapshots[0], "presenceState");
  Json contacts = Json::array();
  Json conversations = Json::array();
  for (size_t i = 0; i < accounts.size(); ++i) {
    const Json& account = accounts[i];
    const Json& snapshot = snapshots[i];
    const std::string label = SipSimpleService::accountLabel(account);
    const auto rows = SipSimpleService::rows(member(snapshot, "contacts"));
    // Copied row by row because conversation_im() below still needs the account's own rows, which
    // also keeps a peer from matching a contact of another account.
    for (Json c : rows) {
      c["profileId"] = member(account, "profileId");
      c["accountName"] = member(account, "name");
      c["lineLabel"] = label;
      c["presenceAvailable"] = is_true(snapshot, "presenceEnabled");
      contacts.push_back(std::move(c));
    }
    for (Json c : SipSimpleService::rows(member(snapshot, "conversations"))) {
      c["profileId"] = member(account, "profileId");
      c["accountName"] = member(account, "name");
      c["lineLabel"] = label;
      c["lineCount"] = accounts.size();
      c["im"] = conversation_im(c, snapshot, rows);
      conversations.push_back(std::move(c));
    }
  }
  out["contacts"] = std::move(contacts);
  out["conversations"] = std::move(conversations);
  return out;
}

}  // namespace

void json_command(uikit::UiChannel& channel, const char* method, const char* error_code,
                  const std::string& command, std::function<void(Result<nlohmann::json>)> done) {
  call_method(channel, method, uikit::Value(command),
              [error_code = std::string(error_code), done = std::move(done)](Result<uikit::Value> reply) {
                if (!reply.ok()) return done(reply.error());
                if (reply.value().is_null()) return done(Json::object());
                const auto* text = reply.value().get_if<std::string>();
                auto decoded = text ? Json::parse(*text, nullptr, false) : Json();
                // The text null counts as an empty reply, like a null value. Unparsable text is
                // discarded rather than null, so it fails the object check below, as does a reply
                // that is not a string.
                if (text && decoded.is_null() && !decoded.is_discarded()) decoded = Json::object();
                if (!decoded.is_object()) {
                  return done(AppError::of(AppError::Kind::kFormat, "The reply is not a JSON object."));
                }
                if (const auto it = decoded.find("error"); it != decoded.end() && it->is_string()) {
                  return done(AppError::platform(error_code, it->get<std::string>()));
                }
                done(std::move(decoded));
              });
}

// Json keeps its keys sorted, so they go out in alphabetical order here; ordered_command() keeps
// the order the caller gave.
void SipSimpleService::command(const Json& command, Reply done) {
  ordered_command(nlohmann::ordered_json(command), std::move(done));
}

void SipSimpleService::ordered_command(const nlohmann::ordered_json& command, Reply done) {
  auto& channel = channel_;
  // Holds the channel and the text but not this, so the service may be gone before the interceptor
  // answers; the channel may not.
  auto send = [&channel, text = command.dump()](Reply done) {
    json_command(channel, "sipSimple", "sip_simple", text, std::move(done));
  };
  const auto interceptor = stream().interceptor;
  if (!interceptor) return send(std::move(done));
  interceptor(channel_, Json::parse(command.dump()),
              [send, done = std::move(done)](Result<std::optional<Json>> answer) mutable {
                if (!answer.ok()) return done(answer.error());
                // An answer with a value stands in for the platform's reply; one without a value
                // lets the command go on to the channel.
                if (answer.value()) return done(std::move(*answer.value()));
                send(std::move(done));
              });
}

// Asks for the account list, then for each account's snapshot, and answers once after the last
// one. A failing account adds a line to errors instead of failing the whole call.
void SipSimpleService::messagingSnapshot(Reply done) {
  auto& channel = channel_;
  command({{"op", "messagingAccounts"}}, [&channel, done = std::move(done)](Result<Json> reply) mutable {
    if (!reply.ok()) return done(reply.error());
    if (!reply.value().contains("accounts")) return SipSimpleService(channel).snapshot(std::move(done));
    struct Join {
      std::vector<Json> accounts;
      std::vector<Json> snapshots;
      std::vector<std::optional<std::string>> errors;
      size_t waiting = 0;
      Reply done;
    };
    auto join = std::make_shared<Join>();
    join->accounts = rows(reply.value()["accounts"]);
    join->snapshots.assign(join->accounts.size(), Json::object());
    join->errors.resize(join->accounts.size());
    // Set in full before the first command goes out, so a reply that comes at once cannot bring it
    // to 0 while others are still unasked.
    join->waiting = join->accounts.size();
    join->done = std::move(done);
    auto finish = [join] {
      std::vector<std::string> errors;
      for (auto& e : join->errors)
        if (e) errors.push_back(*e);
      join->done(merge(join->accounts, join->snapshots, std::move(errors)));
    };
    if (join->accounts.empty()) return finish();
    SipSimpleService service(channel);
    for (size_t i = 0; i < join->accounts.size(); ++i) {
      Json ask = {{"op", "snapshot"}, {"profileId", member(join->accounts[i], "profileId")}};
      service.command(ask, [join, i, finish](Result<Json> snapshot) {
        if (snapshot.ok()) {
          join->snapshots[i] = snapshot.value();
        } else {
          const AppError& e = snapshot.error();
          const std::string text = e.kind == AppError::Kind::kPlatform && !e.message.empty() ? e.message : kSipActionFailed;
          join->errors[i] = accountLabel(join->accounts[i]) + ": " + text;
        }
        if (--join->waiting == 0) finish();
      });
    }
  });
}

void SipSimpleService::selectedSmsAccount(std::function<void(Result<std::optional<Json>>)> done) {
  auto& channel = channel_;
  command({{"op", "messagingAccounts"}}, [&channel, done = std::move(done)](Result<Json> reply) mutable {
    if (!reply.ok()) return done(reply.error());
    auto pick = [accounts = rows(reply.value().value("accounts", Json()))](const Json& selected) {
      for (const Json& a : accounts) {
        // A null selection matches nothing; without this check it would equal the null that
        // member() gives for an account lacking a profileId.
        if (!selected.is_null() && member(a, "profileId") == selected && is_true(a, "smsEnabled")) {
          return std::optional<Json>(a);
        }
      }
      return std::optional<Json>();
    };
    if (reply.value().contains("selectedProfileId")) return done(pick(reply.value()["selectedProfileId"]));
    SipSimpleService(channel).snapshot([pick, done = std::move(done)](Result<Json> snapshot) {
      if (!snapshot.ok()) return done(snapshot.error());
      done(pick(member(snapshot.value(), "profileId")));
    });
  });
}

std::vector<Json> SipSimpleService::rows(const Json& value) {
  std::vector<Json> out;
  if (!value.is_array()) return out;
  for (const auto& row : value) {
    if (row.is_object()) out.push_back(row);
  }
  return out;
}

std::string SipSimpleService::accountLabel(const Json& account) {
  const std::string name = trimmed(member(account, "name"));
  return name.empty() ? trimmed(member(account, "username")) : name;
}

// Only the first listener triggers a refresh; later ones wait for the next snapshot, which the
// timer asks for every 2000 ms by default.
std::unique_ptr<SipSimpleService::Subscription> SipSimpleService::listen(Listener listener) {
  Stream& s = stream();
  const bool first = s.listeners.empty();
  const int id = s.next_id++;
  s.listeners.push_back({id, &channel_, std::move(listener)});
  if (first) {
    refresh_on(channel_, {});
    if (!s.timer) {
      s.timer = new QTimer();
      QObject::connect(s.timer, &QTimer::timeout, [] { tick(); });
      s.timer->start(s.interval);
    }
  }
  return std::make_unique<Subscription>(id);
}

SipSimpleService::Subscription::~Subscription() {
  Stream& s = stream();
  std::erase_if(s.listeners, [this](const Stream::Entry& e) { return e.id == id_; });
  if (!s.listeners.empty()) return;
  if (s.timer) {
    s.timer->stop();
    // Deleted from the event loop, since this can run inside the timer's own timeout.
    s.timer->deleteLater();
    s.timer = nullptr;
  }
  // A refresh still out may be on a channel that is going away.
  s.refreshing = false;
  // A refresh sent at generation 0 finds 1 when it answers, so it neither publishes nor clears the
  // flag of a refresh begun since.
  ++s.generation;
}

void SipSimpleService::refresh(std::function<void()> done) { refresh_on(channel_, std::move(done)); }

void SipSimpleService::setInterceptor(Interceptor interceptor) { stream().interceptor = std::move(interceptor); }

// Takes effect at once on a running timer and is kept for the one the next first listener creates.
void SipSimpleService::setRefreshInterval(std::chrono::milliseconds interval) {
  stream().interval = interval;
  if (stream().timer) stream().timer->setInterval(interval);
}

}  // namespace quillon::ui
