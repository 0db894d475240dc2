#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quillon::ui {

// Names of the device's own address book for a list of numbers. This
// platform has no such address book: the map is always empty.
class DeviceContactNames {
 public:
  using Names = std::map<std::string, std::string>;
  virtual ~DeviceContactNames() = default;
  // `done` runs asynchronously on the GUI thread and never fails.
  virtual void resolve(const std::vector<std::string>& numbers, std::function<void(Names)> done);
};

}  // namespace quillon::ui
