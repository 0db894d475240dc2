#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace headsets::testing {

// A temporary "HeadsetSDKs" folder (mode 0700) that the test fills with
// copies of the stand-in SDK libraries; removed with everything in it.
class SdkFolder {
 public:
  SdkFolder();
  ~SdkFolder();
  SdkFolder(const SdkFolder&) = delete;
  SdkFolder& operator=(const SdkFolder&) = delete;

  const std::string& path() const { return path_; }
  bool copy(const std::string& source, const std::string& name, mode_t mode = 0755);
  static bool copy_file(const std::string& source, const std::string& target, mode_t mode);

 private:
  std::string root_;
  std::string path_;
};

// The test's handle on a loaded stand-in SDK (the same library instance the
// adapter loads from the same file).
class TestSdk {
 public:
  TestSdk(const std::string& library, const std::string& prefix);
  ~TestSdk();
  TestSdk(const TestSdk&) = delete;
  TestSdk& operator=(const TestSdk&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  void set_result(const std::string& function, int value);
  // Log lines as "Name args", and the thread id of each.
  std::vector<std::string> calls() const;
  std::vector<long> call_threads() const;
  void clear_log();
  long sdk_thread() const;
  void add_device(uint16_t id, uint16_t vendor, uint16_t product, const char* name, const char* path,
                  const char* serial, int32_t error_status = 0, bool firmware_update = false);
  void remove_device(uint16_t id);
  void press(uint16_t id, int32_t code, bool pressed);
  void call_action(uint16_t id, int32_t sdk_call_id, int32_t action);
  // Waits until every queued callback has returned.
  void flush();

 private:
  void* symbol(const char* name) const;
  std::string log() const;

  void* handle_ = nullptr;
  std::string prefix_;
};

}  // namespace headsets::testing
