/*
 * Drives the repository against a scripted channel and checks both directions of its traffic: the
 * calls and arguments it sends, and the outcomes it makes of the replies. A test scripts the
 * replies first, starts an operation with a Waiter's callback, waits for the outcome and then
 * reads the channel's call log. Replies must be in place before the operation starts, because a
 * method without a handler fails at once. Signal spies cover the notifications that follow writes
 * and invalidation.
 */
#include "ui/platform/snapshot_repository.h"

#include <QSignalSpy>

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::ScriptedChannel;
using testing::wait_for;
using uikit::MethodCall;
using uikit::MethodReply;
using uikit::MethodResult;
using uikit::Value;

// Waits for the outcome of one callback-style operation.
template <class T>
struct Waiter {
  // Empty until the callback has run, so a test can also read it directly to show that no answer
  // has come yet.
  std::optional<Outcome<T>> outcome;
  // The callback holds a pointer to this Waiter, which must therefore stay in place and alive
  // until the answer arrives.
  Callback<T> callback() {
    return [this](const Outcome<T>& o) {
      EXPECT_FALSE(outcome) << "answered twice";
      outcome = o;
    };
  }
  // The outcome stays stored, so get() can be called repeatedly; the reference is valid as long as
  // the Waiter.
  const Outcome<T>& get() {
    EXPECT_TRUE(wait_for([&] { return outcome.has_value(); }));
    return *outcome;
  }
};

class SnapshotRepositoryTest : public ::testing::Test {
 protected:
  // Keeps the default thirty attempts and the default parse threshold of 262144, which the tests
  // below count on.
  SnapshotRepositoryTest() { make({}); }

  // Overrides the retry delay and the parse hook whatever the caller passes; the other options are
  // kept.
  void make(SnapshotRepositoryOptions options) {
    // Shorter than the default 100 ms, because one test goes through all thirty attempts.
    options.retry_delay = std::chrono::milliseconds(2);
    // Runs on whichever thread parses the text, possibly a worker, so the list is written under
    // the lock.
    options.on_parse = [this](std::thread::id id) {
      std::lock_guard<std::mutex> lock(mutex_);
      parse_threads_.push_back(id);
    };
    // Destroys the old repository before the new one is built. The assignment alone would
    // construct the new one first, and both would exist on the same channel for a moment.
    repository_.reset();
    repository_ = std::make_unique<NativeUiSnapshotRepository>(channel_.startup(), names_, options);
  }

  // Answers uiSnapshot with the texts in turn, repeating the last.
  void script_snapshots(std::vector<MethodReply> replies) {
    // The handler outlives this function, so it shares ownership of the replies and the counter.
    // Both are new for each script, which therefore starts at its first reply.
    auto shared = std::make_shared<std::vector<MethodReply>>(std::move(replies));
    auto next = std::make_shared<std::atomic<size_t>>(0);
    channel_.table().set_handler("uiSnapshot", [shared, next](const MethodCall&, std::unique_ptr<MethodResult> r) {
      // With four replies, calls 0 to 3 get their own and every later call gets index 3. The list
      // must not be empty, or size() - 1 would wrap around.
      const size_t i = std::min(next->fetch_add(1), shared->size() - 1);
      r->answer((*shared)[i]);
    });
  }

  static MethodReply text(const std::string& s) { return MethodReply::success(Value(s)); }

  // Returns copies in log order, so a result taken earlier does not grow with later calls.
  std::vector<MethodCall> calls(const std::string& method) {
    std::vector<MethodCall> out;
    for (const auto& logged : channel_.table().calls())
      if (logged.call.method == method) out.push_back(logged.call);
    return out;
  }

  // A failed load is recorded as a test failure and yields an empty snapshot, so the caller's size
  // checks fail instead of reading a missing value.
  UiSnapshot load_full() {
    Waiter<UiSnapshot> w;
    repository_->snapshot(w.callback());
    const auto& o = w.get();
    EXPECT_TRUE(o.ok()) << (o.ok() ? "" : o.error().message);
    return o.ok() ? o.value() : UiSnapshot{};
  }

  // Guards parse_threads_, which a worker may write while the test thread reads it.
  std::mutex mutex_;
  std::vector<std::thread::id> parse_threads_;
  ScriptedChannel channel_;
  DeviceContactNames names_;
  // Declared last and so destroyed first, while the channel and the names it refers to still
  // exist.
  std::unique_ptr<NativeUiSnapshotRepository> repository_;
};

TEST_F(SnapshotRepositoryTest, RetriesEmptyRepliesUntilTheSnapshotComes) {
  // Nine empty replies and then a document make ten calls, well within the thirty attempts.
  std::vector<MethodReply> replies(9, text(""));
  replies[4] = MethodReply::success();  // null counts as empty
  replies.push_back(text(R"({"accounts": [{"id": 1, "name": "Main"}]})"));
  script_snapshots(replies);
  const UiSnapshot s = load_full();
  ASSERT_EQ(s.accounts.size(), 1u);
  EXPECT_EQ(s.accounts[0].name, "Main");
  const auto sent = calls("uiSnapshot");
  ASSERT_EQ(sent.size(), 10u);
  // The full snapshot asks for pictures; the metadata variant sends false here.
  EXPECT_EQ(sent[0].arguments, Value(uikit::ValueMap{{"includeImages", true}}));
}

// Four kinds of failure each cost one attempt: a document with an error, a channel error,
// malformed JSON and a top level that is not an object. The fifth reply has only groups, so absent
// sections are no failure.
TEST_F(SnapshotRepositoryTest, RetriesErrorDocumentsPlatformErrorsAndMalformedJson) {
  script_snapshots({text(R"({"error": "Engine not ready"})"), MethodReply::error("engine_unavailable", "Not yet."),
                    text("{not json"), text("[1, 2]"), text(R"({"groups": [{"id": 2}]})")});
  const UiSnapshot s = load_full();
  ASSERT_EQ(s.groups.size(), 1u);
  EXPECT_EQ(calls("uiSnapshot").size(), 5u);
}

// No handler is set for uiSnapshot. Retrying cannot help then, so the one logged call ends the
// load, with a different message from the one for used-up attempts.
TEST_F(SnapshotRepositoryTest, MissingHandlerFailsAtOnce) {
  Waiter<UiSnapshot> w;
  repository_->metadata_snapshot(w.callback());
  ASSERT_FALSE(w.get().ok());
  EXPECT_EQ(w.get().error().message, kAccountStorageUnavailable);
  EXPECT_EQ(calls("uiSnapshot").size(), 1u);
}

// The fourth reply repeats from the fifth call to the thirtieth. An error that is a number also
// counts as a failure, and the caller gets the general message, not the text of any single reply.
TEST_F(SnapshotRepositoryTest, ThirtyFailuresGiveUp) {
  script_snapshots({text(""), text(R"({"error": 1})"), MethodReply::error("x"), text("")});
  Waiter<UiSnapshot> w;
  repository_->snapshot(w.callback());
  ASSERT_FALSE(w.get().ok());
  EXPECT_EQ(w.get().error().message, kUnableToReadSavedAccounts);
  EXPECT_EQ(calls("uiSnapshot").size(), 30u);
}

// Malformed JSON is retried, but well-formed JSON with a wrong type is not: here contacts as a
// string and imageHex as a number.
TEST_F(SnapshotRepositoryTest, DecodeErrorsAreNotRetriedAndNotCached) {
  script_snapshots({text(R"({"contacts": "x"})"), text(R"({"contacts": [{"imageHex": 5}]})"), text("{}")});
  for (int i = 0; i < 2; ++i) {
    Waiter<UiSnapshot> w;
    repository_->metadata_snapshot(w.callback());
    ASSERT_FALSE(w.get().ok());
    EXPECT_EQ(w.get().error().kind, UiError::Kind::kFormat);
    // One more call per read, first 1 and then 2. No new call would mean the failure was cached,
    // and further ones that it was retried.
    EXPECT_EQ(calls("uiSnapshot").size(), static_cast<size_t>(i + 1));
  }
  Waiter<UiSnapshot> w;
  repository_->metadata_snapshot(w.callback());
  EXPECT_TRUE(w.get().ok());
}

TEST_F(SnapshotRepositoryTest, LongTextsParseOnAWorker) {
  const std::string base = R"({"contacts": [{"id": 1}]})";
  const std::thread::id gui = std::this_thread::get_id();
  // The threshold itself and one more character, to pin down which side the limit belongs to.
  for (size_t length : {size_t{262144}, size_t{262145}}) {
    // Trailing spaces keep the JSON valid while setting its exact length: the base has 25
    // characters, so the first pass adds 262119.
    script_snapshots({text(base + std::string(length - base.size(), ' '))});
    {
      std::lock_guard<std::mutex> lock(mutex_);
      parse_threads_.clear();
    }
    Waiter<UiSnapshot> w;
    // The history variant is never cached, so the second pass really loads and parses its own
    // text.
    repository_->history_snapshot(w.callback());
    ASSERT_TRUE(w.get().ok());
    EXPECT_EQ(w.get().value().contacts.size(), 1u);
    std::lock_guard<std::mutex> lock(mutex_);
    ASSERT_EQ(parse_threads_.size(), 1u);
    // A text of exactly the threshold length stays on the GUI thread; only a longer one goes to a
    // worker.
    if (length == 262144) {
      EXPECT_EQ(parse_threads_[0], gui);
    } else {
      EXPECT_NE(parse_threads_[0], gui);
    }
  }
}

TEST_F(SnapshotRepositoryTest, DecodesContactPictures) {
  script_snapshots({text(R"({"contacts": [{"imageHex": "0A1b"}, {"imageHex": "ABC"}, {"imageHex": "zz00"},
      {"imageHex": null}, {}]})")});
  const UiSnapshot s = load_full();
  ASSERT_EQ(s.contacts.size(), 5u);
  // Either letter case is accepted: 0A is 10 and 1b is 27. The odd-length, non-hexadecimal, null
  // and absent values that follow leave the contact without a picture but do not fail the load.
  EXPECT_EQ(s.contacts[0].image_bytes, (Bytes{10, 27}));
  for (size_t i = 1; i < 5; ++i) EXPECT_FALSE(s.contacts[i].image_bytes) << i;
}

TEST_F(SnapshotRepositoryTest, ConcurrentReadersShareOneRequestAndUpdatesAreAsynchronous) {
  script_snapshots({text("{}")});
  Waiter<UiSnapshot> a, b;
  repository_->metadata_snapshot(a.callback());
  // Starts before the first read has been answered and joins its request instead of sending
  // another.
  repository_->metadata_snapshot(b.callback());
  EXPECT_TRUE(a.get().ok());
  EXPECT_TRUE(b.get().ok());
  EXPECT_EQ(calls("uiSnapshot").size(), 1u);
  Waiter<UiSnapshot> cached;
  repository_->metadata_snapshot(cached.callback());
  EXPECT_FALSE(cached.outcome);  // answered later, never inside the call
  EXPECT_TRUE(cached.get().ok());
  EXPECT_EQ(calls("uiSnapshot").size(), 1u);

  QSignalSpy updates(repository_.get(), &NativeUiSnapshotRepository::snapshotUpdated);
  repository_->invalidate();
  // The signal waits for the event loop, so nothing has been emitted when invalidate() returns.
  EXPECT_EQ(updates.count(), 0);
  EXPECT_TRUE(wait_for([&] { return updates.count() == 1; }));
  Waiter<UiSnapshot> fresh;
  repository_->metadata_snapshot(fresh.callback());
  EXPECT_TRUE(fresh.get().ok());
  // The second call shows that invalidation dropped the cached metadata request.
  EXPECT_EQ(calls("uiSnapshot").size(), 2u);
  EXPECT_EQ(calls("uiSnapshot")[1].arguments, Value(uikit::ValueMap{{"includeImages", false}}));
}

TEST_F(SnapshotRepositoryTest, DeleteRecentCallStopsAtAFailureAndStillInvalidates) {
  script_snapshots({text(R"({"recents": [
      {"id": 5, "number": "201", "date": "2024-05-01T10:00:00"},
      {"id": 9, "number": "tel:201", "date": "2024-05-01T11:00:00"},
      {"id": 2, "number": "sip:201@pbx", "date": "2024-05-01T09:00:00"}]})")});
  // The load must come first, since it teaches the repository which rows belong together. The
  // three spellings of 201 merge into one entry, which carries id 9 of the latest call.
  const UiSnapshot s = load_full();
  ASSERT_EQ(s.recents.size(), 1u);
  EXPECT_EQ(s.recents[0].id, 9);
  channel_.table().set_handler("deleteRecentCall", [](const MethodCall& call, std::unique_ptr<MethodResult> r) {
    // Row ids travel as bare integers, in 32 bits when they fit.
    if (call.arguments == Value(int32_t{5})) {
      r->error("delete_failed", "The call could not be deleted.");
    } else {
      r->success();
    }
  });
  QSignalSpy updates(repository_.get(), &NativeUiSnapshotRepository::snapshotUpdated);
  Waiter<Done> w;
  repository_->delete_recent_call(9, w.callback());
  ASSERT_FALSE(w.get().ok());
  EXPECT_EQ(w.get().error().kind, UiError::Kind::kPlatform);
  EXPECT_EQ(w.get().error().code, "delete_failed");
  const auto deleted = calls("deleteRecentCall");
  // Row 9 is deleted, row 5 fails and row 2 is never sent.
  ASSERT_EQ(deleted.size(), 2u);
  EXPECT_EQ(deleted[0].arguments, Value(int32_t{9}));
  EXPECT_EQ(deleted[1].arguments, Value(int32_t{5}));
  // Row 9 is already gone, so readers must reload although the operation as a whole failed.
  EXPECT_TRUE(wait_for([&] { return updates.count() == 1; }));

  // An id the repository never grouped is deleted alone.
  Waiter<Done> single;
  repository_->delete_recent_call(77, single.callback());
  EXPECT_TRUE(single.get().ok());
  EXPECT_EQ(calls("deleteRecentCall").back().arguments, Value(int32_t{77}));
}

TEST_F(SnapshotRepositoryTest, SaveSendsTheContactJsonAndKeepsTheImportRule) {
  channel_.table().set_reply("saveContactFull", MethodReply::success(Value(int32_t{12})));
  ContactDraft draft;
  draft.first_name = "Ada";
  draft.last_name = "Byron";
  draft.details.push_back({0, 0, "201", 0, true, false});
  draft.image = Bytes{0x0A, 0xFF};
  draft.groups = std::vector<std::string>{"g1"};
  draft.favorite = true;
  draft.import_identifier = "csv:1";
  Waiter<int64_t> w;
  repository_->save(draft, w.callback());
  ASSERT_TRUE(w.get().ok());
  EXPECT_EQ(w.get().value(), 12);
  ASSERT_EQ(calls("saveContactFull").size(), 1u);
  // The argument is one JSON text, compared exactly, key order included. The image bytes 0x0A and
  // 0xFF become lower-case "0aff".
  EXPECT_EQ(calls("saveContactFull")[0].arguments,
            Value(R"({"id":0,"firstName":"Ada","lastName":"Byron","details":[{"id":0,"label":0,"value":"201",)"
                  R"("type":0,"primary":true,"favorite":false}],"imageHex":"0aff","groups":["g1"],"favorite":true,)"
                  R"("importIdentifier":"csv:1"})"));

  // An import identifier is only accepted with id 0, a new contact. The draft is refused before
  // anything is sent, so the call count stays at 1.
  draft.id = 7;
  Waiter<int64_t> refused;
  repository_->save(draft, refused.callback());
  ASSERT_FALSE(refused.get().ok());
  EXPECT_EQ(refused.get().error().kind, UiError::Kind::kArgument);
  EXPECT_EQ(refused.get().error().message, "Imported contacts require a new full contact draft.");
  EXPECT_EQ(calls("saveContactFull").size(), 1u);

  // A successful reply with id 0 still means that nothing was saved.
  channel_.table().set_reply("saveContactFull", MethodReply::success(Value(int32_t{0})));
  ContactDraft plain;
  Waiter<int64_t> zero;
  repository_->save(plain, zero.callback());
  ASSERT_FALSE(zero.get().ok());
  EXPECT_EQ(zero.get().error().message, "The native engine did not save the contact.");
  // Unset groups, favorite and import identifier are left out altogether, while imageHex is sent
  // even without a picture.
  EXPECT_EQ(calls("saveContactFull").back().arguments,
            Value(R"({"id":0,"firstName":"","lastName":"","details":[],"imageHex":""})"));
}

TEST_F(SnapshotRepositoryTest, SaveGroupNeedsAnId) {
  // Zero and null are both successful channel replies but carry no usable id.
  for (MethodReply reply : {MethodReply::success(Value(int32_t{0})), MethodReply::success()}) {
    channel_.table().set_reply("saveGroup", reply);
    // A new spy for each pass counts only that pass's update.
    QSignalSpy updates(repository_.get(), &NativeUiSnapshotRepository::snapshotUpdated);
    Waiter<int64_t> w;
    repository_->save_group("Team", 0, w.callback());
    ASSERT_FALSE(w.get().ok());
    EXPECT_EQ(w.get().error().message, "The native engine did not save the group.");
    EXPECT_TRUE(wait_for([&] { return updates.count() == 1; }));  // dropped the caches all the same
  }
  // Too large for 32 bits, so the reply uses the wide integer form; the id 4 sent below still goes
  // as 32 bits.
  channel_.table().set_reply("saveGroup", MethodReply::success(Value(int64_t{5000000000})));
  Waiter<int64_t> w;
  repository_->save_group("Team", 4, w.callback());
  ASSERT_TRUE(w.get().ok());
  EXPECT_EQ(w.get().value(), 5000000000);
  EXPECT_EQ(calls("saveGroup").back().arguments,
            Value(uikit::ValueMap{{"id", int32_t{4}}, {"name", "Team"}}));
}

TEST_F(SnapshotRepositoryTest, WritesSendTheirExactArguments) {
  for (const char* m : {"savePreferences", "setSipAccountEnabled", "setActiveSipAccount", "deleteContact"})
    channel_.table().set_reply(m, MethodReply::success());
  QSignalSpy accounts(repository_.get(), &NativeUiSnapshotRepository::accountsChanged);
  AppPreferences p;
  p.language = "German";
  Waiter<Done> saved;
  repository_->save_preferences(p, saved.callback());
  EXPECT_TRUE(saved.get().ok());
  const Value args = calls("savePreferences")[0].arguments;
  ASSERT_TRUE(args.is_map());
  std::vector<std::string> keys;
  for (const auto& entry : args.as_map()) keys.push_back(entry.key.as_string());
  // Comparing lists checks the order of the keys as well as their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"sipLog", "showFullScreen", "language", "videoQuality", "telecomMode",
                                            "incomingCallSounds", "messageSounds", "callWaitingSounds"}));
  EXPECT_EQ(*args.find("language"), Value("German"));
  // Saving preferences does not announce an account change, whereas switching an account on or off
  // below does so once.
  EXPECT_EQ(accounts.count(), 0);

  Waiter<Done> enabled;
  repository_->set_account_enabled(3, false, enabled.callback());
  EXPECT_TRUE(enabled.get().ok());
  EXPECT_EQ(calls("setSipAccountEnabled")[0].arguments,
            Value(uikit::ValueMap{{"id", int32_t{3}}, {"enabled", false}}));
  EXPECT_EQ(accounts.count(), 1);

  // A failed write passes the channel's error on and keeps the caches.
  channel_.table().set_reply("deleteGroup", MethodReply::error("db_error", "Locked."));
  QSignalSpy updates(repository_.get(), &NativeUiSnapshotRepository::snapshotUpdated);
  Waiter<Done> failed;
  repository_->delete_group(8, failed.callback());
  ASSERT_FALSE(failed.get().ok());
  EXPECT_EQ(failed.get().error().message, "Locked.");
  // Lets a delayed update signal arrive, so that the zero count below means something.
  QCoreApplication::processEvents();
  EXPECT_EQ(updates.count(), 0);
}

// A null reply is reported as an error, not read as false.
TEST_F(SnapshotRepositoryTest, VideoReadsNeedABool) {
  channel_.table().set_reply("getSipVideoEnabled", MethodReply::success(Value(true)));
  channel_.table().set_reply("getSipVideoAllowed", MethodReply::success());
  Waiter<bool> enabled, allowed;
  repository_->load_video_enabled(1, enabled.callback());
  repository_->load_video_allowed(1, allowed.callback());
  ASSERT_TRUE(enabled.get().ok());
  EXPECT_TRUE(enabled.get().value());
  ASSERT_FALSE(allowed.get().ok());
  EXPECT_EQ(allowed.get().error().message, "Unable to load video availability.");
}

TEST_F(SnapshotRepositoryTest, LinkFavoriteSource) {
  struct Case {
    MethodReply reply;
    bool ok;
    // Null where only the failure itself is checked, as for the JSON text that breaks off.
    const char* message;
  } kCases[] = {
      {MethodReply::success(), true, ""},
      {MethodReply::success(Value(R"({"changed": true, "error": null})")), true, ""},
      {MethodReply::success(Value(R"({"error": "Missing favorite source"})")), false, "Unable to link favorite source"},
      {MethodReply::success(Value("[]")), false, "The messaging reply is not a JSON object."},
      {MethodReply::success(Value("{")), false, nullptr},
  };
  // An empty reply and a null error both count as success. An error text in the reply is replaced
  // by a fixed message, and a valid JSON value that is not an object is refused.
  for (const Case& c : kCases) {
    channel_.table().set_reply("sipSimple", c.reply);
    Waiter<Json> w;
    repository_->link_favorite_source(4, "Ada Byron", "201", "hosted:9", w.callback());
    ASSERT_EQ(w.get().ok(), c.ok);
    if (!c.ok && c.message) {
      EXPECT_EQ(w.get().error().message, c.message);
    }
  }
  EXPECT_EQ(calls("sipSimple")[0].arguments,
            Value(R"({"op":"contact","feature":"favorite","contactId":4,"linkSourceOnly":true,)"
                  R"("favoriteSource":"hosted:9","expectedName":"Ada Byron","expectedNumber":"201"})"));
}

TEST_F(SnapshotRepositoryTest, HistoryIsNeverCachedAndPreferencesComeFromMetadata) {
  script_snapshots({text(R"({"preferences": {"language": "German"}})")});
  for (int i = 0; i < 2; ++i) {
    Waiter<UiSnapshot> w;
    repository_->history_snapshot(w.callback());
    EXPECT_TRUE(w.get().ok());
  }
  // Two reads make two calls, where a cached variant would make one.
  EXPECT_EQ(calls("uiSnapshot").size(), 2u);
  Waiter<AppPreferences> prefs;
  repository_->load_preferences(prefs.callback());
  ASSERT_TRUE(prefs.get().ok());
  EXPECT_EQ(prefs.get().value().language, "German");
}

}  // namespace
}  // namespace quillon::ui
