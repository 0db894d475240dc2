#include "headsets/testing/sdk_folder.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace headsets::testing {

SdkFolder::SdkFolder() {
  char pattern[] = "/tmp/headset-sdks-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern then holds the real name. On failure
  // both paths stay empty and the destructor removes nothing.
  if (mkdtemp(pattern)) {
    root_ = pattern;
    path_ = root_ + "/HeadsetSDKs";
    mkdir(path_.c_str(), 0700);
  }
}

SdkFolder::~SdkFolder() {
  // The error_code overload reports failure without throwing, which matters inside a destructor.
  std::error_code ec;
  if (!root_.empty()) std::filesystem::remove_all(root_, ec);
}

bool SdkFolder::copy(const std::string& source, const std::string& name, mode_t mode) {
  return copy_file(source, path_ + "/" + name, mode);
}

bool SdkFolder::copy_file(const std::string& source, const std::string& target, mode_t mode) {
  std::error_code ec;
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec);
  // chmod sets the exact mode, whatever the umask or the source file's permissions were.
  return !ec && chmod(target.c_str(), mode) == 0;
}

// RTLD_LOCAL keeps the library's symbols out of the global scope, so lookups go through this
// handle.
TestSdk::TestSdk(const std::string& library, const std::string& prefix)
    : handle_(dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL)), prefix_(prefix) {}

TestSdk::~TestSdk() {
  if (handle_) dlclose(handle_);
}

void* TestSdk::symbol(const char* name) const {
  // The prefix includes its underscore: "Jabra_" and "SetResult" make "Jabra_Test_SetResult".
  return handle_ ? dlsym(handle_, (prefix_ + "Test_" + name).c_str()) : nullptr;
}

void TestSdk::set_result(const std::string& function, int value) {
  if (auto fn = reinterpret_cast<void (*)(const char*, int)>(symbol("SetResult"))) fn(function.c_str(), value);
}

std::string TestSdk::log() const {
  auto fn = reinterpret_cast<size_t (*)(char*, size_t)>(symbol("Log"));
  if (!fn) return {};
  // 64 KiB matches the library's own log buffer, so the copy is not cut short.
  std::string text(1 << 16, '\0');
  text.resize(fn(text.data(), text.size()));
  return text;
}

std::vector<std::string> TestSdk::calls() const {
  std::vector<std::string> out;
  std::istringstream in(log());
  // Drops the leading thread id: "4711 SetMute 5 1" becomes "SetMute 5 1".
  for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(' ') + 1));
  return out;
}

std::vector<long> TestSdk::call_threads() const {
  std::vector<long> out;
  std::istringstream in(log());
  for (std::string line; std::getline(in, line);) out.push_back(std::strtol(line.c_str(), nullptr, 10));
  return out;
}

void TestSdk::clear_log() {
  if (auto fn = reinterpret_cast<void (*)()>(symbol("ClearLog"))) fn();
}

long TestSdk::sdk_thread() const {
  auto fn = reinterpret_cast<long (*)()>(symbol("SdkThread"));
  return fn ? fn() : 0;
}

void TestSdk::add_device(uint16_t id, uint16_t vendor, uint16_t product, const char* name, const char* path,
                         const char* serial, int32_t error_status, bool firmware_update) {
  using Fn = void (*)(uint16_t, uint16_t, uint16_t, const char*, const char*, const char*, int32_t, bool);
  if (auto fn = reinterpret_cast<Fn>(symbol("AddDevice")))
    fn(id, vendor, product, name, path, serial, error_status, firmware_update);
}

void TestSdk::remove_device(uint16_t id) {
  if (auto fn = reinterpret_cast<void (*)(uint16_t)>(symbol("RemoveDevice"))) fn(id);
}

void TestSdk::press(uint16_t id, int32_t code, bool pressed) {
  if (auto fn = reinterpret_cast<void (*)(uint16_t, int32_t, bool)>(symbol("Press"))) fn(id, code, pressed);
}

void TestSdk::call_action(uint16_t id, int32_t sdk_call_id, int32_t action) {
  if (auto fn = reinterpret_cast<void (*)(uint16_t, int32_t, int32_t)>(symbol("CallAction")))
    fn(id, sdk_call_id, action);
}

// Must not be called from an SDK callback, as it would wait for that same callback to return.
void TestSdk::flush() {
  if (auto fn = reinterpret_cast<void (*)()>(symbol("Flush"))) fn();
}

}  // namespace headsets::testing
