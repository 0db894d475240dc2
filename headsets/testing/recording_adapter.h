#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "headsets/adapter.h"
#include "headsets/event_hub.h"

namespace headsets::testing {

// What the recording adapters were asked, shared between them.
struct AdapterJournal {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::vector<HeadsetCallState> states;
  std::atomic<int> applies{0};
  int factory_calls = 0;
  std::atomic<bool> throw_on_enable{false};

  void add(std::string call);
  std::vector<std::string> take();
  std::vector<HeadsetCallState> take_states();
};

// A hub factory making a "jabra" and a "yealink" recording adapter. Their
// release_devices emits one device event each.
HeadsetEventHub::AdapterFactory recording_adapters(AdapterJournal& journal);

}  // namespace headsets::testing
