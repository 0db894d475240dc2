/*
 * Checks readCorvane against the fake program at FAKE_CORVANE and parseMacContactsForImport
 * against documents built in memory. The first group steers the fake through environment variables
 * that Companion sets before the read and unsets when it goes. Companion::read then turns the
 * event loop itself until the callback answers, which is why a QCoreApplication must exist before
 * the tests run. Reads are followed by a look through /proc, so a child process left running or
 * unreaped fails the test. The second group needs no process: element, detail and parse build a
 * granted document and hand it to the parser.
 */
#include "ui/contacts/io/outlook_contacts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;

// QProcess needs an application object and this thread's event loop.
class QtApplication : public ::testing::Environment {
 public:
  // QCoreApplication keeps a reference to argc and the argv pointer, so these are static to
  // outlive this call. An application that already exists is left alone, as Qt allows one at a
  // time.
  void SetUp() override {
    static int argc = 1;
    static char name[] = "outlook_contacts_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) app_ = std::make_unique<QCoreApplication>(argc, argv);
  }
  // Destroys the application while the tests' main is still running, not among the static
  // destructors.
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QCoreApplication> app_;
};
// Registered during static initialisation, so it is in place before the tests start. GoogleTest
// takes ownership of the object, so nothing here deletes it.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new QtApplication);

// Children of this process that are still there, zombies included.
int children() {
  // Relies on Linux's /proc: its numeric folder names are process ids, and the parent's id stands
  // in each stat file.
  int n = 0;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool pid = false;
    entry.toInt(&pid);
    if (!pid) continue;
    // A process that ends while it is read fails the read (ESRCH), which
    // the stream's own input functions turn into a failed stream.
    std::ifstream stat("/proc/" + entry.toStdString() + "/stat");
    std::string text;
    std::getline(stat, text);
    // The command name stands in parentheses and may itself hold spaces or ')', so the fixed
    // fields are counted from the last ')'. From "12 (a) b) S 7" the scan reads state S and parent
    // 7.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid()) ++n;
  }
  return n;
}

// One fake companion's settings. They live in this process's environment, which the child
// inherits, so two of these alive at once would disturb each other.
struct Companion {
  QTemporaryDir dir;
  // Holds the bare pointers, so names passed to env() must outlive this object; the tests pass
  // string literals.
  std::vector<const char*> set;
  ~Companion() {
    for (const char* name : set) qunsetenv(name);
  }
  void env(const char* name, const std::string& value) {
    qputenv(name, QByteArray::fromStdString(value));
    set.push_back(name);
  }
  void document(const std::string& bytes) {
    const std::string path = dir.filePath("doc.json").toStdString();
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // child can open it.
    std::ofstream(path, std::ios::binary) << bytes;
    env("FAKE_CORVANE_DOCUMENT", path);
  }
  CorvaneRead read(CorvaneOptions options = {}) {
    if (options.program.isEmpty()) options.program = QStringLiteral(FAKE_CORVANE);
    std::optional<CorvaneRead> result;
    readCorvane([&](CorvaneRead r) { result = std::move(r); }, options);
    QElapsedTimer clock;
    clock.start();
    // Ends as soon as the callback has set result. The 120 s cap turns a read that never answers
    // into a failed expectation, not a hung test run.
    while (!result && clock.elapsed() < 120000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      QThread::msleep(1);
    }
    // processEvents leaves objects given to deleteLater waiting, so their deletion is forced here,
    // before the caller counts children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result.value_or(CorvaneRead{std::nullopt, false, "no answer"});
  }
};

const std::string kDocument = R"({"status":"granted","contacts":[]})";

// The size limit is inclusive: a flood of max bytes is read, and one byte more fails. A hundred
// nested arrays are well-formed but are refused with the same message as broken JSON.
TEST(Corvane, ReadsTheDocumentOrFailsWithItsMessage) {
  const long max = static_cast<long>(kContactCsvMaxBytes);
  const struct {
    std::string document;
    std::vector<std::pair<const char*, std::string>> env;
    std::string error;  // empty: read
    // Expected format_error of a failing row. A nonzero exit and an oversized output count as
    // format errors too, so no row overrides it.
    bool format = true;
  } cases[] = {
      {kDocument, {}, ""},
      {kDocument, {{"FAKE_CORVANE_STDERR", "1048576"}}, ""},  // standard error neither blocks nor counts
      {kDocument, {{"FAKE_CORVANE_EXIT", "1"}}, kOutlookReadFailed},
      {"", {{"FAKE_CORVANE_FLOOD", std::to_string(max)}}, ""},
      {"", {{"FAKE_CORVANE_FLOOD", std::to_string(max + 1)}}, kOutlookReadFailed},
      {"[1]", {}, kOutlookInvalidResponse},
      {"{\"status\":", {}, "The Outlook response is not valid JSON."},
      {std::string(100, '[') + std::string(100, ']'), {}, "The Outlook response is not valid JSON."},
      {"{\"status\":\"gr\xE9\"}", {}, "The Outlook response is not valid UTF-8."},
  };
  for (const auto& c : cases) {
    // A new Companion for each row, so one row's variables are unset before the next row starts.
    Companion companion;
    // The flood rows leave the document empty, and then no document variable is set.
    if (!c.document.empty()) companion.document(c.document);
    for (const auto& [name, value] : c.env) companion.env(name, value);
    const CorvaneRead r = companion.read();
    const std::string label = c.document.substr(0, 40) + (c.env.empty() ? "" : c.env[0].first);
    EXPECT_EQ(r.ok(), c.error.empty()) << label << ": " << r.message;
    EXPECT_EQ(r.message, c.error) << label;
    if (!r.ok()) EXPECT_EQ(r.format_error, c.format) << label;
    EXPECT_EQ(children(), 0) << label;
  }
}

TEST(Corvane, AHangingCompanionIsKilledAtTheTimeLimit) {
  Companion companion;
  companion.document(kDocument);
  companion.env("FAKE_CORVANE_HANG", "1");
  CorvaneOptions options;
  // Far below the 30 s default, so the test is quick. The count of children afterwards shows that
  // the killed process was also reaped.
  options.timeout = std::chrono::milliseconds(300);
  const CorvaneRead r = companion.read(options);
  EXPECT_EQ(r.message, kOutlookTimedOut);
  EXPECT_TRUE(r.format_error);
  EXPECT_EQ(children(), 0);
}

TEST(Corvane, AMissingCompanionIsNoFormatError) {
  Companion companion;
  CorvaneOptions options;
  // The temporary folder is new and empty, so the program cannot be started. That failure must not
  // carry a message meant for the user.
  options.program = companion.dir.filePath("Corvane");
  const CorvaneRead r = companion.read(options);
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(r.format_error);
  EXPECT_EQ(corvane_path(), QDir(QCoreApplication::applicationDirPath()).filePath("Corvane"));
}

// The spaces around "Ann" are deliberate: they show whether the parser trims names. Arrays are
// spelled Json::array because nlohmann reads a brace list of string-led pairs as an object.
Json element(std::string identifier, Json details = Json::array()) {
  return {{"identifier", std::move(identifier)}, {"firstName", " Ann "}, {"lastName", ""}, {"details", std::move(details)}};
}

Json detail(const char* value, int label, int type) { return {{"value", value}, {"label", label}, {"type", type}}; }

MacContactsParse parse(Json contacts) {
  return parseMacContactsForImport({{"status", "granted"}, {"contacts", std::move(contacts)}}, kOutlookSourcePrefix,
                                   kOutlookGroupName);
}

// Four elements give three contacts: the one with no name and only an empty detail is dropped
// without an error. The 4079-character identifier is the longest accepted, since the 17 characters
// of "outlook-contacts:" bring it to 4096.
TEST(MacContacts, BuildsContactsToImport) {
  Json named = element("a", Json::array({detail(" ", 0, 0), detail("a@x", 4, 1), detail(" 1 ", 1, 0),
                                         detail("2", 0, 0), detail("3", 5, 4)}));
  Json organisation = {{"identifier", "b"}, {"firstName", " "}, {"displayName", ""}, {"organization", "Acme"},
                       {"details", Json::array()}, {"image", nullptr}};
  Json nobody = {{"identifier", "c"}, {"details", Json::array({detail("", 1, 0)})}};
  const MacContactsParse r = parse({named, organisation, nobody, element(std::string(4079, 'x'))});
  ASSERT_TRUE(r.data) << r.error;
  EXPECT_EQ(r.data->status, "granted");
  ASSERT_EQ(r.data->contacts.size(), 3u);
  const ImportedContact& ann = r.data->contacts[0];
  EXPECT_EQ(ann.draft.first_name, " Ann ");  // as the companion gave it
  EXPECT_EQ(ann.draft.import_identifier, std::optional<std::string>("outlook-contacts:a"));
  EXPECT_EQ(ann.group_names(), std::vector<std::string>{"Outlook Contacts"});
  EXPECT_EQ(ann.number, " 1 ");
  // Five details went in and the blank one is dropped, so index 1 is " 1 ". It alone is primary,
  // and it is also the contact's number, spaces kept.
  ASSERT_EQ(ann.draft.details.size(), 4u);
  EXPECT_TRUE(ann.draft.details[1].primary);
  EXPECT_FALSE(ann.draft.details[0].primary || ann.draft.details[2].primary || ann.draft.details[3].primary);
  // A blank first name and an empty display name are passed over, so the organization becomes the
  // first name.
  EXPECT_EQ(r.data->contacts[1].draft.first_name, "Acme");
}

// A refusal gives no data at all and one sentence naming the part that failed: the element, its
// identifier, its details or its photo.
TEST(MacContacts, OneBadElementRefusesTheDocument) {
  // The identifier of 4080 characters makes 4097 with the prefix, one over the limit. The one
  // holding a NUL is built with its length, as a plain literal would end at "a". Label 4 is
  // refused with type 0, and a label of 1.5 is refused for not being whole.
  const std::pair<Json, std::string> cases[] = {
      {Json::object(), "Unable to read Mac contacts."},
      {Json::array({{{"identifier", 7}, {"details", Json::array()}}}), "Unable to read Mac contacts."},
      {Json::array({element(" ")}), "Unable to identify a Mac contact."},
      {Json::array({element(std::string("a\0b", 3))}), "Unable to identify a Mac contact."},
      {Json::array({element(std::string(4080, 'x'))}), "Unable to identify a Mac contact."},
      {Json::array({{{"identifier", "a"}, {"firstName", "Ann"}}}), "Unable to read Mac contact details."},
      {Json::array({element("a", Json::array({detail("1 Main St", 6, 5)}))}), "Unable to read Mac contact details."},
      {Json::array({element("a", Json::array({detail("1", 4, 0)}))}), "Unable to read Mac contact details."},
      {Json::array({element("a", Json::array({{{"value", "1"}, {"label", 1.5}, {"type", 0}}}))}),
       "Unable to read Mac contact details."},
      {Json::array({{{"identifier", "a"}, {"firstName", "Ann"}, {"details", Json::array()}, {"image", "AAAA"}}}),
       "Unable to read a Mac contact photo."},
  };
  for (const auto& [contacts, error] : cases) {
    const MacContactsParse r = parse(contacts);
    EXPECT_FALSE(r.data) << contacts.dump();
    EXPECT_EQ(r.error, error) << contacts.dump();
  }
}

}  // namespace
}  // namespace quillon::ui
