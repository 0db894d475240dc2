/*
 * Builds adapters that drive no hardware but write each request as a text line into a journal
 * shared by all of them. The hub calls the factory, the adapters append under the journal's mutex,
 * and the test drains the lines with take and the call states with take_states.
 */
#include "headsets/testing/recording_adapter.h"

#include <stdexcept>
#include <utility>

#include "headsets/sdk_events.h"

namespace headsets::testing {
namespace {

class RecordingAdapter : public Adapter {
 public:
  RecordingAdapter(std::string name, AdapterJournal& journal, EmitEvent emit)
      : name_(std::move(name)), journal_(journal), emit_(std::move(emit)) {}
  void start(const std::string& folder, const std::string& app_id) override {
    journal_.add(name_ + " start " + folder + " " + app_id);
  }
  void stop() override { journal_.add(name_ + " stop"); }
  void set_call_state(const HeadsetCallState& state) override {
    journal_.add(name_ + " state");
    // Locked only after add has returned, because add takes the same non-recursive mutex and would
    // deadlock.
    std::lock_guard lock(journal_.mutex);
    journal_.states.push_back(state);
  }
  void set_device_enabled(const std::string& key, bool enabled) override {
    // Thrown before the journal line is written, so a failed enable leaves no trace in calls.
    if (journal_.throw_on_enable) throw std::runtime_error("vendor failure");
    journal_.add(name_ + " enable " + key + (enabled ? " on" : " off"));
  }
  void apply_call_state() override { ++journal_.applies; }
  void release_devices() override {
    journal_.add(name_ + " release");
    emit_(device_event(name_, name_ + ":1", "", "", "", 1, 2));
  }

 private:
  std::string name_;
  AdapterJournal& journal_;
  EmitEvent emit_;
};

}  // namespace

void AdapterJournal::add(std::string call) {
  std::lock_guard lock(mutex);
  calls.push_back(std::move(call));
}

std::vector<std::string> AdapterJournal::take() {
  std::lock_guard lock(mutex);
  // Leaves an empty list behind, so each take returns just what was recorded since the one before.
  return std::exchange(calls, {});
}

std::vector<HeadsetCallState> AdapterJournal::take_states() {
  std::lock_guard lock(mutex);
  return std::exchange(states, {});
}

HeadsetEventHub::AdapterFactory recording_adapters(AdapterJournal& journal) {
  // The journal is captured by reference and must outlive the factory and its adapters.
  return [&journal](PostTask, EmitEvent emit, Clock) {
    ++journal.factory_calls;
    std::vector<std::unique_ptr<Adapter>> adapters;
    adapters.push_back(std::make_unique<RecordingAdapter>("jabra", journal, emit));
    adapters.push_back(std::make_unique<RecordingAdapter>("yealink", journal, emit));
    return adapters;
  };
}

}  // namespace headsets::testing
