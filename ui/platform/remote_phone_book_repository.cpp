/*
 * Loads contact lists from several remote sources and publishes them as one merged, sorted state.
 * refresh() marks a pass as wanted and drain() runs passes strictly one after another. A pass
 * reads the context over the channel, derives the sources, publishes what the cache holds, then
 * requests one source at a time and publishes again after each. The Pass object carries the
 * working data from callback to callback, while generation_ and the context key tell whether its
 * results still count. Callbacks check a QPointer first where the repository may be gone before
 * the reply comes.
 */
#include "ui/platform/remote_phone_book_repository.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "ui/domain/json_fields.h"
#include "ui/platform/async.h"
#include "ui/platform/channel_call.h"
#include "ui/platform/portal_branding.h"
#include "ui/platform/snapshot_repository.h"
#include "uikit/codec/method_codec.h"

namespace quillon::ui {
namespace {

using Json = PhoneBookJson;
namespace jf = json_fields;

constexpr char kDirectoryPath[] = "/api/v1/cloud-contacts/directory/";
constexpr char kSharedContacts[] = "Shared contacts";

AppError book_error(const char* message) { return AppError::of(AppError::Kind::kFormat, message); }

// Invalid UTF-8 is written as the replacement character instead of throwing, so hashing, caching
// and sending are not stopped by bad text.
std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string sha256_hex(const std::string& text) {
  return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
}

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// A member as it came, null when absent.
Json member_or_null(const Json& object, const char* key) {
  // A value that is not an object counts as having no members, so callers need not check it first.
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? Json(nullptr) : *it;
}

// Gives an empty string both for an absent member and for one that is not text; a caller that must
// tell them apart checks the type itself.
std::string text_member(const Json& object, const char* key) {
  const Json* v = jf::find(object, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Peels off wrappers by following the first of the four keys that is present, so {"result":
// {"contacts": [...]}} ends at the inner list after two steps. Lists, plain values and objects
// with none of the keys come back as they are, and the caller judges them.
Result<Json> unwrap(const Json& value, int depth = 0) {
  // The outermost value has depth 0, so eight nested wrappers pass and a ninth fails, which bounds
  // the recursion.
  if (depth > 8) return book_error("Invalid phonebook envelope");
  if (!value.is_object()) return value;
  for (const char* key : {"result", "results", "contacts", "data"}) {
    if (const auto it = value.find(key); it != value.end()) return unwrap(*it, depth + 1);
  }
  return value;
}

// Texts of a list field, trimmed, without empty ones or repeats.
bool read_list(const Json& row, const char* key, std::vector<std::string>& out) {
  const Json* v = jf::find(row, key);
  // No field counts as an empty list, but a field of another type or an item that is not text
  // makes the caller reject the whole reply.
  if (!v) return true;
  if (!v->is_array()) return false;
  for (const Json& item : *v) {
    if (!item.is_string()) return false;
    const std::string text = trimmed(item.get<std::string>());
    // The first occurrence keeps its place: [" 12 ", "", "12"] gives a single "12".
    if (!text.empty() && std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
  }
  return true;
}

bool managed(const Json& source, const std::string& portal_host) {
  return managedContactDirectory(member_or_null(source, "source"), portal_host).has_value();
}

QString lowered_name(const HostedContact& c) { return QString::fromStdString(c.name()).toLower(); }

}  // namespace

// One bad row fails the whole reply instead of being skipped, so a caller never takes a partial
// list for the full book.
Result<std::vector<HostedContact>> parseRemotePhoneBook(const Json& value, const std::string& source_id) {
  Result<Json> list = unwrap(value);
  if (!list.ok()) return list.error();
  if (!list.value().is_array()) return book_error("Invalid phonebook response");
  std::vector<HostedContact> out;
  std::unordered_map<std::string, size_t> by_id;
  // The order of this table matters: it decides which number comes first in a contact, and with
  // that the main number and the fallback for the name.
  static const struct {
    const char* key;
    const char* type;
    const char* label;
  } kNumberFields[] = {{"HomeNumber", "home", "Home"},
                       {"MobileNumber", "mobile", "Mobile"},
                       {"WorkNumber", "work", "Work"},
                       {"Pellidor", "pellidor", "Pellidor"}};
  for (const Json& row : list.value()) {
    const Json* id = row.is_object() ? jf::find(row, "Id") : nullptr;
    if (!id || !id->is_string() || trimmed(id->get<std::string>()).empty()) {
      return book_error("Invalid phonebook contact");
    }
    HostedContact c;
    // Checked before reading, because text_member would silently turn a name of another type into
    // an empty one.
    for (const char* key : {"FirstName", "LastName"}) {
      const Json* name = jf::find(row, key);
      if (name && !name->is_string()) return book_error("Invalid phonebook field");
    }
    c.first_name = trimmed(text_member(row, "FirstName"));
    c.last_name = trimmed(text_member(row, "LastName"));
    for (const auto& field : kNumberFields) {
      std::vector<std::string> numbers;
      if (!read_list(row, field.key, numbers)) return book_error("Invalid phonebook numbers");
      for (auto& n : numbers) c.numbers.push_back({field.type, field.label, std::move(n), false});
    }
    std::vector<std::string> emails;
    if (!read_list(row, "Email", emails)) return book_error("Invalid phonebook numbers");
    // The first number in table order becomes the main one; without home numbers that is the first
    // mobile number.
    if (!c.numbers.empty()) c.numbers.front().main = true;
    const std::string row_id = id->get<std::string>();
    // The prefix keeps equal row ids of two sources apart. publish() cuts it off again by its
    // length, so both places must agree on this form.
    c.contact_id = source_id + ":" + row_id;
    const std::string source = text_member(row, "ContactSource");
    if (source == "microsoft" || source == "google") c.contact_source = source;
    // The outer trim removes the space left when one name is missing. With both missing, the first
    // number serves as the name, and without numbers the first e-mail address.
    c.display_name = trimmed(c.first_name + " " + c.last_name);
    if (c.display_name.empty() && !c.numbers.empty()) c.display_name = c.numbers.front().number;
    if (c.display_name.empty() && !emails.empty()) c.display_name = emails.front();
    for (size_t i = 0; i < emails.size(); ++i) c.email += (i ? ", " : "") + emails[i];
    // A repeated Id replaces the earlier row in its old place: rows A, B, A give the second A
    // followed by B.
    if (const auto it = by_id.find(row_id); it != by_id.end()) {
      out[it->second] = std::move(c);
    } else {
      by_id.emplace(row_id, out.size());
      out.push_back(std::move(c));
    }
  }
  return out;
}

Json remotePhoneBookParameters(const Json& context, const Json& source, const std::string& portal_host) {
  const std::string code = text_member(context, "operatorCode");
  const std::string context_user = text_member(context, "username");
  std::string username, account;
  // Splits at the last colon, so "a:b:c" gives the user name "a:b" and the account "c". Without a
  // colon, the code is the account if the context names a user, and otherwise the user name.
  if (const auto colon = code.rfind(':'); colon != std::string::npos) {
    username = code.substr(0, colon);
    account = code.substr(colon + 1);
  } else if (context_user.empty()) {
    username = code;
  } else {
    username = context_user;
    account = code;
  }
  Json p = Json::object();
  p["username"] = username;
  p["accountName"] = account;
  p["password"] = text_member(context, "password");
  p["classtype"] = "Brevant";
  p["sipusername"] = text_member(source, "username");
  p["sippassword"] = text_member(source, "password");
  p["sipdomain"] = text_member(source, "domain");
  const Json* url = jf::find(source, "source");
  // The address is passed on only if is_portal_address accepts it for this host and path; for
  // other sources the member is left out of the request.
  if (url && url->is_string() && is_portal_address(url->get<std::string>(), portal_host, kDirectoryPath)) {
    p["directorySource"] = QUrl(QString::fromStdString(url->get<std::string>())).toString().toStdString();
  }
  return p;
}

Result<std::vector<Json>> remotePhoneBookSources(const Json& context, const std::string& portal_host) {
  const Json* code = jf::find(context, "operatorCode");
  // A missing code is allowed, and after_context then ends the pass with an empty state; a code of
  // another type is an error, since text_member would read it as missing.
  if (code && !code->is_string()) return book_error("Phonebook context unavailable");
  std::vector<Json> sources;
  const Json* accounts = jf::find(context, "accounts");
  if (!accounts) return sources;
  if (!accounts->is_array()) return book_error("Phonebook context unavailable");
  for (const Json& account : *accounts) {
    if (!account.is_object()) continue;
    const Json* enabled = jf::find(account, "enabled");
    // Only an explicit false switches an account off; a missing or non-boolean "enabled" leaves it
    // on.
    const bool switched_off = enabled && enabled->is_boolean() && !enabled->get<bool>();
    const auto shared = managedContactDirectory(member_or_null(account, "managedSource"), portal_host);
    // The shared directory becomes a source of its own, as a copy of the account with another
    // address and name. An enabled account that already points to the directory is not copied, as
    // it would be fetched twice; a switched-off one yields just the copy.
    if (shared && (switched_off || member_or_null(account, "source") != Json(*shared))) {
      Json copy = account;
      copy["source"] = *shared;
      copy["displayName"] = kSharedContacts;
      sources.push_back(std::move(copy));
    }
    if (!switched_off) sources.push_back(account);
  }
  return sources;
}

// Passwords and display names stay out of the hash, so changing them keeps the same cache entry.
// Any change to the parts or their order gives new ids, and the cache files written before would
// no longer be found.
std::string remotePhoneBookSourceId(const Json& context, const Json& source) {
  const Json parts = Json::array({member_or_null(context, "operatorCode"), member_or_null(context, "username"), "",
                                  member_or_null(source, "profileId"), member_or_null(source, "username"),
                                  member_or_null(source, "domain"), member_or_null(source, "source")});
  return sha256_hex(compact(parts));
}

// Covers the whole context, passwords included. The ordered JSON type keeps members as they came,
// so the same members in another order give another key.
std::string remotePhoneBookContextKey(const Json& context) { return sha256_hex(compact(context)); }

// ---- the disk cache

std::optional<Json> RemotePhoneBookCache::read(const std::string& source_id) const {
  QFile file(folder_ + "/" + QString::fromStdString(source_id) + ".json");
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const std::string text = file.readAll().toStdString();
  if (!uikit::is_valid_utf8(text)) return std::nullopt;
  // The last argument turns exceptions off; bad JSON comes back as a discarded value, which the
  // next line treats as no entry.
  Json decoded = Json::parse(text, nullptr, false);
  if (decoded.is_discarded() || !decoded.is_object()) return std::nullopt;
  return decoded;
}

void RemotePhoneBookCache::write(const std::string& source_id, const Json& entry) const {
  if (!QDir().mkpath(folder_)) return;
  const QString final_name = folder_ + "/" + QString::fromStdString(source_id) + ".json";
  const QString temporary = final_name + ".tmp";
  {
    // The enclosing block ends the life of this object, so the file is closed before it is
    // renamed.
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    const QByteArray bytes = QByteArray::fromStdString(compact(entry));
    // A short write or failed flush drops the temporary file and leaves the previous entry
    // untouched.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
      file.close();
      QFile::remove(temporary);
      return;
    }
  }
  std::error_code error;
  // std::filesystem::rename replaces an existing target, which QFile::rename refuses to do.
  std::filesystem::rename(temporary.toStdString(), final_name.toStdString(), error);
  if (error) QFile::remove(temporary);
}

void RemotePhoneBookCache::clear() const {
  QDir dir(folder_);
  // Removes the folder with everything in it, so it must hold nothing but the cache; write()
  // creates it again.
  if (dir.exists()) dir.removeRecursively();
}

// ---- the repository

struct AppRemotePhoneBookRepository::Pass {
  bool force = false;
  // The value of generation_ when the pass began. Once the two differ, the pass has been overtaken
  // by stop(), clear() or a move to the background and must not publish.
  int generation = 0;
  std::function<void(PassEnd)> done;
  Json context;
  std::string key;
  std::vector<Json> sources;
  // ids, results and disabled run parallel to sources by index. A result without a value means
  // that neither the cache nor the portal has given contacts for that source so far.
  std::vector<std::string> ids;
  std::vector<std::optional<std::vector<HostedContact>>> results;
  std::vector<bool> disabled;
  std::vector<size_t> order;  // sources in the order they first got a result
  std::string display_name;
  std::set<std::string> failed_sources;
  // Stays set for the rest of the pass, even if later sources succeed.
  bool had_failure = false;
  size_t next = 0;

  void take(size_t i, std::vector<HostedContact> contacts, bool off) {
    // A fresh reply that replaces a cached result keeps its place, so each index stands in the
    // order once and the merge does not shift.
    if (!results[i]) order.push_back(i);
    results[i] = std::move(contacts);
    disabled[i] = off;
  }
};

AppRemotePhoneBookRepository::AppRemotePhoneBookRepository(NativeUiSnapshotRepository* snapshots,
                                                           uikit::UiChannel& channel, Options options,
                                                           QObject* parent)
    : QObject(parent),
      snapshots_(snapshots),
      channel_(channel),
      options_(std::move(options)),
      cache_(options_.cache_folder) {
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (foreground()) refresh(true);
  });
}

AppRemotePhoneBookRepository::~AppRemotePhoneBookRepository() { stop(); }

bool AppRemotePhoneBookRepository::foreground() const {
  return !options_.lifecycle || options_.lifecycle->state() == AppLifecycle::kResumed;
}

void AppRemotePhoneBookRepository::start() {
  if (started_) return;
  started_ = true;
  if (options_.lifecycle) {
    lifecycle_subscription_ = connect(options_.lifecycle, &AppLifecycleSource::changed, this,
                                      [this](AppLifecycle state) { lifecycle_changed(state); });
  }
  if (snapshots_) {
    // Unforced, so a snapshot that leaves the context unchanged costs one context read and no
    // portal requests.
    subscription_ = connect(snapshots_, &NativeUiSnapshotRepository::snapshotUpdated, this, [this] {
      if (foreground()) refresh(false);
    });
  }
  // When started in the background, the first pass waits until lifecycle_changed() reports the
  // return to the foreground.
  if (foreground()) resume();
}

void AppRemotePhoneBookRepository::resume() {
  refresh(true);
  // Starting a running timer restarts it, so the next periodic pass is a full interval away from
  // this one.
  timer_.start(options_.refresh_interval);
}

void AppRemotePhoneBookRepository::lifecycle_changed(AppLifecycle state) {
  if (!started_) return;
  if (state == AppLifecycle::kResumed) return resume();
  // In any state but resumed, the timer rests, a running pass ends at its next generation check,
  // and no further pass follows it.
  timer_.stop();
  ++generation_;
  pending_ = false;
  force_ = false;
}

void AppRemotePhoneBookRepository::stop() {
  started_ = false;
  // running_ is deliberately left alone: a pass in flight still ends through drain(), which resets
  // it and calls the waiters. Resetting it here would let a second pass start beside the first.
  ++generation_;
  pending_ = false;
  timer_.stop();
  if (subscription_) disconnect(subscription_);
  if (lifecycle_subscription_) disconnect(lifecycle_subscription_);
  subscription_ = {};
  lifecycle_subscription_ = {};
}

void AppRemotePhoneBookRepository::clear(ResultCallback<Ok> done) {
  // Must come first: the raised generation keeps a reply still under way from filling the state
  // and the caches again after they are emptied. Updates resume only with another start().
  stop();
  last_key_.clear();
  memory_.clear();
  state_ = RemotePhoneBookState{};
  emit changed();
  cache_.clear();
  if (done) post_to_ui([done] { done(Ok{}); });
}

// Calls made during a pass fold into a single follow-up pass, so three of them cause one more run,
// forced if at least one asked for it. The done callbacks are called once no pass is pending any
// more.
void AppRemotePhoneBookRepository::refresh(bool force, std::function<void()> done) {
  pending_ = true;
  if (force) force_ = true;
  if (done) waiters_.push_back(std::move(done));
  if (running_) return;
  running_ = true;
  drain();
}

void AppRemotePhoneBookRepository::drain() {
  if (!pending_) {
    running_ = false;
    // Moved out before the calls, because a waiter may call refresh(), which adds to waiters_ and,
    // with running_ already false, starts a new pass at once.
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& waiter : waiters) waiter();
    return;
  }
  pending_ = false;
  auto pass = std::make_shared<Pass>();
  pass->force = force_;
  force_ = false;
  pass->generation = generation_;
  // Captures the generation but not the Pass: the Pass owns this function, and a shared pointer
  // back to it would keep both alive for good.
  pass->done = [this, guard = QPointer(this), generation = generation_](PassEnd end) {
    if (!guard) return;
    // A failed pass keeps the contacts already shown and only sets the mark. With no source named,
    // failedFor() answers yes for every kind. The cleared key lets the next unforced refresh try
    // again.
    if (end == PassEnd::kFailed && generation == generation_) {
      last_key_.clear();
      RemotePhoneBookState failed = state_;
      failed.failed = true;
      failed.failed_sources.clear();
      state_ = std::move(failed);
      emit changed();
    }
    drain();
  };
  run_pass(pass);
}

void AppRemotePhoneBookRepository::read_context(ResultCallback<std::optional<Json>> done) {
  call_method(channel_, "remotePhoneBookContext", {}, [done = std::move(done)](Result<uikit::Value> reply) {
    if (!reply.ok()) return done(reply.error());
    const auto* text = reply.value().get_if<std::string>();
    // No text is not an error here but an empty optional; run_pass() treats both as a failed pass,
    // and still_current() as a changed context.
    if (!text || text->empty()) return done(std::optional<Json>());
    if (!uikit::is_valid_utf8(*text)) return done(book_error("Phonebook context unavailable"));
    Json context = Json::parse(*text, nullptr, false);
    // A discarded value is not an object either, so this covers bad JSON as well.
    if (!context.is_object()) return done(book_error("Phonebook context unavailable"));
    done(std::optional<Json>(std::move(context)));
  });
}

void AppRemotePhoneBookRepository::run_pass(std::shared_ptr<Pass> pass) {
  read_context([this, guard = QPointer(this), pass](Result<std::optional<Json>> context) {
    if (!guard) return;
    // An overtaken pass ends quietly, without marking the state as failed.
    if (pass->generation != generation_) return pass->done(PassEnd::kEnded);
    if (!context.ok() || !context.value()) return pass->done(PassEnd::kFailed);
    pass->context = std::move(*context.value());
    after_context(pass);
  });
}

void AppRemotePhoneBookRepository::after_context(std::shared_ptr<Pass> pass) {
  const Json& context = pass->context;
  pass->key = remotePhoneBookContextKey(context);
  Result<std::vector<Json>> sources = remotePhoneBookSources(context, options_.portal.host);
  if (!sources.ok()) return pass->done(PassEnd::kFailed);
  const std::string code = text_member(context, "operatorCode");
  // Contexts without remote books publish an empty state, which also removes contacts left from an
  // earlier context. This stands before the key check so that it applies to unforced passes too.
  if (jf::exactly_true(context, "hosted") || code.empty() || code.rfind("kxro_", 0) == 0 || sources.value().empty()) {
    last_key_.clear();
    state_ = RemotePhoneBookState{};
    emit changed();
    return pass->done(PassEnd::kEnded);
  }
  // last_key_ is set only by a pass that got through all sources without a failure, so an equal
  // key means that the published state is already up to date.
  if (!pass->force && pass->key == last_key_) return pass->done(PassEnd::kEnded);
  pass->sources = std::move(sources.value());
  const size_t count = pass->sources.size();
  pass->results.resize(count);
  pass->disabled.assign(count, false);
  for (size_t i = 0; i < count; ++i) {
    const std::string id = remotePhoneBookSourceId(context, pass->sources[i]);
    pass->ids.push_back(id);
    std::optional<Json> entry;
    // Memory holds the replies stored since the start or the last clear(); the disk is asked only
    // for sources not among them.
    if (const auto it = memory_.find(id); it != memory_.end()) {
      entry = it->second;
    } else {
      entry = cache_.read(id);
    }
    if (!entry) continue;
    // Entries hold the rows as received, so they go through the same checks as a reply; one that
    // no longer parses counts as no entry.
    Result<std::vector<HostedContact>> cached = parseRemotePhoneBook(member_or_null(*entry, "contacts"), id);
    if (!cached.ok()) continue;
    pass->take(i, std::move(cached.value()), jf::exactly_true(*entry, "disabled"));
  }
  // The display name of the web-service books, else of any.
  const bool any_web = std::any_of(pass->sources.begin(), pass->sources.end(),
                                   [&](const Json& s) { return !managed(s, options_.portal.host); });
  // The first name that is not empty wins. Managed books are passed over while a web-service book
  // exists, so if those have no name, the result stays empty.
  for (const Json& source : pass->sources) {
    if (any_web && managed(source, options_.portal.host)) continue;
    pass->display_name = trimmed(text_member(source, "displayName"));
    if (!pass->display_name.empty()) break;
  }
  still_current(pass, [this, guard = QPointer(this), pass](bool current) {
    if (!guard) return;
    if (!current) return pass->done(PassEnd::kEnded);
    // Shows the cached contacts before the first request goes out.
    publish(*pass, false);
    fetch_next(pass);
  });
}

void AppRemotePhoneBookRepository::still_current(std::shared_ptr<Pass> pass, std::function<void(bool)> done) {
  if (pass->generation != generation_) return done(false);
  read_context([this, guard = QPointer(this), pass, done = std::move(done)](Result<std::optional<Json>> context) {
    if (!guard) return;
    // Checked again, because the generation may have risen while the channel call was under way.
    if (pass->generation != generation_) return done(false);
    if (context.ok() && context.value() && remotePhoneBookContextKey(*context.value()) == pass->key) {
      return done(true);
    }
    // Set directly instead of through refresh(): this pass is still running, and the caller
    // answers false by ending it, which leads to drain() and so to the forced pass. A context that
    // can't be read is handled like a changed one.
    pending_ = true;
    force_ = true;
    done(false);
  });
}

// Works as a loop over callbacks: source_done() raises next after publishing and calls this again,
// so there is never more than one request at a time.
void AppRemotePhoneBookRepository::fetch_next(std::shared_ptr<Pass> pass) {
  if (pass->next >= pass->sources.size()) {
    // After a failure the next refresh, forced or not, tries every source again.
    last_key_ = pass->had_failure ? std::string() : pass->key;
    return pass->done(PassEnd::kEnded);
  }
  const Json parameters = remotePhoneBookParameters(pass->context, pass->sources[pass->next], options_.portal.host);
  portalRequest(parameters, [this, guard = QPointer(this), pass](Result<Json> reply) {
    if (!guard) return;
    source_done(pass, std::move(reply));
  });
}

void AppRemotePhoneBookRepository::source_done(std::shared_ptr<Pass> pass, Result<Json> reply) {
  const size_t i = pass->next;
  // Success and failure both go on from here, so one bad source does not keep the following ones
  // from being fetched. The context is checked again right before anything is published.
  auto publish_and_go_on = [this, guard = QPointer(this), pass] {
    still_current(pass, [this, guard, pass](bool current) {
      if (!guard) return;
      if (!current) return pass->done(PassEnd::kEnded);
      publish(*pass, pass->had_failure);
      ++pass->next;
      fetch_next(pass);
    });
  };
  Result<Json> contents = reply.ok() ? unwrap(reply.value()) : Result<Json>(reply.error());
  std::optional<std::vector<HostedContact>> contacts;
  bool off = false;
  Json rows = Json::array();
  if (contents.ok()) {
    // A bare number 200 in place of a list marks the source as switched off. It counts as a
    // success without contacts, and rows stays an empty list so that the cached entry parses
    // later.
    if (contents.value() == Json(200)) {
      off = true;
      contacts.emplace();
    } else {
      rows = contents.value();
      Result<std::vector<HostedContact>> parsed = parseRemotePhoneBook(rows, pass->ids[i]);
      if (parsed.ok()) contacts = std::move(parsed.value());
    }
  }
  // take() is not called on failure, so contacts from the cache remain in the merged list while
  // the failure is shown beside them.
  if (!contacts) {
    record_failure(pass);
    return publish_and_go_on();
  }
  // Checked before storing, so a reply to an outdated context reaches neither memory nor disk.
  still_current(pass, [this, guard = QPointer(this), pass, i, contacts = std::move(*contacts), off, rows,
                       publish_and_go_on](bool current) mutable {
    if (!guard) return;
    if (!current) return pass->done(PassEnd::kEnded);
    Json entry = Json::object();
    entry["contacts"] = rows;
    entry["disabled"] = off;
    memory_[pass->ids[i]] = entry;
    cache_.write(pass->ids[i], entry);
    pass->take(i, std::move(contacts), off);
    publish_and_go_on();
  });
}

void AppRemotePhoneBookRepository::record_failure(std::shared_ptr<Pass> pass) {
  pass->had_failure = true;
  // A shared directory stands for both kinds of contacts, so its failure is recorded under both
  // names.
  if (managed(pass->sources[pass->next], options_.portal.host)) {
    pass->failed_sources.insert("microsoft");
    pass->failed_sources.insert("google");
  } else {
    pass->failed_sources.insert("webService");
  }
}

void AppRemotePhoneBookRepository::publish(const Pass& pass, bool failed) {
  std::vector<HostedContact> merged;
  std::unordered_map<std::string, size_t> by_key;
  for (size_t i : pass.order) {
    const std::string prefix = pass.ids[i] + ":";
    for (const HostedContact& c : *pass.results[i]) {
      // The key leaves out the source prefix, so a contact delivered by two sources with the same
      // row id, names, e-mail and numbers appears once. A difference in one of these keeps both.
      Json key = Json::array({c.contact_id.substr(prefix.size()), c.first_name, c.last_name, c.email});
      for (const auto& n : c.numbers) key.push_back(Json::array({n.type, n.number}));
      const std::string text = compact(key);
      if (const auto it = by_key.find(text); it != by_key.end()) {
        // The later source's copy wins but takes the earlier one's place.
        merged[it->second] = c;
      } else {
        by_key.emplace(text, merged.size());
        merged.push_back(c);
      }
    }
  }
  // Stable, so contacts whose lower-cased names are equal stay in merge order and do not swap
  // between publications.
  std::stable_sort(merged.begin(), merged.end(),
                   [](const HostedContact& a, const HostedContact& b) { return lowered_name(a) < lowered_name(b); });
  RemotePhoneBookState next;
  // False only when every source is switched off: one disabled out of two gives 1 < 2, still
  // available. after_context() has already ended passes without sources.
  next.available =
      static_cast<size_t>(std::count(pass.disabled.begin(), pass.disabled.end(), true)) < pass.sources.size();
  next.failed = failed;
  next.display_name = pass.display_name;
  next.contacts = std::move(merged);
  next.failed_sources = pass.failed_sources;
  state_ = std::move(next);
  emit changed();
}

void AppRemotePhoneBookRepository::portalRequest(const Json& parameters, ResultCallback<Json> done) {
  // A client of its own, so no connection outlives the request.
  auto* network = new QNetworkAccessManager(this);
  PortalExchange exchange;
  exchange.method = "POST";
  exchange.url = "https://" + options_.portal.host + "/parse/functions/RemotePhoneBook";
  exchange.headers = {{"X-Parse-Application-Id", options_.portal.application_id}};
  exchange.body = compact(parameters);
  exchange.tls = options_.portal.tls;
  exchange.open_limit = options_.connect_limit;
  exchange.total_limit = options_.request_limit;
  exchange.max_bytes = options_.max_bytes;
  exchange.too_large_message = "Phonebook response too large";
  portal_exchange(*network, this, std::move(exchange), [network, done = std::move(done)](Result<PortalAnswer> answer) {
    // Deletion waits for the event loop, so the manager is not destroyed inside a callback that
    // its own reply may have raised.
    network->deleteLater();
    if (!answer.ok()) return done(answer.error());
    // Any other status is a failure, other success codes and redirects included, and its body is
    // not read.
    if (answer.value().status != 200) return done(AppError::of(AppError::Kind::kHttp, "Phonebook request failed"));
    if (!uikit::is_valid_utf8(answer.value().body)) return done(book_error("Invalid phonebook response"));
    Json decoded = Json::parse(answer.value().body, nullptr, false);
    if (decoded.is_discarded()) return done(book_error("Invalid phonebook response"));
    done(std::move(decoded));
  });
}

}  // namespace quillon::ui
