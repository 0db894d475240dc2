/*
 * Declares the binary interface to the two vendor SDKs as tables of function pointers with a
 * little state beside them. CommonSdkEntries holds the slots whose signatures agree in both
 * libraries, so code written against it works with either table. Each derived table adds its
 * library name, its identifiers, the entries that differ and a load that fills everything. Layouts
 * and signatures here must match the libraries, since symbols are bound by name alone.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace headsets {

// The device record that both vendor SDKs hand to their attach callback and
// take back by value to free it.
struct SdkDeviceInfo {
  // Field order and widths are part of the binary interface, because the record crosses it by
  // value in both directions.
  uint16_t device_id;
  uint16_t product_id;
  uint16_t vendor_id;
  uint16_t reserved0;
  const char* name;
  const char* usb_path;
  uint64_t reserved1;
  int32_t error_status;
  uint8_t reserved2[20];
  const char* serial;
  bool firmware_update;
  uint8_t reserved3[15];
};
// The offsets assume 8-byte pointers. Four 16-bit fields fill bytes 0 to 7, so name starts at 8.
// error_status at 32 and the 20 bytes after it end at 56, where serial needs no padding, and the
// flag at 64 plus 15 bytes gives 80. A changed field stops the build here.
static_assert(sizeof(SdkDeviceInfo) == 80);
static_assert(offsetof(SdkDeviceInfo, name) == 8 && offsetof(SdkDeviceInfo, usb_path) == 16);
static_assert(offsetof(SdkDeviceInfo, error_status) == 32 && offsetof(SdkDeviceInfo, serial) == 56);
static_assert(offsetof(SdkDeviceInfo, firmware_update) == 64);

using SdkAttachCallback = void (*)(SdkDeviceInfo);
using SdkRemoveCallback = void (*)(uint16_t);
using SdkInputCallback = void (*)(uint16_t, int32_t, bool);
using SdkCallActionCallback = int32_t (*)(uint16_t, int32_t, int32_t);

// Client id and application name given to the vendors' companion apps.
inline constexpr const char* kCompanionClientId = "e7c4b0d2-18fa-4d63-b95e-0a2c6f8d31b7";
inline constexpr const char* kCompanionAppName = "Quillon";

// Entry points shared by both tables, under one name each.
struct CommonSdkEntries {
  // Null until the library has been opened. A value here does not prove that the slots are bound,
  // since load keeps the handle when an export is missing.
  void* library = nullptr;
  bool connected = false;
  // Every slot starts as null and is set only by load.
  void (*set_app_id)(const char*) = nullptr;
  void (*uninitialize)() = nullptr;
  void (*free_device_info)(SdkDeviceInfo) = nullptr;
  void (*set_std_hid_events)(bool) = nullptr;
  int32_t (*set_off_hook)(uint16_t, bool) = nullptr;
  int32_t (*set_ringer)(uint16_t, bool) = nullptr;
  int32_t (*set_mute)(uint16_t, bool) = nullptr;
  int32_t (*set_hold)(uint16_t, bool) = nullptr;
  bool (*is_off_hook_supported)(uint16_t) = nullptr;
  bool (*is_ringer_supported)(uint16_t) = nullptr;
  bool (*is_mute_supported)(uint16_t) = nullptr;
  bool (*is_hold_supported)(uint16_t) = nullptr;
  bool (*connect)(const char*, const char*) = nullptr;
  void (*disconnect)() = nullptr;
  void (*set_ready)(bool) = nullptr;
  bool (*is_in_focus)() = nullptr;
};

struct JabraApi : CommonSdkEntries {
  static constexpr const char* kProvider = "jabra";
  static constexpr const char* kLibrary = "libjabra.so";
  static constexpr uint16_t kVendorId = 0x0B0E;

  // Kept out of the common part because the two signatures differ: this one takes a further
  // pointer at the end.
  bool (*initialize)(void*, SdkAttachCallback, SdkRemoveCallback, void*, SdkInputCallback, bool, void*) = nullptr;
  int32_t (*get_lock)(uint16_t) = nullptr;
  int32_t (*release_lock)(uint16_t) = nullptr;

  // Loads the library once and resolves every export in order; the first
  // missing one fails the load (what was found stays).
  bool load(const std::string& sdk_folder);
};

// One UI call handed to one Yealink device.
struct SdkCall {
  int32_t sdk_call_id = 0;
  bool created = false;
  bool answered = false;
  bool on_hold = false;
  bool mute_on = false;
  bool mute_known = false;
  bool dirty = false;
};

// Adds per-call functions and the maps that go with them to the common entries. A missing per-call
// export fails load just as a missing common one does.
struct YealinkApi : CommonSdkEntries {
  static constexpr const char* kProvider = "yealink";
  static constexpr const char* kLibrary = "libyealinkusbsdk.so";
  static constexpr uint16_t kVendorId = 0x6993;
  static constexpr int32_t kCallListFeature = 1020;

  int32_t call_id_counter = 0;
  // Looking up with operator[] inserts an empty entry at either level, so use find to test for a
  // call. Erasing an outer entry drops all the calls below it.
  std::map<uint16_t, std::map<std::string, SdkCall>> call_tables;
  std::set<uint16_t> call_list_devices;

  bool (*initialize)(void*, SdkAttachCallback, SdkRemoveCallback, void*, SdkInputCallback, bool) = nullptr;
  bool (*is_feature_supported)(uint16_t, int32_t) = nullptr;
  void (*register_call_action)(SdkCallActionCallback) = nullptr;
  int32_t (*incoming_call)(uint16_t, int32_t, const uint8_t*) = nullptr;
  int32_t (*outgoing_call)(uint16_t, int32_t, const uint8_t*) = nullptr;
  int32_t (*answer_call)(uint16_t, int32_t) = nullptr;
  int32_t (*terminate_call)(uint16_t, int32_t) = nullptr;
  int32_t (*hold_call)(uint16_t, int32_t, const uint8_t*) = nullptr;
  int32_t (*resume_call)(uint16_t, int32_t) = nullptr;
  int32_t (*mute_call)(uint16_t, int32_t) = nullptr;
  int32_t (*unmute_call)(uint16_t, int32_t) = nullptr;

  // True only when the common slots and the ones above are all bound.
  bool load(const std::string& sdk_folder);
};

}  // namespace headsets
