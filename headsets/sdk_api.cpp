/*
 * Fills the two vendor function tables by opening each SDK library and binding its exports by
 * name. Each load first gets a library handle through open, then passes it to a Resolver, which
 * runs down a chain of name and slot pairs. The slots may be called only after load has returned
 * true, because a failed load can leave the table partly filled.
 */
#include "headsets/sdk_api.h"

#include "headsets/sdk_library.h"

namespace headsets {
namespace {

// Each call returns the resolver itself, so lookups chain as r("a", x)("b", y). The outcome is
// sticky: once a name is missing, ok() stays false for the rest of the chain.
class Resolver {
 public:
  explicit Resolver(void* handle) : handle_(handle) {}
  template <typename Fn>
  Resolver& operator()(const char* name, Fn& slot) {
    // After a miss the remaining slots are left untouched. If the third name is missing on a first
    // load, two slots are bound and the others are still null.
    if (!ok_) return *this;
    void* symbol = sdk_symbol(handle_, name);
    if (!symbol) {
      ok_ = false;
      return *this;
    }
    // Fn is deduced from the slot, so the cast accepts whatever signature the header declares. A
    // wrong declaration there compiles and fails only when the function is called.
    slot = reinterpret_cast<Fn>(symbol);
    return *this;
  }
  bool ok() const { return ok_; }

 private:
  void* handle_;
  bool ok_ = true;
};

// With a handle already present the folder and file are ignored, so a repeated load does not open
// the library twice.
bool open(CommonSdkEntries& api, const std::string& folder, const char* file) {
  if (api.library) return true;
  std::string error;
  api.library = open_sdk_library(folder, file, error);
  return api.library != nullptr;
}

}  // namespace

// After a missing export the handle stays open, and the next call resolves the whole list again
// from the top.
bool JabraApi::load(const std::string& sdk_folder) {
  if (!open(*this, sdk_folder, kLibrary)) return false;
  Resolver r(library);
  r("Jabra_SetAppID", set_app_id)("Jabra_InitializeV2", initialize)("Jabra_Uninitialize", uninitialize)(
      "Jabra_FreeDeviceInfo", free_device_info)("Jabra_SetStdHidEventsFromJabraDevices", set_std_hid_events)(
      "Jabra_SetOffHook", set_off_hook)("Jabra_SetRinger", set_ringer)("Jabra_SetMute", set_mute)(
      "Jabra_SetHold", set_hold)("Jabra_IsOffHookSupported", is_off_hook_supported)(
      "Jabra_IsRingerSupported", is_ringer_supported)("Jabra_IsMuteSupported", is_mute_supported)(
      "Jabra_IsHoldSupported", is_hold_supported)("Jabra_GetLock", get_lock)("Jabra_ReleaseLock", release_lock)(
      "Jabra_ConnectToJabraApplication", connect)("Jabra_DisconnectFromJabraApplication", disconnect)(
      "Jabra_SetPellidorReady", set_ready)("Jabra_IsPellidorInFocus", is_in_focus);
  return r.ok();
}

bool YealinkApi::load(const std::string& sdk_folder) {
  if (!open(*this, sdk_folder, kLibrary)) return false;
  Resolver r(library);
  // The strings go to the symbol lookup exactly as written, and some differ from their slot:
  // "Yealink_SetRing" fills set_ringer and "Yealink_IsHoldSupport" fills is_hold_supported.
  r("Yealink_SetAppID", set_app_id)("Yealink_Initialize", initialize)("Yealink_Uninitialize", uninitialize)(
      "Yealink_FreeDeviceInfo", free_device_info)("Yealink_SetStdHidEventsFromYealinkDevices", set_std_hid_events)(
      "Yealink_SetOffHook", set_off_hook)("Yealink_SetRing", set_ringer)("Yealink_SetMute", set_mute)(
      "Yealink_SetHold", set_hold)("Yealink_IsOffHookSupported", is_off_hook_supported)(
      "Yealink_IsRingSupported", is_ringer_supported)("Yealink_IsMuteSupported", is_mute_supported)(
      "Yealink_IsHoldSupport", is_hold_supported)("Yealink_ConnectToYealinkConnecter", connect)(
      "Yealink_DisconnectFromYealinkConnecter", disconnect)("Yealink_SetPellidorReady", set_ready)(
      "Yealink_IsPellidorInFocus", is_in_focus)("Yealink_IsFeatureSupported", is_feature_supported)(
      "Yealink_RegisterCallAction", register_call_action)("Yealink_IncomingCall", incoming_call)(
      "Yealink_OutgoingCall", outgoing_call)("Yealink_AnswerCall", answer_call)(
      "Yealink_TerminateCall", terminate_call)("Yealink_HoldCall", hold_call)("Yealink_ResumeCall", resume_call)(
      "Yealink_MuteCall", mute_call)("Yealink_UnmuteCall", unmute_call);
  return r.ok();
}

}  // namespace headsets
