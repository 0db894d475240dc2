// XMPP file sends over a scripted engine and a loopback HTTPS upload server.

#include "ui/xmpp/xmpp_attachment_repository.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

#include "ui/messaging/attachments/transfer_errors.h"
#include "ui/messaging/attachments/xmpp_attachment.h"
#include "ui/testing/fake_hosted_portal.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;

// Runs the repository against a scripted engine: each command is recorded, then answered before
// the call returns from the replies table, and an op without an entry gets an empty object as a
// success. Files and cache live in temporary directories.
struct Fixture {
  QTemporaryDir files, cache;
  std::vector<json> commands;
  std::map<std::string, Result<json>> replies;  // by op
  std::chrono::steady_clock::time_point clock{};
  std::unique_ptr<XmppAttachmentRepository> repo;
  testing::FakeHostedPortal server;

  explicit Fixture(bool with_server = true) {
    if (with_server) EXPECT_TRUE(server.start({{"PUT *", {{"status", 201}}}}));
    XmppAttachmentOptions options;
    options.slot_poll = std::chrono::milliseconds(1);
    options.now = [this] { return clock; };
    options.cache_root = cache.path().toStdString();
    if (with_server) options.tls = server.tls();
    repo = std::make_unique<XmppAttachmentRepository>(
        [this](const json& c, std::function<void(Result<json>)> done) {
          commands.push_back(c);
          const std::string op = c.value("op", "");
          // Time moves only here, one second per poll. With the default limit of 30 seconds a slot
          // that stays pending expires after about thirty polls spaced 1 ms apart, so no test
          // waits for real seconds.
          if (op == "uploadSlot") clock += std::chrono::seconds(1);
          const auto it = replies.find(op);
          done(it != replies.end() ? it->second : Result<json>(json::object()));
        },
        3, false, options);
    replies.emplace("requestUploadSlot", json{{"requestId", "r1"}});
  }
  void slot(const std::string& put, const std::string& get, json headers = json::array()) {
    replies.insert_or_assign("uploadSlot", json{{"putUrl", put}, {"getUrl", get}, {"headers", headers}});
  }
  std::string url(const std::string& path) const { return server.base_url() + path; }
  // Writes a real file, since the repository reads it from disk. The stream is a temporary that
  // closes at the end of the statement, so the bytes are on disk before the draft is returned with
  // their count, 10 for the default content.
  AttachmentDraft draft(const std::string& name = "a.png", const std::string& bytes = "\x89PNG-bytes") {
    const std::string path = files.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    return {path, name, "image/png", static_cast<int64_t>(bytes.size())};
  }
  // Turns the asynchronous send into a blocking one by waiting until the callback has filled out.
  // If the wait fails, the expectation is recorded and a default error is returned, so the caller
  // can go on.
  Result<MessageEntry> send(const AttachmentDraft& d, const std::string& caption = "",
                            std::shared_ptr<TransferCancellation> token = TransferCancellation::make(),
                            std::vector<double>* progress = nullptr) {
    std::optional<Result<MessageEntry>> out;
    repo->sendAttachments("bob@x", caption, {d}, token, [&](double p) { if (progress) progress->push_back(p); },
                          [&](Result<MessageEntry> r) { out.emplace(std::move(r)); });
    EXPECT_TRUE(wait_for([&] { return out.has_value(); }));
    return out ? *out : Result<MessageEntry>(AppError{});
  }
  size_t count(const std::string& op) const {
    return std::count_if(commands.begin(), commands.end(), [&](const json& c) { return c.value("op", "") == op; });
  }
  // Counts by method, because previews may also reach the same server and must not be mistaken for
  // uploads.
  size_t puts() const {
    const auto requests = server.requests();
    return std::count_if(requests.begin(), requests.end(), [](const json& r) { return r["method"] == "PUT"; });
  }
};

TEST(XmppAttachments, PendingSlotTimesOutOrIsCancelledAndIsAlwaysReleased) {
  {
    Fixture f(false);
    f.replies.insert_or_assign("uploadSlot", json{{"pending", true}});
    const auto r = f.send(f.draft());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "File upload request timed out.");
    EXPECT_EQ(f.count("cancelUploadSlot"), 1u);
    // The release is the last command sent and names the request id from the first reply, so the
    // engine can tell which slot to drop.
    EXPECT_EQ(f.commands.back(), json::parse(R"({"op":"cancelUploadSlot","profileId":3,"requestId":"r1"})"));
  }
  {
    Fixture f(false);
    f.replies.insert_or_assign("uploadSlot", json{{"pending", true}});
    auto token = TransferCancellation::make();
    std::optional<Result<MessageEntry>> out;
    f.repo->sendAttachments("bob@x", "", {f.draft()}, token, {}, [&](Result<MessageEntry> r) { out.emplace(r); });
    // Two polls prove that the loop is running, so the cancellation lands in the middle of polling
    // and not before the slot was requested.
    ASSERT_TRUE(wait_for([&] { return f.count("uploadSlot") >= 2; }));
    token->cancel();
    ASSERT_TRUE(wait_for([&] { return out.has_value(); }));
    EXPECT_TRUE(is_transfer_cancelled(out->error()));
    EXPECT_EQ(f.count("cancelUploadSlot"), 1u);
  }
}

TEST(XmppAttachments, OnlyHttpsAddressesAreUsed) {
  Fixture f;
  const std::string good = f.url("/f/a.png");
  // Each pair has one good and one bad address, in both positions for plain http, so a check of
  // the upload address alone would not pass.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://127.0.0.1:1/put", good},
      {good, "http://127.0.0.1:1/get"},
      {"https://user:pw@127.0.0.1/put", good},
      {good, "https://127.0.0.1/get#frag"},
  };
  for (const auto& [put, get] : cases) {
    f.slot(put, get);
    const auto r = f.send(f.draft());
    ASSERT_FALSE(r.ok()) << put << " " << get;
    EXPECT_EQ(r.error().message, "XMPP file transfers require HTTPS.") << put << " " << get;
  }
  // A number where text belongs is a malformed reply, which gets a different message from a
  // well-formed address that is refused.
  f.replies.insert_or_assign("uploadSlot", json{{"putUrl", 5}});
  EXPECT_EQ(f.send(f.draft()).error().message, "Invalid XMPP upload address.");
  // All five refusals must happen before a byte is uploaded or a message is sent.
  EXPECT_EQ(f.puts(), 0u);
  EXPECT_EQ(f.count("send"), 0u);
}

TEST(XmppAttachments, UploadsOnceSendsTheAddressAndReportsProgress) {
  Fixture f;
  f.slot(f.url("/put/a.png"), f.url("/get/a.png"),
         json::parse(R"([{"name":"Authorization","value":"Bearer a\r\nb"},{"name":"X-Trace","value":"1"},
                         {"name":"cookie","value":"c=1"}])"));
  const auto d = f.draft();
  std::vector<double> progress;
  const auto r = f.send(d, "  hi  ", TransferCancellation::make(), &progress);
  ASSERT_TRUE(r.ok()) << r.error().message;
  // The returned entry keeps the caption as typed, while the text given to the engine below is the
  // address, a line break and the trimmed "hi".
  EXPECT_EQ(r.value().text, "  hi  ");
  ASSERT_GE(progress.size(), 2u);
  // Progress stays below 1 until the last report. The chat screen depends on this, as it offers
  // cancelling only while progress is less than 1.
  EXPECT_DOUBLE_EQ(progress[progress.size() - 2], 0.9);
  EXPECT_DOUBLE_EQ(progress.back(), 1);
  EXPECT_EQ(f.commands.back(),
            json({{"op", "send"}, {"profileId", 3}, {"jid", "bob@x"}, {"group", false}, {"text", f.url("/get/a.png") + "\nhi"}}));
  const auto requests = f.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const json& headers = requests[0]["headers"];
  // Either spelling of the name is accepted, as header names are case-insensitive. The line break
  // inside the value is removed, which joins "Bearer a" and "b" into "Bearer ab".
  EXPECT_EQ(headers.value("Authorization", headers.value("authorization", "")), "Bearer ab");
  EXPECT_FALSE(headers.contains("X-Trace") || headers.contains("x-trace"));
  // The slot request is released after a successful upload too, not just after a timeout or a
  // cancellation.
  EXPECT_EQ(f.count("cancelUploadSlot"), 1u);

  // Unchanged: no new slot and no PUT; blanks alone send the address alone.
  ASSERT_TRUE(f.send(d, "   ").ok());
  EXPECT_EQ(f.puts(), 1u);
  EXPECT_EQ(f.count("requestUploadSlot"), 1u);
  EXPECT_EQ(f.commands.back()["text"], f.url("/get/a.png"));

  // Touched a microsecond later: uploaded again.
  struct stat info {};
  ASSERT_EQ(::stat(d.path.c_str(), &info), 0);
  // Moves the modification time to the next whole microsecond and leaves the size alone: 5,000,400
  // ns becomes 5001 µs. A comparison by size or by whole seconds would miss this change and reuse
  // the old upload.
  const timeval times[2] = {{info.st_atim.tv_sec, 0}, {info.st_mtim.tv_sec, info.st_mtim.tv_nsec / 1000 + 1}};
  ASSERT_EQ(::utimes(d.path.c_str(), times), 0);
  ASSERT_TRUE(f.send(d).ok());
  EXPECT_EQ(f.puts(), 2u);

  // Resized since it was picked.
  std::ofstream(d.path, std::ios::binary | std::ios::app) << "more";
  // The draft still holds the size from when it was made, 10 bytes, while the file now has 14.
  EXPECT_EQ(f.send(d).error().message, "The file changed or is empty. Select it again.");
}

TEST(XmppAttachments, RefusalsAndHeaders) {
  Fixture f(false);
  f.replies.insert_or_assign("requestUploadSlot",
                             Result<json>(AppError::platform("xmpp_error", "Unsupported file type")));
  const auto r = f.send(f.draft());
  ASSERT_FALSE(r.ok());
  // The engine reports a plain platform error, and its text decides the kind. The kind matters
  // because the chat screen shows attachment type errors word for word.
  EXPECT_EQ(r.error().kind, AppError::Kind::kAttachmentType);
  EXPECT_EQ(f.count("cancelUploadSlot"), 0u);  // no request id yet

  f.replies.insert_or_assign("requestUploadSlot",
                             Result<json>(AppError::platform("xmpp_error", "Too many pending file uploads")));
  EXPECT_EQ(f.send(f.draft()).error().message, "Too many pending file uploads");
  // The slot request is still scripted to fail here, so getting the file message shows that the
  // file is checked before a slot is asked for.
  EXPECT_EQ(f.send(f.draft("b.png", "")).error().message, "The file changed or is empty. Select it again.");

  // Names are cleaned and lower-cased before they are compared, so "EXPIRES" with a trailing line
  // break is kept as "expires". Repeated names gather their values in order, and the row without a
  // name and the bare 7 are skipped.
  const auto headers = XmppAttachmentRepository::uploadHeaders(json::parse(
      R"([{"name":"Authorization","value":"x"},{"name":"EXPIRES\r\n","value":"1"},{"name":"authorization","value":"y"},
          {"name":"Host","value":"evil"},{"value":"z"},7])"));
  const AttachmentTransfer::Headers expected = {{"authorization", {"x", "y"}}, {"expires", {"1"}}};
  EXPECT_EQ(headers, expected);
}

TEST(XmppAttachments, PreviewsComeOnlyFromTheAccountsDomainOrOwnUploads) {
  Fixture f;
  // Account 3 matches the profile id given to the repository, which makes chat.example the
  // account's domain.
  f.replies.insert_or_assign("snapshot", json::parse(R"({"accounts":[{"id":3,"jid":"alice@chat.example"}]})"));
  auto preview = [&](const std::string& url, const std::string& type = "image/png") {
    XmppAttachment a;
    a.url = url;
    a.filename = "x.png";
    a.content_type = type;
    a.attachment_id = url;
    std::optional<Result<std::optional<std::string>>> out;
    f.repo->attachmentPreview(a, TransferCancellation::make(), [&](auto r) { out.emplace(std::move(r)); });
    EXPECT_TRUE(wait_for([&] { return out.has_value(); }));
    return *out;
  };
  // A stranger's host (here the loopback server) is never asked.
  auto r = preview(f.url("/x.png"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), std::nullopt);
  // The account's domain appears inside this host but not at its end, so it is no subdomain. A
  // substring search would wrongly accept it.
  EXPECT_EQ(preview("https://files.chat.example.evil.test/x.png").value(), std::nullopt);
  EXPECT_EQ(preview(f.url("/x.pdf"), "application/pdf").value(), std::nullopt);
  // A declined preview is a success without a value, so the request log is what proves that the
  // server was not contacted.
  EXPECT_TRUE(f.server.requests().empty());

  // After an upload there, that host is trusted.
  f.slot(f.url("/put/a.png"), f.url("/get/a.png"));
  ASSERT_TRUE(f.send(f.draft()).ok());
  r = preview(f.url("/get/a.png"));
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_TRUE(r.value().has_value());

  XmppAttachment plain;
  std::optional<Result<std::string>> download;
  f.repo->downloadAttachment(MessageAttachment("id", "x.png", "image/png", 1), TransferCancellation::make(), {},
                             [&](Result<std::string> d) { download.emplace(d); });
  // There is no wait here: a plain attachment, which carries no XMPP address, must be refused
  // before downloadAttachment() returns.
  ASSERT_TRUE(download);
  EXPECT_EQ(download->error().message, "Invalid XMPP attachment.");
}

}  // namespace
}  // namespace quillon::ui
