/*
 * Keeps the buddy list for a screen: it loads the rows from the SIP and XMPP services, filters and
 * sorts them, and publishes them to a row model. Changes of data, search text or busy flags end in
 * publish(), which rebuilds the rows and emits the signals. Service and editor callbacks may
 * arrive late, so each holds a QPointer and checks it before touching the object. disposed_ stops
 * new work, while refreshing_ and responding_ keep loads and answers from overlapping.
 */
#include "ui/xmpp/buddies/byo_buddies_list_state.h"

#include <QPointer>

#include <algorithm>
#include <cstdio>

#include "ui/controls/contact_avatar_state.h"
#include "ui/messaging/sip_simple_service.h"
#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {
namespace {

using nlohmann::json;

// Gives an empty string for a non-object, a missing key or a value of another type, so callers can
// read loosely shaped rows without checks or exceptions.
std::string text(const json& o, const char* key) {
  if (!o.is_object()) return {};
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A name made of blanks counts as missing, and the address becomes the title.
QString title_of(const json& row) {
  const QString name = QString::fromStdString(text(row, "name")).trimmed();
  return name.isEmpty() ? QString::fromStdString(text(row, "address")) : name;
}

// Either sign is enough: the integer 1 in subscriptionRequested or the exact status text. A JSON
// true is not an integer and doesn't count.
bool has_request(const json& row) {
  const auto it = row.find("subscriptionRequested");
  return (it != row.end() && it->is_number_integer() && it->get<int64_t>() == 1) ||
         text(row, "status") == "Subscription requested";
}

QString key_of(const json& row) { return QString::fromStdString(byo_buddy_key(row)); }

// Whole-program tests read each loaded list from standard output.
bool trace_buddies() {
  // Read once, on the first call; the variable counts when it is set, whatever its value.
  static const bool on = qEnvironmentVariableIsSet("QV_CONTACTS_TRACE");
  return on;
}

}  // namespace

// data_, search_ and timers_ are read from in_, so in_ has to be declared before them. Without
// timers from the caller, the Qt ones are used.
ByoBuddiesListState::ByoBuddiesListState(ByoBuddiesListInputs inputs, QObject* parent)
    : QObject(parent),
      in_(std::move(inputs)),
      data_(in_.data),
      search_(in_.search),
      timers_(in_.timers ? in_.timers : qtRealtimeTimers()) {
  // The callback captures this directly, so poll_ has to be dropped before the object goes;
  // dispose() does that, and the destructor calls it.
  poll_ = timers_->start(in_.poll, true, [this] { refresh(); });
  publish();
}

ByoBuddiesListState::~ByoBuddiesListState() { dispose(); }

// May be called more than once. A load already under way isn't cancelled; its callback sees
// disposed_ and leaves the data alone.
void ByoBuddiesListState::dispose() {
  disposed_ = true;
  poll_.reset();
}

void ByoBuddiesListState::setData(const ByoBuddyData& data) {
  data_ = data;
  publish();
}

void ByoBuddiesListState::setSearch(const QString& text) {
  if (search_ == text) return;
  search_ = text;
  publish();
}

// Filters and sorts afresh on each call, so the rows and the lookups by key work on the same list.
std::vector<json> ByoBuddiesListState::shown() const {
  const QString needle = search_.trimmed().toLower();
  std::vector<std::pair<QString, json>> keyed;
  for (json& row : data_.buddies()) {
    const QString name = QString::fromStdString(text(row, "name"));
    // Name and address are searched as one string, so "lee ann" finds the name "Ann Lee" with the
    // address "ann@host".
    const QString haystack = (name + " " + QString::fromStdString(text(row, "address"))).toLower();
    if (!needle.isEmpty() && !haystack.contains(needle)) continue;
    keyed.emplace_back(name.toLower(), std::move(row));
  }
  // Only the lower-cased names are compared, and rows with equal names keep their order in the
  // data. Rows without a name have an empty key and come first.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<json> out;
  for (auto& [key, row] : keyed) out.push_back(std::move(row));
  return out;
}

// An image carried by the buddy itself wins; the contact's photo is asked for when there is none
// and the row has an integer id.
std::optional<QByteArray> ByoBuddiesListState::photo(const json& row) const {
  if (const auto image = XmppService::buddyImage(row)) return QByteArray::fromStdString(*image);
  const auto id = row.find("id");
  if (in_.contact_photo && id != row.end() && id->is_number_integer()) return in_.contact_photo(id->get<int64_t>());
  return std::nullopt;
}

QVariantList ByoBuddiesListState::rows() const {
  QVariantList out;
  for (const json& row : shown()) {
    const std::string account = text(row, "account");
    const bool xmpp = starts(account, "xmpp:");
    const auto image = photo(row);
    // XMPP rows show a status that is marked for translation, the others their address as it is.
    // Photo bytes are registered as an avatar image and handed on as a URL, which is empty when
    // there is no photo.
    out.push_back(QVariantMap{
        {"key", key_of(row)},
        {"title", title_of(row)},
        {"initialsName", title_of(row)},
        {"subtitle", QString::fromStdString(xmpp ? xmppBuddyStatus(row) : text(row, "address"))},
        {"translateSubtitle", xmpp},
        {"presence", QString::fromStdString(starts(account, "sip") ? text(row, "presenceState") : xmppBuddyPresence(row))},
        {"imageUrl", image ? register_avatar_image(*image).toString() : QString()},
        {"request", has_request(row)},
    });
  }
  return out;
}

// Looks among the shown rows, so a buddy hidden by the current search isn't found. The result is
// the caller's own and stays valid when the list reloads.
std::optional<json> ByoBuddiesListState::find(const QString& key) const {
  for (json& row : shown())
    if (key_of(row) == key) return std::move(row);
  return std::nullopt;
}

// Set the data and flags before calling this. `changed` is emitted each time, flagsChanged only
// when the flags' update reports a difference.
void ByoBuddiesListState::publish() {
  row_model_.setRows(rows());
  if (flags_.update({responding_, refreshing_})) emit flagsChanged();
  emit changed();
}

void ByoBuddiesListState::refresh() { refresh_then({}); }

// `done` runs straight away when the load is skipped, and after publishing when it completes, so a
// caller can rely on it to clear its own state. It isn't run if the object has been destroyed
// meanwhile.
void ByoBuddiesListState::refresh_then(std::function<void()> done) {
  if (disposed_ || refreshing_ || !in_.channel || (in_.route_current && !in_.route_current())) {
    if (done) done();
    return;
  }
  // Set before publish(), so a listener that calls refresh() in response is turned away.
  refreshing_ = true;
  publish();
  QPointer<ByoBuddiesListState> guard(this);
  SipSimpleService sip(*in_.channel);
  XmppService xmpp(*in_.channel);
  ByoBuddyData::load(sip, xmpp, in_.load_limit_ms, [guard, done](ByoBuddyData data) {
    if (!guard) return;
    // Cleared even after dispose(), whereas the loaded data is dropped in that case.
    guard->refreshing_ = false;
    if (!guard->disposed_) guard->data_ = std::move(data);
    if (trace_buddies()) guard->trace();
    guard->publish();
    if (done) done();
  });
}

void ByoBuddiesListState::respond(const QString& key, bool accept) {
  if (disposed_ || responding_ || !in_.channel) return;
  const std::optional<json> found = find(key);
  if (!found) return;
  const json& row = *found;
  // Passed on in whatever JSON type it has, or as null when absent. The contains() test is needed
  // because [] on a const object requires the key to exist.
  const json profile = row.contains("profileId") ? row["profileId"] : json();
  // Stays set until the reload after the answer has finished, so further answers are refused while
  // the old rows may still show the request.
  responding_ = true;
  publish();
  QPointer<ByoBuddiesListState> guard(this);
  XmppService(*in_.channel)
      .command({{"op", "subscription"}, {"profileId", profile}, {"jid", text(row, "jid")}, {"accept", accept}},
               [guard](Result<json> r) {
                 if (!guard) return;
                 // On failure the list isn't reloaded: the message is shown unless disposed, and
                 // the flag is cleared so the user can answer again.
                 if (!r.ok()) {
                   if (!guard->disposed_ && guard->in_.show_message)
                     guard->in_.show_message(QString::fromStdString(XmppService::errorText(r.error())));
                   guard->responding_ = false;
                   return guard->publish();
                 }
                 guard->refresh_then([guard] {
                   if (!guard) return;
                   guard->responding_ = false;
                   guard->publish();
                 });
               });
}

// The editor gets the contact's photo separately from the row, without the buddy's own image that
// photo() would prefer.
void ByoBuddiesListState::openBuddy(const QString& key) {
  if (disposed_ || !in_.open_editor) return;
  const std::optional<json> found = find(key);
  if (!found) return;
  const json& row = *found;
  std::optional<QByteArray> local;
  const auto id = row.find("id");
  if (in_.contact_photo && id != row.end() && id->is_number_integer()) local = in_.contact_photo(id->get<int64_t>());
  QPointer<ByoBuddiesListState> guard(this);
  // Closing without a change does nothing. After a change, the owner's reload runs before this
  // list loads its own rows again.
  in_.open_editor(local, data_, row, [guard](bool changed) {
    if (!guard || !changed || guard->disposed_) return;
    if (guard->in_.reload) guard->in_.reload();
    guard->refresh();
  });
}

void ByoBuddiesListState::trace() const {
  std::string text = "QV_BUDDIES list\n";
  for (const QVariant& row : rows()) {
    const QVariantMap r = row.toMap();
    text += "QV_BUDDIES row title=" + r.value("title").toString().toStdString() +
            " subtitle=" + r.value("subtitle").toString().toStdString() +
            " request=" + (r.value("request").toBool() ? "1" : "0") + "\n";
  }
  // Written as one block and flushed at once, since standard output to a pipe is buffered and a
  // waiting reader would otherwise not see the list yet.
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace quillon::ui
