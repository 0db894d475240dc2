/*
 * Decides what a permission request or skip does and reports the state as one snapshot.
 * PermissionSetup holds no state beyond its key path and its Operations, through which it reads
 * statuses and flags anew on each call. stored_flag_operations supplies just the two flag
 * functions, so its caller has to set the other three before they are needed.
 * permission_snapshot_value then turns a snapshot into the map sent over the channel.
 */
#include "host/permission_setup.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <memory>

#include "host/dbus_notifications.h"

namespace quillon::host {

namespace {

constexpr const char* kPermissions[] = {"microphone", "camera", "notifications"};

// The flag for camera is "Skipped.camera"; snapshot, request and skip all have to build the name
// here to meet on the same flag.
std::string skip_flag(const std::string& name) { return "Skipped." + name; }

}  // namespace

PermissionSetup::PermissionSetup(std::string identity, Operations operations)
    : key_path_("Software\\Quillon\\" + identity + "\\PermissionSetupV1"), operations_(std::move(operations)) {}

bool PermissionSetup::is_supported_permission(const std::string& name) {
  for (const char* p : kPermissions) {
    if (name == p) return true;
  }
  return false;
}

PermissionSetup::Snapshot PermissionSetup::snapshot() {
  Snapshot s;
  for (const char* p : kPermissions) {
    s.statuses.emplace_back(p, operations_.status(p));
    if (operations_.read_flag(skip_flag(p))) s.skipped.insert(p);
  }
  // Contacts is reported but is not in kPermissions, so requesting or skipping it is refused.
  s.statuses.emplace_back("contacts", "unavailable");
  s.setup_complete = operations_.read_flag("SetupComplete");
  return s;
}

int PermissionSetup::request(const std::string& name, bool open_settings_if_denied) {
  if (!is_supported_permission(name)) return kUnsupported;
  const std::string status = operations_.status(name);
  if (status == "granted" || status == "unavailable") return kNothingToDo;
  // A denied permission is left alone unless the caller asks for the settings page; notDetermined
  // goes on whatever the argument says.
  if ((status == "denied" || status == "restricted") && !open_settings_if_denied) return kNothingToDo;
  if (!operations_.is_foreground()) return kNotForeground;
  if (!operations_.open_settings(name)) return kSettingsNotOpened;
  // The skip mark is cleared last, so a request made in the background or a page that did not open
  // leaves it as it was.
  return operations_.write_flag(skip_flag(name), false) ? kSettingsOpened : kFlagNotWritten;
}

bool PermissionSetup::skip(const std::string& name) {
  if (!is_supported_permission(name)) return false;
  return operations_.write_flag(skip_flag(name), true);
}

bool PermissionSetup::complete() { return operations_.write_flag("SetupComplete", true); }

uikit::Value permission_snapshot_value(const PermissionSetup::Snapshot& snapshot) {
  uikit::Value::List skipped;
  for (const auto& name : snapshot.skipped) skipped.emplace_back(name);  // std::set: alphabetical
  uikit::ValueMap map{{"platform", "windows"},
                      {"setupComplete", snapshot.setup_complete},
                      {"skipped", uikit::Value(std::move(skipped))},
                      {"pendingRequests", uikit::Value(uikit::Value::List{})}};
  for (const auto& [name, status] : snapshot.statuses) map.set(uikit::Value(name), uikit::Value(status));
  return uikit::Value(std::move(map));
}

PermissionSetup::Operations stored_flag_operations(platform::SettingsStore store, std::string key_path) {
  // Both lambdas share one store through the pointer, which also keeps it alive for as long as any
  // copy of the operations exists.
  auto shared = std::make_shared<platform::SettingsStore>(std::move(store));
  PermissionSetup::Operations ops;
  ops.read_flag = [shared, key_path](const std::string& name) { return shared->read_dword(key_path, name) == 1u; };
  ops.write_flag = [shared, key_path](const std::string& name, bool value) {
    std::string error;
    return shared->write_dword(key_path, name, value ? 1 : 0, error);
  };
  return ops;
}

bool notification_service_available() {
  if (!session_bus_configured()) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  // An invalid D-Bus reply yields false from value(), which counts as no service.
  return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
}

}  // namespace quillon::host
