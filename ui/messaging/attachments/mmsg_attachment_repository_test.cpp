/*
 * Runs the attachment repository against a fake relay and checks what is uploaded, which commands
 * are issued and which error sentences come back. The fixture's command callback plays the
 * conversation's screen: it records every command and answers configuration requests from
 * account_, so a test switches accounts by editing that field. Transfers finish through callbacks,
 * and send() and download() wait for these so that test bodies read in sequence. Afterwards
 * relay_.requests() shows the HTTP side and commands_ the message side.
 */
#include "ui/messaging/attachments/mmsg_attachment_repository.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <optional>

#include "ui/messaging/model/sip_attachment_message.h"
#include "ui/testing/fake_attachment_relay.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::json;
using testing::FakeAttachmentRelay;
using testing::wait_for;

constexpr char kApiKey[] = "00112233445566778899aabbccddeeff0011223344556677";

class MmsgAttachmentRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The relay has to be running first, because make_repository reads its origin and TLS
    // settings. A failed start ends SetUp here, and the test body is then not run.
    ASSERT_TRUE(relay_.start(kApiKey));
    make_repository(kApiKey);
  }

  // A second call within a test gives a repository with no remembered uploads and no locked
  // account, while the cache directory stays the same.
  void make_repository(const std::string& key) {
    repo_ = std::make_unique<MmsgAttachmentRepository>(
        [this](const Json& command, std::function<void(Result<Json>)> done) {
          commands_.push_back(command);
          // Both replies are delivered before the command call returns. The id is the string "17",
          // from which the first test expects the number 17.
          if (command["op"] == "attachmentConfig") return done(account_);
          done(Json{{"id", "17"}});
        },
        RelaySettings{relay_.origin(), "https://blobs.example", key}, cache_.path().toStdString());
    repo_->setTls(relay_.tls());
  }

  // Writes a file whose bytes follow a fixed pattern (0, 7, 14 and so on, modulo 256), so
  // misplaced data shows up in a comparison. Drafts with the same name share one path: a later
  // call overwrites the file, and an earlier draft of another size no longer matches it.
  AttachmentDraft draft(int64_t bytes, const std::string& name = "photo.jpg") {
    const std::string path = files_.filePath(QString::fromStdString(name)).toStdString();
    std::string content(static_cast<size_t>(bytes), '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 256);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anyone reads it.
    std::ofstream(path, std::ios::binary) << content;
    return {path, name, "image/jpeg", bytes};
  }

  Result<MessageEntry> send(const AttachmentDraft& d, const std::string& caption = "",
                            std::vector<double>* progress = nullptr) {
    std::optional<Result<MessageEntry>> out;
    repo_->sendAttachments("sip:bob@sip.example", caption, {d}, TransferCancellation::make(),
                           [&](double p) { if (progress) progress->push_back(p); },
                           [&](Result<MessageEntry> r) { out.emplace(std::move(r)); });
    // The callbacks write to locals of this function by reference, so the wait comes before the
    // return. On a timeout the expectation fails and the caller gets an error result instead of an
    // empty optional.
    EXPECT_TRUE(wait_for([&] { return out.has_value(); }));
    return out ? *out : Result<MessageEntry>(AppError{});
  }

  Result<std::string> download(const SipAttachment& a, std::vector<double>* progress = nullptr) {
    std::optional<Result<std::string>> out;
    repo_->downloadAttachment(a, TransferCancellation::make(), [&](double p) { if (progress) progress->push_back(p); },
                              [&](Result<std::string> r) { out.emplace(std::move(r)); });
    EXPECT_TRUE(wait_for([&] { return out.has_value(); }));
    return out ? *out : Result<std::string>(AppError{});
  }

  int uploads() const {
    int n = 0;
    // The comparison adds 1 for a POST and 0 otherwise, so downloads do not count.
    for (const auto& r : relay_.requests()) n += r["method"] == "POST";
    return n;
  }

  FakeAttachmentRelay relay_;
  QTemporaryDir files_;
  QTemporaryDir cache_;
  Json account_ = {{"profileId", 4}, {"sender", "alice"}, {"domain", "sip.example"}};
  std::vector<Json> commands_;
  // Declared last and therefore destroyed first, while the relay, the directories and the fields
  // its command callback uses still exist.
  std::unique_ptr<MmsgAttachmentRepository> repo_;
};

TEST_F(MmsgAttachmentRepositoryTest, SendsASealedBlobAndOpensItAgain) {
  const AttachmentDraft d = draft(2'000'000);
  std::vector<double> progress;
  const auto sent = send(d, "look", &progress);
  ASSERT_TRUE(sent.ok()) << sent.error().message;
  EXPECT_EQ(sent.value().id, 17);
  EXPECT_EQ(sent.value().text, "look");

  // Progress: 0.02 before sealing, 0.15 after, up to 0.85 with the blob, then 0.95 and 1.0.
  ASSERT_GE(progress.size(), 6u);
  EXPECT_DOUBLE_EQ(progress[0], 0.02);
  EXPECT_DOUBLE_EQ(progress[1], 0.15);
  // Counted from the end, since the number of reports during the upload can vary. With six
  // entries, 0.85 is at index 3, 0.95 at 4 and 1.0 at 5.
  EXPECT_DOUBLE_EQ(progress[progress.size() - 3], 0.85);
  EXPECT_DOUBLE_EQ(progress[progress.size() - 2], 0.95);
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

  const auto requests = relay_.requests();
  // One request in total: the announcement goes through the command callback and not over HTTP.
  ASSERT_EQ(requests.size(), 1u);
  const Json& upload = requests[0];
  EXPECT_EQ(upload["headers"]["x-api-key"], kApiKey);
  const std::string type = upload["headers"]["content-type"];
  ASSERT_EQ(type.rfind("multipart/form-data; boundary=quillon-", 0), 0u);
  // The boundary is taken from the header, and the expected body is built around it, because its
  // ending is not known beforehand.
  const std::string b = type.substr(type.find('=') + 1);
  const std::string head = "--" + b + "\r\nContent-Disposition: form-data; name=\"sender\"\r\n\r\nalice\r\n--" + b +
                           "\r\nContent-Disposition: form-data; name=\"encrypted\"\r\n\r\ntrue\r\n--" + b +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"attachment.enc\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n";
  const std::string tail = "\r\n--" + b + "--\r\n";
  EXPECT_EQ(std::string(upload["head"]).substr(0, head.size()), head);
  const std::string got_tail = upload["tail"];
  EXPECT_EQ(got_tail.substr(got_tail.size() - tail.size()), tail);
  // The exact total shows that nothing else sits between the parts. The blob accounts for
  // 2,000,000 file bytes plus 28.
  EXPECT_EQ(upload["length"], static_cast<int64_t>(head.size() + 2'000'028 + tail.size()));  // blob 28 longer

  const Json& command = commands_.back();
  EXPECT_EQ(command["op"], "send");
  EXPECT_EQ(command["profileId"], 4);
  EXPECT_EQ(command["contentType"], kFileTransferContentType);
  // Parses the text just as it was sent, so the download below works from what the message carries
  // and not from the repository's own result.
  const auto message = SipAttachmentMessage::parse(command["text"].get<std::string>(), kFileTransferContentType);
  ASSERT_TRUE(message && !message->invalid);
  const SipAttachment a = message->attachments.at(0);
  EXPECT_EQ(a.key.size(), 64u);
  EXPECT_EQ(a.attachment_id, sent.value().attachments.at(0).attachment_id);
  // The key travels only in the message, never to the relay.
  EXPECT_EQ(upload.dump().find(a.key), std::string::npos);

  std::vector<double> down;
  const auto path = download(a, &down);
  ASSERT_TRUE(path.ok()) << path.error().message;
  std::ifstream a_in(path.value(), std::ios::binary), b_in(d.path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a_in), {}), std::string(std::istreambuf_iterator<char>(b_in), {}));
  ASSERT_FALSE(down.empty());
  EXPECT_DOUBLE_EQ(down.back(), 1.0);

  // A changed byte fails the tag; a wrong hash fails the checksum.
  SipAttachment fresh = SipAttachment::make(a.content_url, a.content_type, a.byte_size, "other.jpg", a.key,
                                            "sha256:" + std::string(64, '0'));
  EXPECT_EQ(download(fresh).error().message, "Attachment checksum verification failed");
  // The hash is the right one again here, so the altered byte is what makes this download fail.
  relay_.control({{"flip_byte", 40}});
  fresh = SipAttachment::make(a.content_url, a.content_type, a.byte_size, "third.jpg", a.key, a.plaintext_hash);
  EXPECT_FALSE(download(fresh).ok());
  relay_.control({{"download_status", 404}});
  fresh = SipAttachment::make(a.content_url, a.content_type, a.byte_size, "fourth.jpg", a.key, a.plaintext_hash);
  EXPECT_EQ(download(fresh).error().message, "Attachment is no longer available.");
}

TEST_F(MmsgAttachmentRepositoryTest, RefusalsOfTheRelay) {
  // The upload itself succeeds, but the address the relay returns belongs to none of the accepted
  // origins, so the send fails with the sentence of check_download_uri.
  relay_.control({{"get_origin", "https://elsewhere.example"}});
  EXPECT_EQ(send(draft(10)).error().message, "Unrecognised attachment download server");
  relay_.control({{"upload_status", 413}});
  EXPECT_EQ(send(draft(11)).error().message, "Attachment exceeds the server size limit.");
  relay_.control({{"upload_status", 415}});
  EXPECT_EQ(send(draft(12)).error().kind, AppError::Kind::kAttachmentType);
  relay_.control(Json::object());
  EXPECT_FALSE(download(SipAttachment::make("https://evil.example/o/1", "image/png", 5, "a.png")).ok());
  EXPECT_EQ(download(SipAttachment::make("https://evil.example/o/1", "image/png", 5, "a.png")).error().message,
            "Unrecognised attachment download server");
  // A wrong key is refused by the relay, and no error names it.
  make_repository(std::string(48, 'f'));
  const auto refused = send(draft(13));
  EXPECT_EQ(refused.error().message, "Attachment upload failed (401).");
  EXPECT_EQ(refused.error().message.find(std::string(48, 'f')), std::string::npos);
}

TEST_F(MmsgAttachmentRepositoryTest, ALongCaptionIsRefusedAfterUploadAndTheResendReusesIt) {
  const AttachmentDraft d = draft(100);
  EXPECT_EQ(send(d, std::string(1000, 'c')).error().message,
            "Shorten the caption or filename before sending this attachment.");
  // The caption is refused only once the file is uploaded. The count stays at 1 after the second
  // send, which shows that the stored upload was announced again.
  EXPECT_EQ(uploads(), 1);
  ASSERT_TRUE(send(d, "short").ok());
  EXPECT_EQ(uploads(), 1);
  AttachmentDraft two = d;
  // The file holds 100 bytes and the draft claims 99, so the size no longer agrees with the
  // selection.
  EXPECT_EQ(send(AttachmentDraft{d.path, d.filename, d.content_type, 99}).error().message,
            "The file changed or is empty. Select it again.");
  std::optional<Result<MessageEntry>> out;
  repo_->sendAttachments("sip:bob@sip.example", "", {d, two}, TransferCancellation::make(), {},
                         [&](Result<MessageEntry> r) { out.emplace(std::move(r)); });
  // Read without waiting: two drafts must be refused before sendAttachments returns, otherwise out
  // is still empty here.
  EXPECT_EQ(out->error().message, "Choose one attachment at a time.");
}

TEST_F(MmsgAttachmentRepositoryTest, AChangedAccountStopsSendsAndDownloads) {
  // This first send ties the repository to profile 4.
  const auto sent = send(draft(100));
  ASSERT_TRUE(sent.ok());
  const SipAttachment a = SipAttachmentMessage::parse(commands_.back()["text"].get<std::string>(),
                                                      kFileTransferContentType)->attachments.at(0);
  // The next configuration reply yields a scope starting with 5 instead of 4, which differs from
  // the locked one although sender, domain and origin are unchanged.
  account_["profileId"] = 5;
  EXPECT_EQ(send(draft(101)).error().message, kMessagingAccountChanged);
  // Even a cached file is not handed out.
  EXPECT_EQ(download(a).error().message, kMessagingAccountChanged);
}

}  // namespace
}  // namespace quillon::ui
