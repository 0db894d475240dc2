/*
 * Keeps the contact tab layout of the current operator, from the preferences first and then from
 * the portal. ContactTabLayout::parse normalises both, so either source yields a full list. A pass
 * runs from drain through the operator code, the stored layout and the policy request, and returns
 * to drain, which starts another pass if one was requested meanwhile or else releases the waiters.
 * generation_ marks callbacks that stop() has made stale; running_ keeps passes from overlapping.
 */
#include "ui/platform/contact_tab_repository.h"

#include <QPointer>
#include <QString>

#include <algorithm>

#include "ui/domain/json_fields.h"
#include "ui/platform/channel_call.h"
#include "ui/platform/snapshot_repository.h"
#include "uikit/codec/method_codec.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;

AppError layout_error(const char* message) { return AppError::of(AppError::Kind::kFormat, message); }

// Short, one line: what a tab may be called.
bool fits_tab(const QString& text) {
  // The limit counts UTF-16 units before trimming: 39 letters between two spaces make 41 and are
  // refused.
  if (text.size() > 40) return false;
  return std::none_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() < 0x20 || ch.unicode() == 0x7f; });
}

}  // namespace

const std::vector<std::string>& ContactTabLayout::knownSources() {
  static const std::vector<std::string> ids = {"phone",  "favorites", "buddies", "localGroups",
                                               "portal", "microsoft", "google",  "webService"};
  return ids;
}

Result<std::optional<ContactTabLayout>> ContactTabLayout::parse(const Json& value) {
  if (value.is_null()) return std::optional<ContactTabLayout>();
  // There are eight known ids and duplicates are refused below, so a valid list cannot be longer.
  if (!value.is_array() || value.size() > 8) return layout_error("Invalid contact tab layout");
  ContactTabLayout layout;
  auto has = [&](const std::string& id) {
    return std::any_of(layout.sources_.begin(), layout.sources_.end(), [&](const Source& s) { return s.id == id; });
  };
  const auto& known = knownSources();
  for (const Json& element : value) {
    if (!element.is_object()) return layout_error("Invalid contact tab source");
    const auto id = element.find("id");
    const auto visible = element.find("visible");
    if (id == element.end() || !id->is_string() || visible == element.end() || !visible->is_boolean()) {
      return layout_error("Invalid contact tab source");
    }
    const std::string name = id->get<std::string>();
    // has() looks at the entries accepted so far, which is how a repeated id is caught.
    if (std::find(known.begin(), known.end(), name) == known.end() || has(name)) {
      return layout_error("Invalid contact tab source");
    }
    // A "label" on another source is ignored, whatever its type.
    if (name == "portal") {
      if (const auto label = element.find("label"); label != element.end()) {
        if (!label->is_string()) return layout_error("Invalid company tab name");
        const QString text = QString::fromStdString(label->get<std::string>());
        if (!fits_tab(text)) return layout_error("Invalid company tab name");
        layout.label_ = text.trimmed().toStdString();
      }
    }
    layout.sources_.push_back({name, visible->get<bool>()});
  }
  // Sources the portal left out are appended in standard order, shown except for google.
  // Afterwards every known id is present, so the search for "phone" below must succeed.
  for (const auto& id : known) {
    if (!has(id)) layout.sources_.push_back({id, id != "google"});
  }
  // Local groups follow the phone's contacts; buddies are always offered.
  std::erase_if(layout.sources_, [](const Source& s) { return s.id == "localGroups"; });
  const auto phone = std::find_if(layout.sources_.begin(), layout.sources_.end(),
                                  [](const Source& s) { return s.id == "phone"; });
  // The portal's own place and visibility for localGroups are dropped in favour of the phone's.
  // "google, localGroups (hidden), webService, phone" becomes "google, webService, phone,
  // localGroups", with localGroups as visible as phone. The insertion invalidates the phone
  // iterator.
  layout.sources_.insert(phone + 1, Source{"localGroups", phone->visible});
  for (auto& s : layout.sources_) {
    if (s.id == "buddies") s.visible = true;
  }
  return std::optional<ContactTabLayout>(std::move(layout));
}

// Writes the normalised list, so parsing the output gives an equal layout.
ContactTabLayout::Json ContactTabLayout::toJson() const {
  Json out = Json::array();
  for (const auto& s : sources_) {
    Json entry = Json::object();
    entry["id"] = s.id;
    entry["visible"] = s.visible;
    if (s.id == "portal" && !label_.empty()) entry["label"] = label_;
    out.push_back(std::move(entry));
  }
  return out;
}

bool ContactTabLayout::visible(const std::string& id) const {
  return std::any_of(sources_.begin(), sources_.end(), [&](const Source& s) { return s.id == id && s.visible; });
}

AppContactTabRepository::AppContactTabRepository(PolicyCall policy, NativeUiSnapshotRepository* snapshots,
                                                 OperatorCodeCall operator_code, PreferenceStore& preferences,
                                                 QObject* parent)
    : QObject(parent),
      policy_(std::move(policy)),
      snapshots_(snapshots),
      operator_code_(std::move(operator_code)),
      preferences_(preferences) {}

AppContactTabRepository::~AppContactTabRepository() { stop(); }

void AppContactTabRepository::start() {
  // A repeated start() keeps the one connection, which prevents double refreshes per snapshot, but
  // still asks for a pass.
  if (!subscription_ && snapshots_) {
    subscription_ = connect(snapshots_, &NativeUiSnapshotRepository::snapshotUpdated, this, [this] { refresh(); });
  }
  refresh();
}

void AppContactTabRepository::stop() {
  // Callbacks already under way see a different generation and go to drain(). With pending_
  // cleared, that ends the pass and still runs its waiters. Key and layout stay as they are.
  ++generation_;
  pending_ = false;
  if (subscription_) disconnect(subscription_);
  subscription_ = {};
}

void AppContactTabRepository::refresh(std::function<void()> done) {
  pending_ = true;
  if (done) waiters_.push_back(std::move(done));
  // During a pass the request only sets pending_, so several calls are served together by one
  // further pass.
  if (running_) return;
  running_ = true;
  drain();
}

void AppContactTabRepository::drain() {
  if (!pending_) return finish_pass();
  // Cleared before the first asynchronous step; a refresh() arriving from here on sets it again
  // and gets a pass of its own.
  pending_ = false;
  const int generation = generation_;
  operator_code_([this, guard = QPointer(this), generation](Result<std::string> code) {
    // The callback can outlive this object, so the guard is tested before any member is touched.
    if (!guard) return;
    if (!code.ok() || generation != generation_) return drain();
    preferences_.load([this, guard, generation, code = code.value()](bool) {
      if (!guard) return;
      if (generation != generation_) return drain();
      after_code(generation, code);
    });
  });
}

void AppContactTabRepository::finish_pass() {
  running_ = false;
  // The list is moved out first, so a waiter may call refresh() and add to waiters_ without
  // disturbing this loop.
  auto waiters = std::move(waiters_);
  waiters_.clear();
  for (auto& waiter : waiters) waiter();
}

void AppContactTabRepository::after_code(int generation, std::string code) {
  const std::string key = "Brevant:" + code;
  // The stored layout is read only when the key changes; later passes for the same operator keep
  // what the portal last gave.
  if (key != key_) {
    key_ = key;
    tabs_.reset();
    const std::optional<Json> stored = preferences_.get(kContactTabsKeyPrefix + key);
    const std::string text = stored && stored->is_string() ? stored->get<std::string>() : std::string("null");
    // Parsing without exceptions yields a discarded value for bad text. A missing entry was
    // replaced by "null", which parses to no layout.
    const Json decoded = uikit::is_valid_utf8(text) ? Json::parse(text, nullptr, false) : Json(Json::value_t::discarded);
    if (!decoded.is_discarded()) {
      if (auto layout = ContactTabLayout::parse(decoded); layout.ok()) tabs_ = layout.value();
    }
    // Announced even when nothing was stored, since the previous operator's layout has just been
    // dropped.
    emit changed();
  }
  // Without an operator the key is the bare prefix, and something may be stored under it; that is
  // dropped and no policy is requested.
  if (code.empty()) {
    tabs_.reset();
    emit changed();
    return drain();
  }
  policy_(code, [this, guard = QPointer(this), generation, code](Result<Json> policy) {
    if (!guard) return;
    if (generation != generation_) return drain();
    // The policy request takes time, so the operator code is read a second time before its answer
    // is used.
    operator_code_([this, guard, generation, code, policy = std::move(policy)](Result<std::string> again) {
      if (!guard) return;
      if (!again.ok()) return drain();
      if (again.value() != code) {
        // The operator changed under the request: ask again for the new one.
        pending_ = true;
        return drain();
      }
      if (generation != generation_) return drain();
      after_policy(generation, code, policy);
    });
  });
}

void AppContactTabRepository::after_policy(int generation, std::string code, Result<Json> policy) {
  // A failed or malformed answer leaves tabs_ alone, so the layout shown so far survives a portal
  // outage.
  if (!policy.ok() || !policy.value().is_object()) return drain();
  const Json& p = policy.value();
  const auto provider = p.find("providerId");
  const auto tabs = p.find("tabs");
  if (provider == p.end() || !provider->is_string() || provider->get<std::string>() != code || tabs == p.end()) {
    return drain();  // another operator's layout is never shown
  }
  // A null "tabs" is a valid answer: it removes the layout and is stored as "null".
  Result<std::optional<ContactTabLayout>> layout = ContactTabLayout::parse(*tabs);
  if (!layout.ok()) return drain();
  tabs_ = layout.value();
  const std::string text = tabs_ ? tabs_->toJson().dump() : std::string("null");
  // Stored as a JSON string holding the text, the form after_code() reads back. The pass does not
  // wait for the write.
  preferences_.set(kContactTabsKeyPrefix + ("Brevant:" + code), Json(text), [](bool) {});
  if (generation == generation_) emit changed();
  drain();
}

void AppContactTabRepository::clear(ResultCallback<Ok> done) {
  // Stopping first keeps a pass under way from storing its layout again after the removal.
  stop();
  key_.clear();
  tabs_.reset();
  emit changed();
  preferences_.load([this, guard = QPointer(this), done = std::move(done)](bool) {
    if (!guard) return done(Ok{});
    std::vector<std::string> keys;
    for (const auto& key : preferences_.keys()) {
      if (key.rfind(kContactTabsKeyPrefix, 0) == 0) keys.push_back(key);
    }
    // Without keys no removal would report back, so done has to be called here.
    if (keys.empty()) return done(Ok{});
    // The counter is shared by all removals, and done runs once, at the last reply. With three
    // keys of which the second fails, it goes 2, 1, 0 and the failure is reported after the third.
    auto remaining = std::make_shared<size_t>(keys.size());
    auto failed = std::make_shared<bool>(false);
    for (const auto& key : keys) {
      preferences_.remove(key, [remaining, failed, done](bool ok) {
        if (!ok) *failed = true;
        if (--*remaining > 0) return;
        if (*failed) return done(AppError::of(AppError::Kind::kOther, "The contact tab layouts could not be removed."));
        done(Ok{});
      });
    }
  });
}

// The returned function holds the channel by reference, so the channel must outlive it.
AppContactTabRepository::OperatorCodeCall provisioning_operator_code(uikit::UiChannel& channel) {
  return [&channel](ResultCallback<std::string> done) {
    call_method(channel, "provisioningRefreshContext", {}, [done = std::move(done)](Result<uikit::Value> reply) {
      // An error and an empty code differ for the repository: the error ends the pass with the
      // layout kept, while an empty code, also given for unreadable text, drops it.
      if (!reply.ok()) return done(reply.error());
      const auto* text = reply.value().get_if<std::string>();
      if (!text || !uikit::is_valid_utf8(*text)) return done(std::string());
      const Json context = Json::parse(*text, nullptr, false);
      const Json* code = json_fields::find(context, "operatorCode");
      done(code && code->is_string() ? code->get<std::string>() : std::string());
    });
  };
}

}  // namespace quillon::ui
