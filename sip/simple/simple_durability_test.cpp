// A program running commands and events is killed at random moments; what
// it was told was done must be there afterwards, and the file whole.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "sip/simple/simple_test_util.h"

namespace quillon::sip::testing {
namespace {

constexpr const char* kChildVariable = "QV_SIMPLE_DURABILITY_CHILD";
constexpr size_t kPhotoBytes = 100000;

void journal(int fd, const std::string& line) {
  const std::string text = line + "\n";
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// The child: runs until it is killed. Every reply and every stored event
// is written to the journal once it is known.
TEST(SimpleDurabilityChild, RunsUntilKilled) {
  const char* setting = std::getenv(kChildVariable);
  if (setting == nullptr) GTEST_SKIP() << "only run by SimpleDurability";
  const std::string value = setting;
  const std::string path = value.substr(0, value.find('|'));
  const int fd = ::open(value.substr(value.find('|') + 1).c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  const std::string round = std::to_string(::getpid());
  SimpleStore store(path, [fd](const std::string& line) {
    if (line == "SIP message status=200") journal(fd, "E");
  });
  storage::SipAccount account;
  std::string error;
  ASSERT_TRUE(storage::load_primary_sip_account(path, account, error, 7)) << error;
  store.attach_session(account);
  const std::string photo(kPhotoBytes * 2, 'a');
  std::string reply;
  for (int i = 0;; ++i) {
    const std::string key = round + "-" + std::to_string(i);
    journal(fd, "P ev-" + key);  // before posting: its E line comes after it
    store.post_event(7, event("message", "sip:bob@pbx.example", "event " + key, "ev-" + key, 200));
    store.command(reply, R"({"op":"send","uri":"bob","text":"send )" + key + "\"}", {}, true);
    if (reply.starts_with(R"({"id":)")) journal(fd, "S send " + key);
    store.command(reply, R"({"op":"pushMessage","profileId":7,"id":"push-)" + key + R"(","uri":"bob","text":"x"})",
                  {}, true);
    if (reply.starts_with(R"({"inserted":true)")) journal(fd, "S push:push-" + key);
    store.command(reply, R"({"op":"saveBuddy","address":"b)" + key + R"(","imageHex":")" + photo + "\"}", {}, true);
    if (reply.starts_with(R"({"id":)")) journal(fd, "S buddy b" + key);
    while (store.take_action(7)) {
    }
  }
}

class SimpleDurability : public SimpleStoreTest {};

TEST_F(SimpleDurability, KilledAtRandomMomentsKeepsWhatItConfirmed) {
  enable_presence();
  store_.reset();
  const std::string journal_path = root_ + "/journal";
  std::ofstream(journal_path).close();
  std::mt19937 random(std::random_device{}());
  const int rounds = 12;
  for (int r = 0; r < rounds; ++r) {
    SCOPED_TRACE("round " + std::to_string(r));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv(kChildVariable, (db_ + "|" + journal_path).c_str(), 1);
      // The killed child cannot remove its data folders: they go with ours.
      ::setenv("TMPDIR", root_.c_str(), 1);
      ::execl("/proc/self/exe", "quillon_sip_simple_test", "--gtest_filter=SimpleDurabilityChild.RunsUntilKilled",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Opening takes a moment; some kills land during it, most in the work.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(300, 2500)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;

    store();  // reopened as the engine would
    EXPECT_EQ(q("PRAGMA integrity_check"), "ok");
    std::ifstream in(journal_path);
    std::string line;
    // Per child: the events in the order posted and how many were logged
    // as stored (an E line always follows the P line of its own event).
    std::map<std::string, std::vector<std::string>> posted;
    std::map<std::string, size_t> stored;
    std::string current;
    std::vector<std::string> confirmed;
    while (std::getline(in, line)) {
      if (line == "E") {
        ++stored[current];
      } else if (line.starts_with("P ")) {
        current = line.substr(5, line.find('-', 5) - 5);
        posted[current].push_back(line.substr(2));
      } else if (line.starts_with("S ")) {
        confirmed.push_back(line.substr(2));
      }
    }
    for (const auto& [child_key, events] : posted) {
      ASSERT_LE(stored[child_key], events.size());
      for (size_t i = 0; i < stored[child_key]; ++i) {
        EXPECT_EQ(q("SELECT count(*) FROM SipMessages WHERE WireId='" + events[i] + "'"), "1") << events[i];
      }
    }
    for (const std::string& item : confirmed) {
      const size_t space = item.find(' ');
      const std::string kind = space == std::string::npos ? item : item.substr(0, space);
      const std::string key = space == std::string::npos ? "" : item.substr(space + 1);
      if (kind == "send") {
        EXPECT_EQ(q("SELECT count(*) FROM SipMessages WHERE Outgoing=1 AND Body='send " + key + "'"), "1") << item;
      } else if (kind.starts_with("push:")) {
        EXPECT_EQ(q("SELECT count(*) FROM SipMessages WHERE WireId='" + kind + "'"), "1") << item;
      } else if (kind == "buddy") {
        EXPECT_EQ(q("SELECT count(*) FROM PersonModels WHERE FirstName='" + key + "'"), "1") << item;
      }
    }
    // Whole or absent: a buddy has its number and its whole photo, a push
    // its dedup key.
    EXPECT_EQ(q("SELECT count(*) FROM PersonModels p WHERE FirstName LIKE 'b%' AND (length(Image)<>" +
                std::to_string(kPhotoBytes) +
                " OR NOT EXISTS(SELECT 1 FROM PersonDetail d WHERE d.PersonModelId=p.Id AND d.Detail=p.FirstName))"),
              "0");
    EXPECT_EQ(q("SELECT count(*) FROM SipMessages m WHERE WireId LIKE 'push:%' AND NOT EXISTS(SELECT 1 FROM "
                "NotificationState WHERE Key='sipPush:7:'||substr(m.WireId,6) AND Value=m.Id)"),
              "0");
    EXPECT_EQ(q("SELECT count(*) FROM NotificationState n WHERE Key LIKE 'sipPush:%' AND NOT EXISTS(SELECT 1 FROM "
                "SipMessages WHERE Id=n.Value)"),
              "0");
    // A send whose reply came back but whose outcome never did reads as
    // closed before confirmation.
    EXPECT_EQ(q("SELECT count(*) FROM SipMessages WHERE Outgoing=1 AND Status=0"), "0");
    store_.reset();
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace quillon::sip::testing
