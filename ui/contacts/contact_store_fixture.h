/*
 * Answers the import's method calls from JSON lists in memory, so a test can run an import session
 * against the real repository and then look at what was stored. The handlers that
 * serve_contact_store() registers change one shared Store under its mutex, and the fixture's
 * helpers seed or read that Store under the same lock. Counters in Store make a chosen save or
 * import end fail, which drives the retry paths. A test seeds contacts, sets the counters, calls
 * run() and then reads rows(), carrying() or count().
 */
#pragma once

// A scripted native program that keeps contacts and groups as the engine
// does, behind the real snapshot repository: for the import tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "ui/platform/device_contact_names.h"
#include "ui/platform/snapshot_repository.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui::testing {

using Json = nlohmann::json;

// The native program's contacts and groups, kept by the scripted channel.
struct Store {
  // Taken by each handler and by seed(), rows() and carrying(); a test that touches the lists
  // directly while the repository is working needs it too.
  std::mutex mutex;
  Json contacts = Json::array();
  Json groups = Json::array();
  int64_t next_id = 100;
  int saves = 0;
  int fail_at_save = 0;  // this save (1-based) fails once
  int lose_answer_at_save = 0;  // this save is stored but answered with a failure
  int fail_finish = 0;  // so many import ends fail
};

// Answers the snapshot, contact and group methods on the channel from store.
inline void serve_contact_store(ScriptedChannel& channel, Store& store) {
  auto& table = channel.table();
  table.set_handler("uiSnapshot", [&store](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    std::lock_guard lock(store.mutex);
    r->success(uikit::Value(Json{{"contacts", store.contacts}, {"groups", store.groups}}.dump()));
  });
  table.set_handler("saveContactFull", [&store](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
    std::lock_guard lock(store.mutex);
    // The count rises before the test, so each call counts, also a repeat. With fail_at_save = 2
    // the second call stores nothing and fails; the setting is cleared and the repeat, call 3,
    // goes through.
    if (++store.saves == store.fail_at_save) {
      store.fail_at_save = 0;
      return r->error("contact_failed", "The contact could not be saved.");
    }
    Json c = Json::parse(*call.arguments.get_if<std::string>());
    const std::string import = c.value("importIdentifier", "");
    for (const auto& stored : store.contacts) {
      // A repeat of a save whose answer was lost finds its row here and gets the old id, so no
      // second contact appears. Contacts without an import identifier never match each other.
      if (!import.empty() && stored.value("importIdentifier", "") == import) {
        return r->success(uikit::Value(stored["id"].get<int64_t>()));
      }
    }
    Json row = {{"id", ++store.next_id}, {"firstName", c["firstName"]}, {"lastName", c["lastName"]},
                {"importIdentifier", import}, {"details", c["details"]}};
    std::string groups;
    // Groups are stored as one comma-separated text: ["g101", "g102"] becomes "g101,g102", the
    // form that rows() prints.
    for (const auto& g : c.value("groups", Json::array())) groups += (groups.empty() ? "" : ",") + g.get<std::string>();
    row["groups"] = groups;
    store.contacts.push_back(row);
    if (store.saves == store.lose_answer_at_save) return r->error("channel_lost", "No answer.");
    r->success(uikit::Value(store.next_id));
  });
  table.set_handler("finishContactImport", [&store](const uikit::MethodCall& call,
                                                   std::unique_ptr<uikit::MethodResult> r) {
    std::lock_guard lock(store.mutex);
    if (store.fail_finish > 0) {
      --store.fail_finish;
      return r->error("contact_import_failed", "Unable to finish the contact import.");
    }
    const auto* args = call.arguments.get_if<uikit::ValueMap>();
    const std::string prefix = args->find("importPrefix")->as_string();
    const Json replaced = Json::parse(args->find("replaced")->as_string());
    Json kept = Json::array();
    for (Json c : store.contacts) {
      if (std::find(replaced.begin(), replaced.end(), c["id"]) != replaced.end()) continue;
      // Contacts that stay lose the identifier of the finished import, so carrying() then counts 0
      // for that prefix, unless the prefix is empty.
      if (c.value("importIdentifier", "").starts_with(prefix)) c["importIdentifier"] = "";
      kept.push_back(c);
    }
    store.contacts = kept;
    r->success();
  });
  table.set_handler("saveGroup", [&store](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
    std::lock_guard lock(store.mutex);
    const auto* args = call.arguments.get_if<uikit::ValueMap>();
    const int64_t id = ++store.next_id;
    store.groups.push_back({{"id", id}, {"name", args->find("name")->as_string()}, {"identifier", "g" + std::to_string(id)}});
    r->success(uikit::Value(id));
  });
  table.set_handler("deleteContact", [&store](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
    std::lock_guard lock(store.mutex);
    // The id may arrive as a 32-bit or a 64-bit integer, so both forms are read.
    const int64_t id = call.arguments.is_int32() ? call.arguments.as_int32() : *call.arguments.get_if<int64_t>();
    Json kept = Json::array();
    for (const auto& c : store.contacts) {
      if (c["id"] != id) kept.push_back(c);
    }
    store.contacts = kept;
    r->success(uikit::Value(true));
  });
}

struct ContactStoreFixture {
  ScriptedChannel channel;
  Store store;
  DeviceContactNames names;
  std::unique_ptr<NativeUiSnapshotRepository> repository;

  ContactStoreFixture() {
    serve_contact_store(channel, store);
    SnapshotRepositoryOptions options;
    options.retry_delay = std::chrono::milliseconds(1);
    repository = std::make_unique<NativeUiSnapshotRepository>(channel.startup(), names, options);
  }
  // Closes the channel while the store and the repository still exist, since members are destroyed
  // only after this body has run.
  ~ContactStoreFixture() { channel.close(); }

  void seed(Json contacts) {
    std::lock_guard lock(store.mutex);
    store.contacts = std::move(contacts);
  }
  // "first|groups" of each stored contact.
  std::vector<std::string> rows() {
    std::lock_guard lock(store.mutex);
    std::vector<std::string> out;
    for (const auto& c : store.contacts) {
      out.push_back(c["firstName"].get<std::string>() + "|" + c["groups"].get<std::string>());
    }
    return out;
  }
  // Stored contacts that still carry an import identifier with `prefix`.
  size_t carrying(const std::string& prefix) {
    std::lock_guard lock(store.mutex);
    size_t n = 0;
    for (const auto& c : store.contacts) n += c.value("importIdentifier", "").starts_with(prefix) ? 1 : 0;
    return n;
  }
  size_t count(const std::string& method) { return channel.table().count(method); }

  // Starts the session and waits for its final answer; a missing one fails the test and gives a
  // state error instead. progress, when given, counts how often the session reports a step.
  template <class Session>
  Outcome<Done> run(Session& session, int* progress = nullptr) {
    std::optional<Outcome<Done>> outcome;
    session.run([progress] { if (progress) ++*progress; }, [&](const Outcome<Done>& o) { outcome = o; });
    EXPECT_TRUE(wait_for([&] { return outcome.has_value(); }));
    return outcome.value_or(Outcome<Done>(UiError::state("no answer")));
  }
};

}  // namespace quillon::ui::testing
