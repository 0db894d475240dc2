// The engine's data functions from several threads at once, as the host's
// UI thread, its reset thread and the SIP workers call them. Run under
// ThreadSanitizer as well.

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/engine_runtimes.h"
#include "engine/core/engine_test_util.h"
#include "sip/simple/simple_runtime.h"

namespace quillon::engine {
namespace {

using nlohmann::ordered_json;
using testing::take;

// The copy answers the capacity the text needs, its NUL included.
std::string copy_snapshot(qv_engine* engine, size_t capacity) {
  std::string buffer(capacity, '\x7f');
  const size_t needed = qv_engine_copy_ui_snapshot(engine, buffer.data(), buffer.size());
  if (needed == 0 || needed > capacity) return "";  // busy, or it grew since the size query
  EXPECT_EQ(buffer[needed - 1], '\0');
  return buffer.substr(0, needed - 1);
}

TEST(EngineDataConcurrency, SnapshotRequestsWhileEditsAndInvalidationsRun) {
  testing::EngineFolder folder;
  folder.prepare(false);
  testing::EnginePtr engine = folder.create();
  ASSERT_NE(engine, nullptr);

  std::atomic<bool> done{false};
  std::atomic<int> parsed{0};
  std::thread reader([&] {
    while (!done.load()) {
      const size_t size = qv_engine_copy_ui_snapshot(engine.get(), nullptr, 0);
      const std::string text = copy_snapshot(engine.get(), size + 64);
      if (text.empty()) continue;
      // Every text handed out is one whole document.
      EXPECT_NO_THROW(static_cast<void>(ordered_json::parse(text))) << text;
      parsed.fetch_add(1);
    }
  });
  std::vector<std::thread> workers;
  for (int i = 0; i < 2; ++i) {
    workers.emplace_back([&] {
      while (!done.load()) {
        invalidate_ui_snapshot(*engine);
        std::this_thread::yield();
      }
    });
  }
  // Saves and deletes, ending with the contacts named "kept".
  for (int i = 0; i < 60; ++i) {
    const std::string name = i % 3 == 2 ? "kept" + std::to_string(i) : "gone" + std::to_string(i);
    const int64_t id = qv_engine_save_contact_full(
        engine.get(), (R"({"firstName":")" + name + R"(","details":[{"value":"10)" + std::to_string(i) + R"("}]})")
                          .c_str());
    ASSERT_GT(id, 0) << engine_last_error(*engine);
    if (i % 3 != 2) {
      ASSERT_EQ(qv_engine_delete_contact(engine.get(), id), 0);
    }
  }
  // The reader has had a document since the edits ended (a slow machine
  // gets as long as it needs).
  const int before = parsed.load();
  EXPECT_TRUE(testing::eventually([&] { return parsed.load() > before; }, std::chrono::seconds(60)));
  done = true;
  reader.join();
  for (std::thread& t : workers) t.join();

  // No text built before the last edit is still kept.
  const size_t size = qv_engine_copy_ui_snapshot(engine.get(), nullptr, 0);
  const ordered_json snapshot = ordered_json::parse(copy_snapshot(engine.get(), size));
  std::vector<std::string> names;
  for (const auto& contact : snapshot["contacts"]) names.push_back(contact["firstName"]);
  std::vector<std::string> expected;
  for (int i = 2; i < 60; i += 3) expected.push_back("kept" + std::to_string(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

// A messaging runtime that notes whether a command ever reached it while a
// reset had no runtime in place.
std::atomic<int> g_generation{0};
std::atomic<bool> g_between{false};
std::atomic<int> g_commands_between{0};

class CountingRuntime : public sip::SimpleRuntime {
 public:
  explicit CountingRuntime(int generation) : generation_(generation) { g_between = false; }
  ~CountingRuntime() override { g_between = true; }
  void attach_session(const storage::SipAccount&) override {}
  void command(std::string& reply, const std::string&, const sip::MessageWaitingLookup&, bool) override {
    if (g_between.load()) g_commands_between.fetch_add(1);
    reply = R"({"generation":)" + std::to_string(generation_) + "}";
  }
  bool refresh_presence() override { return true; }

 private:
  int generation_;
};

TEST(EngineDataConcurrency, SipSimpleCommandsDuringAResetWaitForIt) {
  const SimpleRuntimeFactory saved = simple_runtime_factory();
  set_simple_runtime_factory([](const std::string&, RuntimeLog) {
    return std::make_unique<CountingRuntime>(g_generation.fetch_add(1) + 1);
  });
  testing::EngineFolder folder;
  folder.prepare(false);
  testing::EnginePtr engine = folder.create();
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(take(qv_engine_sip_simple_command(engine.get(), R"({"op":"snapshot"})")), R"({"generation":1})");

  std::atomic<bool> done{false};
  std::atomic<int> unavailable{0};
  std::thread ui([&] {
    while (!done.load()) {
      const std::string reply = take(qv_engine_sip_simple_command(engine.get(), R"({"op":"snapshot"})"));
      if (reply.find("generation") == std::string::npos) unavailable.fetch_add(1);
    }
  });
  for (int i = 0; i < 3; ++i) ASSERT_EQ(qv_engine_reset_app(engine.get()), 0) << engine_last_error(*engine);
  done = true;
  ui.join();
  EXPECT_EQ(g_commands_between.load(), 0);
  EXPECT_EQ(unavailable.load(), 0);  // no command found the runtime missing
  EXPECT_EQ(take(qv_engine_sip_simple_command(engine.get(), R"({"op":"snapshot"})")), R"({"generation":4})");
  engine.reset();
  set_simple_runtime_factory(saved);
}

}  // namespace
}  // namespace quillon::engine
