/*
 * Runs real transfers against a fake storage server whose answer is scripted by the query of each
 * URL, such as a status, a declared size or a stall. The fixture's helpers start a transfer, wait
 * until its `done` callback has delivered a Status, and hand that back, so the tests read as plain
 * calls. Besides the Status they check what is left on disk and which requests and connection
 * closings the server recorded. The URL rule is tested on its own, without a server.
 */
#include "ui/messaging/attachments/attachment_transfer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <optional>

#include "ui/messaging/attachments/transfer_errors.h"
#include "ui/testing/fake_attachment_storage.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::FakeAttachmentStorage;
using testing::wait_for;

class AttachmentTransferTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without a server.
  void SetUp() override { ASSERT_TRUE(storage_.start()); }

  std::string url(const std::string& path) const { return storage_.base_url() + path; }
  std::string target() const { return dir_.filePath("got.bin").toStdString(); }

  // Each call writes to the same target path, so a test that makes several downloads must check
  // the file between them.
  Status download(const std::string& path, int64_t expected, std::vector<double>* progress = nullptr,
                  std::shared_ptr<TransferCancellation> token = TransferCancellation::make()) {
    std::optional<Status> result;
    transfer_.download(url(path), target(), expected, token,
                       [&](double p) { if (progress) progress->push_back(p); },
                       [&](Status s) { result.emplace(std::move(s)); });
    EXPECT_TRUE(wait_for([&] { return result.has_value(); }));
    // When the wait runs out there is no result to unwrap, so a default error stands in and the
    // test goes on to fail normally.
    return result ? *result : Status(AppError{});
  }

  // The recorded size matches the bytes written, which lets the draft pass the upload's size
  // check. A later call overwrites the same file, so an earlier draft of another size no longer
  // matches it.
  AttachmentDraft draft(int64_t bytes) {
    const std::string path = dir_.filePath("draft.bin").toStdString();
    std::ofstream(path, std::ios::binary) << std::string(static_cast<size_t>(bytes), 'd');
    return {path, "draft.bin", "image/png", bytes};
  }

  Status upload(const std::string& path, const AttachmentDraft& d, std::vector<double>* progress = nullptr,
                const AttachmentTransfer::Headers& headers = {}) {
    std::optional<Status> result;
    transfer_.upload(url(path), d, "image/png; name=x", TransferCancellation::make(),
                     [&](double p) { if (progress) progress->push_back(p); },
                     [&](Status s) { result.emplace(std::move(s)); }, headers);
    EXPECT_TRUE(wait_for([&] { return result.has_value(); }));
    return result ? *result : Status(AppError{});
  }

  // True once the server has logged a closed connection. That can happen after the client's
  // callback, so the tests poll this through `wait_for`.
  bool fake_saw_close() const {
    for (const auto& r : storage_.requests()) {
      if (r.value("event", "") == "closed") return true;
    }
    return false;
  }

  FakeAttachmentStorage storage_;
  QTemporaryDir dir_;
  // The values are head, chunk gap and upload body. The gap of 400 ms lets a stalled body time out
  // quickly, while the 30 s limits stay out of the way.
  AttachmentTransfer transfer_{{std::chrono::milliseconds(30'000), std::chrono::milliseconds(400),
                                std::chrono::milliseconds(30'000)}};
};

TEST_F(AttachmentTransferTest, DownloadsTheWholeBodyWithRisingProgress) {
  std::vector<double> progress;
  const Status s = download("/file?size=300000", 300000, &progress);
  ASSERT_TRUE(s.ok()) << s.error().message;
  std::ifstream in(target(), std::ios::binary | std::ios::ate);
  EXPECT_EQ(static_cast<int64_t>(in.tellg()), 300000);
  ASSERT_FALSE(progress.empty());
  // Equal neighbours pass too; what must not happen is a step backwards.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // The last chunk brings the count to 300000 of 300000, which is exactly 1.0.
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

// Each row trips a different check: a redirect status, an error status, a declared length one byte
// above 50 * 1024 * 1024 = 52428800, an expected size above it with a small body, and a body 100
// bytes short. The last one fails after data was written, so it also shows that a partial file is
// removed.
TEST_F(AttachmentTransferTest, RefusedDownloadsLeaveNoFile) {
  struct Case {
    std::string path;
    int64_t expected;
    const char* message;
  } const kCases[] = {
      {"/file?status=302&location=/file%3Fsize%3D5", 0, "Attachment download failed (302)."},
      {"/file?status=404", 0, "Attachment download failed (404)."},
      {"/file?declared=52428801", 0, "File is too large. Maximum size: 50 MB."},
      {"/file?size=10", 52428801, "File is too large. Maximum size: 50 MB."},
      {"/file?size=900", 1000, "Attachment download was incomplete."},
  };
  for (const auto& c : kCases) {
    const Status s = download(c.path, c.expected);
    ASSERT_FALSE(s.ok()) << c.path;
    EXPECT_EQ(s.error().message, c.message) << c.path;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(target()))) << c.path;
  }
  // The redirect was answered, not followed.
  int gets = 0;
  for (const auto& r : storage_.requests()) gets += r.value("method", "") == "GET";
  // Five cases make five GETs; a followed redirect would have added a sixth.
  EXPECT_EQ(gets, 5);
}

// Ten bytes arrive and then nothing, so the 400 ms gap ends the transfer long before the 30 s head
// limit could.
TEST_F(AttachmentTransferTest, ABodyThatStallsTimesOutAndCloses) {
  const Status s = download("/file?size=1000&stall_after=10", 1000);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind, AppError::Kind::kTimeout);
  EXPECT_TRUE(wait_for([&] { return fake_saw_close(); }));
}

// Cancels from inside the progress callback, while the transfer is still handling a chunk. The
// server stalls after 5000 of 100000 bytes, so the download cannot complete by itself.
TEST_F(AttachmentTransferTest, CancelMidBodyClosesTheConnection) {
  auto token = TransferCancellation::make();
  AttachmentTransfer patient;  // default gaps: only the cancel ends it
  std::optional<Status> result;
  bool cancelled_once = false;
  patient.download(url("/file?size=100000&stall_after=5000"), target(), 100000, token,
                   [&](double) {
                     // Further progress calls must not cancel again.
                     if (!cancelled_once) {
                       cancelled_once = true;
                       token->cancel();
                     }
                   },
                   [&](Status s) { result.emplace(std::move(s)); });
  ASSERT_TRUE(wait_for([&] { return result.has_value(); }));
  ASSERT_FALSE(result->ok());
  EXPECT_TRUE(is_transfer_cancelled(result->error()));
  EXPECT_TRUE(wait_for([&] { return fake_saw_close(); }));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(target())));
}

// Checks the request as the server saw it: the body length, the content type with its parameter
// intact, and two values of one header joined into a single line.
TEST_F(AttachmentTransferTest, UploadsStreamTheFileWithItsHeaders) {
  std::vector<double> progress;
  const Status s = upload("/upload", draft(200000), &progress, {{"X-Extra", {"a", "b"}}});
  ASSERT_TRUE(s.ok()) << s.error().message;
  const auto requests = storage_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["length"], 200000);
  EXPECT_EQ(requests[0]["headers"]["content-type"], "image/png; name=x");
  EXPECT_EQ(requests[0]["headers"]["x-extra"], "a, b");
  ASSERT_FALSE(progress.empty());
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

TEST_F(AttachmentTransferTest, RefusedUploads) {
  EXPECT_EQ(upload("/upload?status=415", draft(10)).error().message,
            "This file type isn't supported by your messaging service. Choose a different file type.");
  EXPECT_EQ(upload("/upload?status=415", draft(10)).error().kind, AppError::Kind::kAttachmentType);
  EXPECT_EQ(upload("/upload?status=500", draft(10)).error().message, "Attachment upload failed (500).");
  // The file holds 10 bytes and the draft claims 11, as if it had been edited after it was chosen.
  AttachmentDraft changed = draft(10);
  changed.byte_size = 11;
  EXPECT_EQ(upload("/upload", changed).error().message, "The file changed or is empty. Select it again.");
  EXPECT_EQ(upload("/upload", draft(0)).error().message, "The file changed or is empty. Select it again.");
  EXPECT_EQ(storage_.requests().size(), 3u);  // the changed and empty files never left
}

// The refused rows each break one part of the rule: plain http to another host, a different scheme
// on an accepted host, a loopback address that is not one of the two literals, and text without
// scheme or host.
TEST(AttachmentTransferUrl, OnlyHttpsOrLoopbackHttp) {
  struct Case {
    const char* url;
    bool accepted;
  } const kCases[] = {
      {"https://storage.example/o/1", true}, {"http://localhost:8080/o", true}, {"http://127.0.0.1/o", true},
      {"http://storage.example/o", false},  {"ftp://127.0.0.1/o", false},      {"http://127.0.0.2/o", false},
      {"not a url", false},
  };
  for (const auto& c : kCases) {
    const auto error = AttachmentTransfer::checkUrl(c.url);
    // A missing error means the URL was accepted, hence the negation.
    EXPECT_EQ(!error, c.accepted) << c.url;
    if (error) EXPECT_EQ(error->message, "Attachment storage requires HTTPS.");
  }
}

}  // namespace
}  // namespace quillon::ui
