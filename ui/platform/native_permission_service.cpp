/*
 * Sends permission requests over the channel and turns the replies into snapshots. statuses,
 * request and skip share ask, which hands the reply map to fromMap, so each answers with a
 * snapshot built from that reply alone; completeSetup reports only success or failure. Channel
 * errors and replies of the wrong shape both reach the callback as an error.
 */
#include "ui/platform/native_permission_service.h"

#include "ui/platform/channel_call.h"

namespace quillon::ui {
namespace {

// Unexpected types become text instead of failing: 3 gives "3", and anything not handled here
// gives its debug form.
std::string as_text(const uikit::Value& value) {
  if (const auto* text = value.get_if<std::string>()) return *text;
  if (const auto* flag = value.get_if<bool>()) return *flag ? "true" : "false";
  if (const auto* n = value.get_if<int32_t>()) return std::to_string(*n);
  if (const auto* n = value.get_if<int64_t>()) return std::to_string(*n);
  return uikit::to_debug_string(value);
}

// False means the key holds something other than a list; a missing or null value leaves the set
// empty. For the list ["camera", false], texts_only yields {"camera"}, and without it the set also
// holds "false".
bool read_set(const uikit::ValueMap& map, const char* key, bool texts_only, std::set<std::string>& out) {
  const uikit::Value* value = map.find(key);
  if (!value || value->is_null()) return true;
  const auto* list = value->get_if<uikit::Value::List>();
  if (!list) return false;
  for (const auto& element : *list) {
    if (texts_only && !element.get_if<std::string>()) continue;
    out.insert(as_text(element));
  }
  return true;
}

}  // namespace

Result<PermissionStatusSnapshot> PermissionStatusSnapshot::fromMap(const uikit::ValueMap& map) {
  PermissionStatusSnapshot out;
  for (const auto& entry : map) {
    const auto* key = entry.key.get_if<std::string>();
    // Entries whose key is not a string are ignored.
    if (!key) continue;
    if (*key == "platform") {
      if (!entry.value.is_null()) out.platform = as_text(entry.value);
      continue;
    }
    // The keys "skipped", "pendingRequests" and "setupComplete" land here too, as text, and are
    // read again below with their real types.
    out.statuses[*key] = entry.value.is_null() ? "unavailable" : as_text(entry.value);
  }
  if (!read_set(map, "skipped", false, out.skipped)) {
    return AppError::of(AppError::Kind::kFormat, "The skipped permissions are not a list.");
  }
  if (!read_set(map, "pendingRequests", true, out.pendingRequests)) {
    return AppError::of(AppError::Kind::kFormat, "The pending permission requests are not a list.");
  }
  const uikit::Value* complete = map.find("setupComplete");
  // A string "true" or a number 1 does not count, and a missing key means false.
  out.setupComplete = complete && complete->get_if<bool>() && *complete->get_if<bool>();
  return out;
}

std::string PermissionStatusSnapshot::statusOf(const std::string& permission) const {
  const auto it = statuses.find(permission);
  return it == statuses.end() ? "unavailable" : it->second;
}

bool PermissionStatusSnapshot::needsDecision() const {
  if (setupComplete) return false;
  for (const auto& [permission, status] : statuses) {
    // These keys sit among the statuses but are not permissions, so their text must not be taken
    // for an undecided one.
    if (permission == "setupComplete" || permission == "skipped" || permission == "pendingRequests") continue;
    if (status == "notDetermined" && !skipped.count(permission)) return true;
  }
  return false;
}

void NativePermissionService::ask(std::string method, uikit::Value arguments, SnapshotCallback done) {
  // The handler captures done and not this, so it does not touch the service when the reply comes.
  call_method(channel_, std::move(method), std::move(arguments), [done = std::move(done)](Result<uikit::Value> reply) {
    if (!reply.ok()) return done(reply.error());
    // A null reply counts as an empty map: platform "unknown", no statuses, and no decision
    // needed.
    if (reply.value().is_null()) return done(PermissionStatusSnapshot::fromMap({}));
    const auto* map = reply.value().get_if<uikit::ValueMap>();
    if (!map) return done(AppError::of(AppError::Kind::kFormat, "The permission statuses are not a map."));
    done(PermissionStatusSnapshot::fromMap(*map));
  });
}

void NativePermissionService::statuses(SnapshotCallback done) { ask("permissionStatuses", {}, std::move(done)); }

void NativePermissionService::request(const std::string& permission, bool openSettingsIfDenied,
                                      SnapshotCallback done) {
  ask("requestPermission",
      uikit::Value(uikit::ValueMap{{"permission", permission}, {"openSettingsIfDenied", openSettingsIfDenied}}),
      std::move(done));
}

void NativePermissionService::skip(const std::string& permission, SnapshotCallback done) {
  ask("skipPermission", uikit::Value(permission), std::move(done));
}

// Any successful reply counts; its value is not looked at.
void NativePermissionService::completeSetup(std::function<void(Status)> done) {
  call_method(channel_, "completePermissionSetup", {}, [done = std::move(done)](Result<uikit::Value> reply) {
    if (!reply.ok()) return done(reply.error());
    done(Ok{});
  });
}

}  // namespace quillon::ui
