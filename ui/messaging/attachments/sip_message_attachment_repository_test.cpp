/*
 * Checks which store the repository hands each attachment call to, and which failures it reports
 * itself. Two fake stores log their calls into one shared list and answer with their own name, so
 * a result shows where the call went. The command is faked too and returns a configuration chosen
 * by the test. Everything runs synchronously, so results can be read as soon as a call returns.
 */
#include "ui/messaging/attachments/sip_message_attachment_repository.h"

#include <gtest/gtest.h>

#include <optional>

#include "ui/messaging/attachments/transfer_errors.h"
#include "ui/messaging/model/sip_attachment.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::json;

// Must stay a text that byo_media_locator accepts, or the routing test below would see the relay
// where it expects the carrier.
constexpr char kLocator[] = "byo-mms:0b1c2d3e-0000-4111-8222-933344445555:1a2b3c4d-0000-4111-8222-933344445555";

// Answers at once and says which store it is.
class NamedStore : public AttachmentPreviewRepository {
 public:
  explicit NamedStore(std::string name, std::vector<std::string>* calls) : name_(std::move(name)), calls_(calls) {}
  void downloadAttachment(const MessageAttachment&, std::shared_ptr<TransferCancellation>, Progress,
                          std::function<void(Result<std::string>)> done) override {
    calls_->push_back(name_ + ":download");
    // The store's name stands in for the downloaded result, which lets a test compare it with the
    // expected store.
    done(name_);
  }
  void attachmentPreview(const MessageAttachment&, std::shared_ptr<TransferCancellation>,
                         std::function<void(Result<std::optional<std::string>>)> done) override {
    calls_->push_back(name_ + ":preview");
    done(std::optional<std::string>(name_));
  }
  void sendAttachments(const std::string& peer, const std::string&, const std::vector<AttachmentDraft>&,
                       std::shared_ptr<TransferCancellation>, Progress progress,
                       std::function<void(Result<MessageEntry>)> done) override {
    calls_->push_back(name_ + ":send:" + peer);
    // Progress is called without a null check, so a send that reaches this store must pass a
    // callback.
    progress(1.0);
    MessageEntry entry;
    entry.text = name_;
    done(entry);
  }

 private:
  std::string name_;
  std::vector<std::string>* calls_;
};

// One repository with its fakes and their logs. The repository is declared last because its stores
// and command point at the members above, which are therefore built before it and destroyed after
// it.
struct Router {
  std::vector<std::string> calls;
  std::vector<Json> commands;
  Json config = Json::object();
  std::function<void(Result<Json>)> held;  // set when the reply is held back
  bool hold = false;
  SipMessageAttachmentRepository repo;

  explicit Router(bool with_carrier = true)
      : repo([this](const Json& c, std::function<void(Result<Json>)> done) {
               commands.push_back(c);
               // Keeping the callback instead of calling it leaves the send waiting, as on a slow
               // connection.
               if (hold) held = std::move(done);
               else done(config);
             },
             std::make_unique<NamedStore>("relay", &calls),
             with_carrier ? std::make_unique<NamedStore>("carrier", &calls) : nullptr) {}

  // Runs one send to its end and returns what the caller would get. A null progress list means
  // that the reports are dropped.
  Result<MessageEntry> send(std::shared_ptr<TransferCancellation> token = TransferCancellation::make(),
                            std::vector<double>* progress = nullptr) {
    std::optional<Result<MessageEntry>> out;
    repo.sendAttachments("sip:bob@sip.example", "hi", {AttachmentDraft{"/tmp/a", "a.jpg", "image/jpeg", 3}}, token,
                         [&](double p) { if (progress) progress->push_back(p); },
                         [&](Result<MessageEntry> r) { out.emplace(std::move(r)); });
    // The callback is set only when the reply was held back. Cancelling before answering makes the
    // cancellation fall exactly between the command and its reply.
    if (held) {
      token->cancel();
      held(config);
    }
    // The callback must have run by now. If it did not, the test fails here and a blank error is
    // returned, so that an empty optional is not read.
    EXPECT_TRUE(out.has_value());
    return out ? *out : Result<MessageEntry>(AppError{});
  }
};

// The rows cover two rules. A carrier counts only as an object, and flags count only as JSON
// booleans, so httpSms as the text "true" does not block a send, and customerHostedMms as text
// does not lift the block.
TEST(SipMessageAttachmentRepository, SendPicksTheStoreFromTheAccountsConfiguration) {
  struct Case {
    Json config;
    const char* store;  // or null for the gateway's refusal
  } const kCases[] = {
      {Json::object(), "relay"},
      {{{"carrier", {{"mailbox", "m"}}}}, "carrier"},
      {{{"carrier", "m"}}, "relay"},
      {{{"carrier", nullptr}}, "relay"},
      {{{"httpSms", true}}, nullptr},
      {{{"httpSms", true}, {"customerHostedMms", false}}, nullptr},
      {{{"httpSms", true}, {"customerHostedMms", "true"}}, nullptr},
      {{{"httpSms", true}, {"customerHostedMms", true}}, "relay"},
      {{{"httpSms", true}, {"customerHostedMms", true}, {"carrier", Json::object()}}, "carrier"},
      {{{"httpSms", "true"}}, "relay"},
  };
  for (const auto& c : kCases) {
    Router r;
    r.config = c.config;
    std::vector<double> progress;
    const auto sent = r.send(TransferCancellation::make(), &progress);
    // Each send asks for the configuration exactly once, even when it is then refused.
    ASSERT_EQ(r.commands.size(), 1u);
    EXPECT_EQ(r.commands[0], (Json{{"op", "attachmentConfig"}}));
    if (!c.store) {
      ASSERT_FALSE(sent.ok()) << c.config;
      EXPECT_EQ(sent.error().kind, AppError::Kind::kFormat);
      EXPECT_EQ(sent.error().message, kTextSmsOnlyGateway);
      // A refused send must not reach either store.
      EXPECT_TRUE(r.calls.empty());
      continue;
    }
    ASSERT_TRUE(sent.ok()) << c.config;
    EXPECT_EQ(sent.value().text, c.store) << c.config;
    EXPECT_EQ(r.calls, (std::vector<std::string>{std::string(c.store) + ":send:sip:bob@sip.example"}));
    // The 0.0 comes from the repository before it asks for the configuration, the 1.0 from the
    // fake store.
    EXPECT_EQ(progress, (std::vector<double>{0.0, 1.0}));
  }
}

TEST(SipMessageAttachmentRepository, SendFailuresReachTheCaller) {
  Router cancelled;
  // The reply is held so that send() cancels the token while the configuration is outstanding.
  cancelled.hold = true;
  const auto while_asking = cancelled.send();
  ASSERT_FALSE(while_asking.ok());
  EXPECT_TRUE(is_transfer_cancelled(while_asking.error()));
  EXPECT_TRUE(cancelled.calls.empty());

  Router no_carrier(false);
  // An empty carrier object is enough to choose the carrier, which this router does not have.
  no_carrier.config = {{"carrier", Json::object()}};
  const auto refused = no_carrier.send();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, kCarrierMmsUnavailable);

  Router before;
  auto token = TransferCancellation::make();
  // Cancelled before the send starts, so not even the configuration command may go out.
  token->cancel();
  const auto early = before.send(token);
  ASSERT_FALSE(early.ok());
  EXPECT_TRUE(is_transfer_cancelled(early.error()));
  EXPECT_TRUE(before.commands.empty());
}

TEST(SipMessageAttachmentRepository, CarrierMediaGoesToTheCarrierAndEverythingElseToTheRelay) {
  const SipAttachment carrier = SipAttachment::make(kLocator, "image/jpeg", 10, "a.jpg");
  const SipAttachment relay = SipAttachment::make("https://relay.example/b", "image/jpeg", 10, "a.jpg",
                                                  std::string(64, 'a'), "sha256:" + std::string(64, 'b'));
  // A plain attachment is not a SipAttachment and has no content URL to inspect, so it must fall
  // to the relay.
  const MessageAttachment plain("id", "a.jpg", "image/jpeg", 10);
  struct Case {
    const MessageAttachment* attachment;
    const char* store;
  } const kCases[] = {{&carrier, "carrier"}, {&relay, "relay"}, {&plain, "relay"}};
  for (const auto& c : kCases) {
    Router r;
    std::optional<Result<std::string>> file;
    std::optional<Result<std::optional<std::string>>> preview;
    // The empty progress callback is fine here, as the fake's download ignores it.
    r.repo.downloadAttachment(*c.attachment, TransferCancellation::make(), {},
                              [&](Result<std::string> out) { file.emplace(std::move(out)); });
    r.repo.attachmentPreview(*c.attachment, TransferCancellation::make(),
                             [&](Result<std::optional<std::string>> out) { preview.emplace(std::move(out)); });
    ASSERT_TRUE(file && file->ok() && preview && preview->ok());
    EXPECT_EQ(file->value(), c.store);
    EXPECT_EQ(preview->value(), std::optional<std::string>(c.store));
    // Fetching is routed by the attachment alone, so no configuration command may appear.
    EXPECT_TRUE(r.commands.empty());
  }
  // Without a carrier store the download must fail with a message and not fall back to the relay.
  Router no_carrier(false);
  std::optional<Result<std::string>> file;
  no_carrier.repo.downloadAttachment(carrier, TransferCancellation::make(), {},
                                     [&](Result<std::string> out) { file.emplace(std::move(out)); });
  ASSERT_TRUE(file && !file->ok());
  EXPECT_EQ(file->error().message, kCarrierMmsUnavailable);
}

}  // namespace
}  // namespace quillon::ui
