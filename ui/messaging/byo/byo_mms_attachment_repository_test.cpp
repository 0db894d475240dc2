/*
 * Runs the repository against a fake web messaging service and a scripted command function, and
 * compares results by their message text. The fixture's start_fake() has to come before web() and
 * make(), which use the fake's address and the service built on it. Commands and HTTP requests are
 * recorded, so the tests can check what was sent and also what was held back. The image helpers
 * build files by hand where a normal writer would not give the needed case, such as a header that
 * promises more pixels than it holds.
 */
#include "ui/messaging/byo/byo_mms_attachment_repository.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "ui/messaging/model/sip_attachment_message.h"
#include "ui/messaging/attachments/transfer_errors.h"
#include "ui/testing/fake_web_messaging.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::FakeWebMessaging;
using testing::ScriptedChannel;
using testing::wait_for;

const std::string kMailbox = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kMedia = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
// Sent just inside the Base64 of the Basic header, so finding this plain text in a recorded
// request would mean that it leaked.
const std::string kPassword = "pa55-word";

// The conversation screen's command function: answered by op, a turn later.
struct Commands {
  // Each command is recorded before its answer is made, so a refused one is counted too.
  std::vector<json> sent;
  // Has to be set before the first command, since calling an empty std::function throws.
  std::function<json(const json&)> script;

  // The returned function points back at this object, which therefore has to outlive the store
  // that holds it.
  ByoMmsAttachmentRepository::Command fn() {
    return [this](const json& command, std::function<void(Result<json>)> done) {
      sent.push_back(command);
      // The answer is fixed when the command is sent and delivered a turn later. Changing the
      // script in between does not alter an answer already on its way.
      const json reply = script(command);
      QTimer::singleShot(0, [reply, done] {
        // A reply with an "error" key stands for a failed command; any other reply is a success.
        if (reply.contains("error")) return done(AppError::platform("byo_messaging", reply["error"]));
        done(reply);
      });
    };
  }
  std::vector<std::string> ops() const {
    std::vector<std::string> out;
    for (const auto& c : sent) out.push_back(c.value("op", ""));
    return out;
  }
  long count(const std::string& op) const {
    const auto all = ops();
    return std::count(all.begin(), all.end(), op);
  }
};

// The bytes of `image` as the writer of `format` makes them.
QByteArray encoded(const QImage& image, const char* format, int quality = -1,
                   QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  // For JPEG the turn is stored as metadata and the pixels stay as given, which is what a camera
  // held sideways produces.
  writer.setTransformation(transformation);
  EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
  return bytes;
}

// A gradient with a little noise, so a PNG of it does not shrink to nothing.
QImage photo(int width, int height, int noise_bits) {
  QImage image(width, height, QImage::Format_RGB32);
  // The fixed seed makes the pixels the same on each run, so sizes that depend on them do not
  // drift.
  QRandomGenerator random(7);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      // With 2 bits the noise is 0 to 3 and the gradient stays visible. With 8 bits it is 0 to
      // 255, which hardly compresses. With 0 there is none.
      const int n = noise_bits ? static_cast<int>(random.bounded(1 << noise_bits)) : 0;
      line[x] = qRgb((x * 255 / width + n) & 255, (y * 255 / height + n) & 255, (128 + n) & 255);
    }
  }
  return image;
}

// Lowest byte first, as WebP stores its numbers: 15 becomes 0f 00 00.
void put24(QByteArray& out, uint32_t v) {
  for (int i = 0; i < 3; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put32(QByteArray& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Two frames of one still WebP wrapped as an animation.
QByteArray animated_webp() {
  const QByteArray still = encoded(photo(16, 16, 0), "webp", 100);
  const QByteArray frame = still.mid(12);  // the image chunk after "RIFF....WEBP"
  QByteArray chunks;
  chunks += "VP8X";
  // The chunk's payload is ten bytes: one of flags, three reserved, and three each for width and
  // height.
  put32(chunks, 10);
  // The bit set here marks the file as an animation.
  chunks.append(char(0x02)).append(3, '\0');
  // The canvas sides are stored less one, so 15 stands for the 16 pixels of the still image.
  put24(chunks, 15);
  put24(chunks, 15);
  chunks += "ANIM";
  // Six bytes follow: four of background colour and two of loop count, where zero repeats without
  // end.
  put32(chunks, 6);
  put32(chunks, 0);
  chunks.append(2, '\0');
  for (int i = 0; i < 2; ++i) {
    chunks += "ANMF";
    // The frame header takes 16 bytes: five three-byte fields, which are x, y, width less one,
    // height less one and duration, and then one byte of flags.
    put32(chunks, static_cast<uint32_t>(16 + frame.size()));
    put24(chunks, 0);
    put24(chunks, 0);
    put24(chunks, 15);
    put24(chunks, 15);
    put24(chunks, 100);
    chunks.append('\0');
    chunks += frame;
  }
  QByteArray out = "RIFF";
  // The RIFF size leaves out its own eight bytes of tag and length but counts the four of "WEBP".
  put32(out, static_cast<uint32_t>(4 + chunks.size()));
  return out + "WEBP" + chunks;
}

// The checksum PNG uses, one bit at a time. A reader may reject a chunk whose checksum is wrong,
// and the header tests would then fail for another reason than the one they are about.
uint32_t crc32(const QByteArray& data) {
  uint32_t crc = 0xffffffffu;
  for (char byte : data) {
    crc ^= static_cast<uint8_t>(byte);
    // Subtracting the low bit from zero gives all ones or all zeros, so the polynomial is applied
    // exactly when that bit is set.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG whose header claims the size and holds no pixels.
QByteArray png_header_only(uint32_t width, uint32_t height) {
  // PNG stores the highest byte first, the reverse of put32: 13 becomes 00 00 00 0d.
  const auto be32 = [](QByteArray& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.append(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  QByteArray ihdr = "IHDR";
  be32(ihdr, width);
  be32(ihdr, height);
  // Eight bits per channel and colour type 2, which is RGB, followed by zeros for compression,
  // filter and interlace.
  ihdr.append(char(8)).append(char(2)).append(3, '\0');
  QByteArray out("\x89PNG\r\n\x1a\n", 8);
  // The length covers the 13 data bytes without the chunk's type, while the checksum after the
  // data covers the type as well.
  be32(out, 13);
  out += ihdr;
  be32(out, crc32(ihdr));
  // An empty pixel stream: the header reads, the pixels do not.
  QByteArray idat = QByteArray("IDAT") + QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
  be32(out, 8);
  out += idat;
  be32(out, crc32(idat));
  QByteArray iend = "IEND";
  be32(out, 0);
  out += iend;
  be32(out, crc32(iend));
  return out;
}

class ByoMmsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(files_.isValid()); }

  // The service trusts the fake through its TLS settings. It is stored in the fixture because the
  // repository refers to it without owning it.
  void start_fake(const json& routes) {
    ASSERT_TRUE(fake_.start(routes));
    ByoMessagingService::Options options;
    options.tls = fake_.tls();
    service_ = std::make_unique<ByoMessagingService>(channel_.startup(), options);
  }
  // Reads the fake's address when called, so the fake must already be running.
  json web() const {
    return {{"provider", "custom"}, {"mode", "webservice"},     {"fetchurl", fake_.base_url() + "/svc/"},
            {"reporturl", fake_.base_url() + "/rep"}, {"authmode", "basic"}, {"authusername", "u"},
            {"authpassword", kPassword},                {"mailboxid", kMailbox}, {"token", "t0ken"}};
  }
  // attachmentConfig answers with the carrier; send with an id.
  void answer_with(json carrier) {
    commands_.script = [carrier](const json& c) -> json {
      // The repository reads just the profile and the carrier. The two flags are there for the
      // conversation store, which chooses a transport by the account's answer.
      if (c["op"] == "attachmentConfig") return {{"profileId", 4}, {"carrier", carrier}, {"httpSms", true}, {"customerHostedMms", true}};
      if (c["op"] == "send") return {{"queued", true}, {"id", 77}};
      return json::object();
    };
  }
  std::unique_ptr<ByoMmsAttachmentRepository> make() {
    ByoMmsAttachmentRepository::Options options;
    options.tls = fake_.tls();
    options.cache_root = files_.filePath("cache").toStdString();
    // Records each delay and calls back on the next turn, so the retries can be checked without
    // waiting for seconds.
    options.wait = [this](std::chrono::milliseconds delay, std::function<void()> then) {
      waits_.push_back(delay.count());
      QTimer::singleShot(0, then);
    };
    return std::make_unique<ByoMmsAttachmentRepository>(commands_.fn(), *service_, options);
  }
  // Records the true size, so the draft passes the changed-file check unless a test alters it
  // afterwards.
  AttachmentDraft file(const std::string& name, const QByteArray& bytes, const std::string& type) {
    const QString path = files_.filePath(QString::fromStdString(name));
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return {path.toStdString(), name, type, bytes.size()};
  }
  // Runs the event loop until the callback has answered. If it does not, the expectation fails and
  // an empty error is returned, so the caller can go on to its own checks.
  Result<MessageEntry> send(AttachmentPreviewRepository& store, const std::vector<AttachmentDraft>& drafts,
                            const std::string& caption = {}, std::vector<double>* progress = nullptr,
                            std::string uri = "sip:+1 (555) 010-0199@host") {
    std::optional<Result<MessageEntry>> result;
    store.sendAttachments(uri, caption, drafts, TransferCancellation::make(),
                          [progress](double p) {
                            if (progress) progress->push_back(p);
                          },
                          [&](Result<MessageEntry> r) { result.emplace(std::move(r)); });
    EXPECT_TRUE(wait_for([&] { return result.has_value(); }));
    return result ? *result : Result<MessageEntry>(AppError{});
  }
  Result<std::string> download(AttachmentPreviewRepository& store, const MessageAttachment& attachment) {
    std::optional<Result<std::string>> result;
    store.downloadAttachment(attachment, TransferCancellation::make(), {},
                             [&](Result<std::string> r) { result.emplace(std::move(r)); });
    EXPECT_TRUE(wait_for([&] { return result.has_value(); }));
    return result ? *result : Result<std::string>(AppError{});
  }
  static std::string message(const AppError& e) { return e.message; }
  template <class T>
  static std::string message(const Result<T>& r) {
    // A success gets a text of its own, so one comparison covers both outcomes and a failure
    // prints the actual error.
    return r.ok() ? "(success)" : r.error().message;
  }
  // Matches by prefix, so "/svc/attachments" finds the uploads and also the requests for single
  // media.
  std::vector<json> requests_to(const std::string& prefix) const {
    std::vector<json> out;
    for (const auto& r : fake_.requests()) {
      if (r["path"].get<std::string>().rfind(prefix, 0) == 0) out.push_back(r);
    }
    return out;
  }

  // The tests create their stores as locals, which are therefore destroyed before the service and
  // the commands they refer to.
  QTemporaryDir files_;
  ScriptedChannel channel_;
  FakeWebMessaging fake_;
  std::unique_ptr<ByoMessagingService> service_;
  Commands commands_;
  std::vector<int64_t> waits_;
};

json upload_reply(const std::string& name, const std::string& type, int64_t size) {
  return {{"json", {{"attachment", {{"id", kMedia}, {"name", name}, {"contentType", type}, {"byteSize", size}}}}}};
}

// Follows a whole send: the screenshot is shrunk, uploaded with the account's login, and announced
// with what the service answered.
TEST_F(ByoMmsTest, AScreenshotGoesAsAJpegOfTheServicesSizeAndIsAnnouncedByItsLocator) {
  start_fake({{"GET /svc/capabilities", {{"json", {{"mms", true}, {"mmsVersion", 1}, {"maxBytes", 600000}}}}},
              {"POST /svc/attachments", upload_reply("shot.jpg", "image/jpeg", 1234)}});
  answer_with(web());
  const QByteArray png = encoded(photo(2000, 1000, 2), "png");
  // Guards the test itself: a PNG within the limit would be uploaded unchanged and nothing would
  // be shrunk.
  ASSERT_GT(png.size(), 600000);
  auto store = make();
  std::vector<double> progress;
  const auto sent = send(*store, {file("shot.png", png, "image/png")}, "ten bytes!", &progress);
  ASSERT_TRUE(sent.ok()) << message(sent);

  const auto posted = requests_to("/svc/attachments");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["headers"]["authorization"], "Basic " + QByteArray("u:" + QByteArray::fromStdString(kPassword)).toBase64().toStdString());
  const json body = json::parse(posted[0]["body"].get<std::string>());
  EXPECT_EQ(body["name"], "shot.jpg");
  EXPECT_EQ(body["contentType"], "image/jpeg");
  const QByteArray jpeg = QByteArray::fromBase64(QByteArray::fromStdString(body["data"]));
  // The ten bytes of the caption come off the service's limit.
  EXPECT_LE(jpeg.size(), 600000 - 10);
  const QImage shrunk = QImage::fromData(jpeg, "jpeg");
  // The first side tried, 1280, was enough: 2000x1000 keeps its proportions as 1280x640.
  EXPECT_EQ(shrunk.size(), QSize(1280, 640));

  // The send: the envelope's one attachment names the uploaded file.
  ASSERT_EQ(commands_.ops().back(), "send");
  const json& command = commands_.sent.back();
  EXPECT_EQ(command["profileId"], 4);
  EXPECT_EQ(command["uri"], "sip:+1 (555) 010-0199@host");
  EXPECT_EQ(command["contentType"], kFileTransferContentType);
  const auto envelope = SipAttachmentMessage::parse(command["text"].get<std::string>(), kFileTransferContentType);
  ASSERT_TRUE(envelope && !envelope->invalid);
  EXPECT_EQ(envelope->body, "ten bytes!");
  ASSERT_EQ(envelope->attachments.size(), 1u);
  EXPECT_EQ(envelope->attachments[0].content_url, "byo-mms:" + kMailbox + ":" + kMedia);
  // This is the size the service reported, not that of the JPEG posted above.
  EXPECT_EQ(envelope->attachments[0].byte_size, 1234);
  EXPECT_TRUE(envelope->attachments[0].key.empty());
  EXPECT_EQ(sent.value().id, 77);
  EXPECT_EQ(progress, (std::vector<double>{0.05, 0.25, 0.9, 1.0}));
  // Every step checked the account again.
  EXPECT_EQ(commands_.count("attachmentConfig"), 3);
}

TEST_F(ByoMmsTest, TheServicesLimitAndTheCaptionSetTheBudget) {
  // Each row sits at an edge of the budget. The accented captions are 50 letters and 25 two-byte
  // characters, 100 bytes together, so 599,900 bytes of file fit and 599,901 do not. A limit of 0
  // is raised to 1: one byte goes without a caption, none with one.
  struct Case {
    json max_bytes;  // null: missing
    std::string caption;
    int size;
    std::string error;  // empty: sent
  } const kCases[] = {
      {2000000, "", 600000, ""},
      {2000000, "", 600001, "f.pdf: File is too large. Maximum size: 600 KB including the MMS caption."},
      {nullptr, "", 600001, "f.pdf: File is too large. Maximum size: 600 KB including the MMS caption."},
      {0, "", 1, ""},
      {0, "x", 1, "f.pdf: File is too large. Maximum size: 1 bytes including the MMS caption."},
      {600000, std::string(50, 'a') + QString(25, QChar(0xe9)).toStdString(), 599900, ""},
      {600000, std::string(50, 'a') + QString(25, QChar(0xe9)).toStdString(), 599901,
       "f.pdf: File is too large. Maximum size: 600 KB including the MMS caption."},
      {600000, "", 400000, ""},
      {600000, "", 800000, "f.pdf: File is too large. Maximum size: 600 KB including the MMS caption."},
  };
  // Each send asks for the capabilities once, so the answers line up with the cases in order.
  json turns = json::array();
  for (const auto& c : kCases) {
    json caps = {{"mms", true}, {"mmsVersion", 1}};
    if (!c.max_bytes.is_null()) caps["maxBytes"] = c.max_bytes;
    turns.push_back({{"json", caps}});
  }
  start_fake({{"GET /svc/capabilities", {{"sequence", turns}}},
              {"POST /svc/attachments", upload_reply("f.pdf", "application/pdf", 10)}});
  answer_with(web());
  auto store = make();
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + c.max_bytes.dump() + " caption " + std::to_string(c.caption.size()));
    // The fake keeps its requests across the cases, so each one is judged by the increase.
    const size_t before = requests_to("/svc/attachments").size();
    const auto sent = send(*store, {file("f.pdf", QByteArray(c.size, 'p'), "application/pdf")}, c.caption);
    EXPECT_EQ(message(sent), c.error.empty() ? "(success)" : c.error);
    if (!sent.ok()) EXPECT_EQ(sent.error().kind, AppError::Kind::kAttachmentSize);
    // A file that fits goes unchanged; one that does not never leaves.
    const auto posted = requests_to("/svc/attachments");
    ASSERT_EQ(posted.size(), before + (c.error.empty() ? 1 : 0));
    if (c.error.empty()) {
      const json body = json::parse(posted.back()["body"].get<std::string>());
      EXPECT_EQ(body["contentType"], "application/pdf");
      EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(body["data"])).size(), c.size);
    }
  }
}

TEST_F(ByoMmsTest, PhotosAreReadUprightAndRefusedWhenTheyCannotBeShrunkSafely) {
  // Landscape pixels recorded as turned a quarter: the result stands upright.
  const QByteArray turned = encoded(photo(1600, 900, 3), "jpeg", 100, QImageIOHandler::TransformationRotate90);
  // A budget one byte below the file's size forces the re-encoding; the 600,000 would appear just
  // in an error message.
  const auto upright = prepare_mms_file_now(file("turned.jpeg", turned, "image/jpeg"), turned.size() - 1, 600000);
  ASSERT_TRUE(upright.ok()) << message(upright);
  EXPECT_EQ(upright.value().name, "turned.jpg");
  // 1600x900 turned a quarter is 900x1600, and scaling its height to 1280 gives a width of 720.
  EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(upright.value().bytes)).size(), QSize(720, 1280));

  // The budgets are smaller than the files, so none is returned unchanged. The 8000x5000 header is
  // exactly at the pixel limit: it passes the guard and fails later, in decoding, which shows
  // where the line lies. The GIF's bytes are no image at all, yet it gets the size error, because
  // its type is turned down before anything is read as a picture.
  struct Case {
    std::string name;
    QByteArray bytes;
    std::string type;
    int64_t budget;
    std::string error;
  } const kCases[] = {
      {"anim.webp", animated_webp(), "image/webp", 10, kMmsPhotoTooLarge},
      // 40,000,001 pixels, refused from the header: decoding it would fail differently.
      {"huge.png", png_header_only(754717, 53), "image/png", 10, kMmsPhotoTooLarge},
      {"fits.png", png_header_only(8000, 5000), "image/png", 10, kMmsPhotoUnreadable},
      {"noise.bmp", encoded(photo(300, 300, 8), "bmp"), "image/bmp", 2000,
       "noise.bmp: File is too large. Maximum size: 600 KB including the MMS caption."},
      {"anim.gif", QByteArray(5000, 'g'), "image/gif", 10,
       "anim.gif: File is too large. Maximum size: 600 KB including the MMS caption."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message(prepare_mms_file_now(file(c.name, c.bytes, c.type), c.budget, 600000)), c.error);
  }

  AttachmentDraft changed = file("changed.pdf", QByteArray(100, 'c'), "application/pdf");
  // The file holds 100 bytes, so a record of 99 is what a file that grew after being picked looks
  // like.
  changed.byte_size = 99;
  EXPECT_EQ(message(prepare_mms_file_now(changed, 1000, 600000)), kMmsFileChanged);
  changed.byte_size = 0;
  EXPECT_EQ(message(prepare_mms_file_now(changed, 1000, 600000)), kMmsFileChanged);
  // The path does not exist, but the recorded size is checked first and decides the error.
  AttachmentDraft big{"/nonexistent", "big.mov", "video/mp4", kMmsFileLimit + 1};
  EXPECT_EQ(message(prepare_mms_file_now(big, 1000, 600000)), "big.mov: File is too large. Maximum size: 50 MB.");

  // The worker answers on the UI thread, later.
  std::optional<Result<PreparedMmsFile>> later;
  QThread* answered_on = nullptr;
  prepareMmsFile(file("huge2.png", png_header_only(754717, 53), "image/png"), 10, 600000,
                 [&](Result<PreparedMmsFile> r) {
                   answered_on = QThread::currentThread();
                   later.emplace(std::move(r));
                 });
  // The answer is posted to the UI thread, so it cannot arrive before the event loop runs, however
  // fast the worker is.
  EXPECT_FALSE(later.has_value());
  ASSERT_TRUE(wait_for([&] { return later.has_value(); }));
  EXPECT_EQ(answered_on, QCoreApplication::instance()->thread());
  EXPECT_EQ(message(*later), kMmsPhotoTooLarge);
}

// The first three sends are refused before any request. The next three therefore take the three
// capability answers in turn, and the last of them gets as far as the upload.
TEST_F(ByoMmsTest, SendsRefuseWhatTheServiceOrTheAccountDoesNotAllow) {
  start_fake({{"GET /svc/capabilities", {{"sequence", json::array({{{"json", {{"mms", true}, {"mmsVersion", 2}}}},
                                                                   {{"json", {{"mms", false}, {"mmsVersion", 1}}}},
                                                                   {{"json", {{"mms", true}, {"mmsVersion", 1}}}}})}}},
              {"POST /svc/attachments", {{"json", {{"attachment", {{"id", "not-a-uuid"}, {"name", "a.pdf"},
                                                                   {"contentType", "application/pdf"}, {"byteSize", 3}}}}}}}});
  answer_with(web());
  auto store = make();
  const auto pdf = file("a.pdf", "pdf", "application/pdf");
  EXPECT_EQ(message(send(*store, {pdf, pdf})), kMmsOneAttachment);
  EXPECT_EQ(message(send(*store, {pdf}, std::string(1601, 'c'))), kMmsCaptionTooLong);
  // A number written with a leading 00 is not accepted as a recipient.
  EXPECT_EQ(message(send(*store, {pdf}, {}, nullptr, "sip:0015550100199@host")), kByoBadRecipient);
  EXPECT_EQ(message(send(*store, {pdf})), kMmsNotEnabled);  // another MMS version
  EXPECT_EQ(message(send(*store, {pdf})), kMmsNotEnabled);
  // The upload succeeds, but its id cannot form a media locator, so nothing is announced.
  EXPECT_EQ(message(send(*store, {pdf})), kMmsBadUpload);
  EXPECT_EQ(commands_.count("send"), 0);

  // Another mailbox behind the same screen: the pinned account holds.
  json moved = web();
  moved["mailboxid"] = "11111111-2222-4333-8444-555555555555";
  answer_with(moved);
  // The sends above pinned the first mailbox in this store. The same store therefore refuses the
  // new one, for downloads as well as sends.
  const auto changed = send(*store, {pdf});
  EXPECT_EQ(message(changed), kByoAccountChanged);
  EXPECT_EQ(changed.error().kind, AppError::Kind::kArgument);
  EXPECT_EQ(message(download(*store, SipAttachment::make("byo-mms:" + kMailbox + ":" + kMedia, "image/png", 3, "a.png"))),
            kByoAccountChanged);
  // No error text carries the service's secrets.
  for (const auto& r : fake_.requests()) EXPECT_EQ(r.dump().find(kPassword), std::string::npos);
}

TEST_F(ByoMmsTest, DownloadsRetryA503FiveTimesAndCheckTheServicesAnswer) {
  // The file itself lies elsewhere, behind an address the service signs.
  FakeWebMessaging storage;
  ASSERT_TRUE(storage.start({{"GET /files/x?sig=1", {{"body_size", 1000}}}}));
  const std::string file_url = storage.base_url() + "/files/x?sig=1";
  const auto reply = [](const std::string& id, int64_t size, const std::string& url) {
    return json{{"json", {{"attachment", {{"id", id}, {"byteSize", size}, {"url", url}}}}}};
  };
  const json busy = {{"status", 503}, {"json", {{"error", "busy"}}}};
  // Four media ids, one for each course: busy three times and then ready, busy without end, a size
  // that differs from the message, and an address without https.
  const std::string flaky = kMedia, down = "2c9e6679-7425-40de-944b-e07fc1f90ae7",
                    resized = "3c9e6679-7425-40de-944b-e07fc1f90ae7", plain = "4c9e6679-7425-40de-944b-e07fc1f90ae7";
  start_fake({{"GET /svc/attachments/" + flaky, {{"sequence", {busy, busy, busy, reply(flaky, 1000, file_url)}}}},
              {"GET /svc/attachments/" + down, {{"sequence", {busy}}}},
              {"GET /svc/attachments/" + resized, reply(resized, 999, file_url)},
              {"GET /svc/attachments/" + plain, reply(plain, 1000, "http://127.0.0.1:1/f")}});
  answer_with(web());
  ByoMmsAttachmentRepository::Options options;
  // These settings are for the file transfer and so belong to the storage server; requests to the
  // service use those given in start_fake().
  options.tls = storage.tls();
  options.cache_root = files_.filePath("cache").toStdString();
  options.wait = [this](std::chrono::milliseconds delay, std::function<void()> then) {
    waits_.push_back(delay.count());
    QTimer::singleShot(0, then);
  };
  ByoMmsAttachmentRepository store(commands_.fn(), *service_, options);
  const auto media = [](const std::string& id, const std::string& name) {
    return SipAttachment::make("byo-mms:" + kMailbox + ":" + id, "image/jpeg", 1000, name);
  };

  const auto path = download(store, media(flaky, "../../x.jpg"));
  ASSERT_TRUE(path.ok()) << message(path);
  // Three busy answers cost three growing waits, and the fourth request succeeds.
  EXPECT_EQ(waits_, (std::vector<int64_t>{500, 1000, 1500}));
  EXPECT_EQ(QFileInfo(QString::fromStdString(path.value())).size(), 1000);
  // Under the cache folder, whatever the name says.
  const QString root = QDir(files_.filePath("cache")).canonicalPath();
  EXPECT_TRUE(QFileInfo(QString::fromStdString(path.value())).canonicalFilePath().startsWith(root + "/"));
  // The storage gets no credentials of the service.
  ASSERT_EQ(storage.requests().size(), 1u);
  EXPECT_FALSE(storage.requests()[0]["headers"].contains("authorization"));
  // Once fetched, it is served from the cache.
  ASSERT_TRUE(download(store, media(flaky, "../../x.jpg")).ok());
  // Still the three busy answers and the one good one: the second download did not ask the
  // service.
  EXPECT_EQ(requests_to("/svc/attachments/" + flaky).size(), 4u);
  std::optional<Result<std::optional<std::string>>> preview;
  store.attachmentPreview(media(flaky, "../../x.jpg"), TransferCancellation::make(),
                          [&](Result<std::optional<std::string>> r) { preview.emplace(std::move(r)); });
  ASSERT_TRUE(wait_for([&] { return preview.has_value(); }));
  ASSERT_TRUE(preview->ok());
  // An image is its own preview, so the path is that of the downloaded file.
  EXPECT_EQ(preview->value(), path.value());

  waits_.clear();
  const auto failed = download(store, media(down, std::string(300, 'n') + ".jpg"));
  EXPECT_EQ(message(failed), "busy");
  // The single busy answer is repeated for each request. Five waits follow the first try, and the
  // sixth 503 ends it with the service's own error.
  EXPECT_EQ(waits_, (std::vector<int64_t>{500, 1000, 1500, 2000, 2500}));
  EXPECT_EQ(requests_to("/svc/attachments/" + down).size(), 6u);

  EXPECT_EQ(message(download(store, media(resized, "r.jpg"))), kMmsBadDownload);
  EXPECT_EQ(message(download(store, media(plain, "p.jpg"))), kMmsBadDownload);
  // An ordinary https address is no media locator, so this store does not take it.
  EXPECT_EQ(message(download(store, SipAttachment::make("https://relay.example/blob", "image/jpeg", 5, "r.jpg"))),
            kByoBadAttachment);
  const auto foreign =
      SipAttachment::make("byo-mms:11111111-2222-4333-8444-555555555555:" + plain, "image/jpeg", 5, "o.jpg");
  EXPECT_EQ(message(download(store, foreign)), kByoForeignAttachment);
  // None of the refused downloads reached the storage; its one request is that of the first
  // download.
  EXPECT_EQ(storage.requests().size(), 1u);
}

// A file whose body is cut mid-stream leaves nothing in the cache, so the
// next download fetches it again instead of serving half a photo.
TEST_F(ByoMmsTest, AFileCutMidStreamIsNotKeptAndIsFetchedAgain) {
  // The first answer stops after 500 of the 1000 bytes, and the second is whole.
  FakeWebMessaging storage;
  ASSERT_TRUE(storage.start({{"GET /files/c", {{"sequence", {{{"body_size", 1000}, {"drop_after", 500}},
                                                             {{"body_size", 1000}}}}}}}));
  start_fake({{"GET /svc/attachments/" + kMedia,
               {{"json", {{"attachment", {{"id", kMedia}, {"byteSize", 1000}, {"url", storage.base_url() + "/files/c"}}}}}}}});
  answer_with(web());
  ByoMmsAttachmentRepository::Options options;
  options.tls = storage.tls();
  options.cache_root = files_.filePath("cache").toStdString();
  ByoMmsAttachmentRepository store(commands_.fn(), *service_, options);
  const auto media = SipAttachment::make("byo-mms:" + kMailbox + ":" + kMedia, "image/jpeg", 1000, "c.jpg");

  const auto cut = download(store, media);
  ASSERT_FALSE(cut.ok());
  QStringList kept;
  // Searches the subfolders too, so a partial file left anywhere under the cache would be found.
  for (QDirIterator it(files_.filePath("cache"), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) kept << it.next();
  EXPECT_TRUE(kept.isEmpty()) << kept.join(", ").toStdString();

  const auto whole = download(store, media);
  ASSERT_TRUE(whole.ok()) << message(whole);
  EXPECT_EQ(QFileInfo(QString::fromStdString(whole.value())).size(), 1000);
  // The second request proves that the later download went to the storage and not to something
  // kept from the first.
  EXPECT_EQ(storage.requests().size(), 2u);
}

// The conversation's store picks the transport from the account's answer.
TEST_F(ByoMmsTest, TheConversationStoreSendsMmsOnlyWhereTheAccountCarriesIt) {
  start_fake({{"GET /svc/capabilities", {{"json", {{"mms", true}, {"mmsVersion", 1}}}}},
              {"POST /svc/attachments", upload_reply("a.pdf", "application/pdf", 3)}});
  ByoMmsAttachmentRepository::Options options;
  options.cache_root = files_.filePath("cache").toStdString();
  // No TLS settings are given here, so the carrier store takes them from the service.
  auto store = make_sip_message_attachment_repository(commands_.fn(), service_.get(), options);
  const auto pdf = file("a.pdf", "pdf", "application/pdf");

  // This answer has no carrier and does not offer MMS, so the store refuses the file before any
  // HTTP request.
  commands_.script = [](const json&) -> json { return {{"profileId", 4}, {"httpSms", true}}; };
  EXPECT_EQ(message(send(*store, {pdf})), kTextSmsOnlyGateway);
  EXPECT_TRUE(fake_.requests().empty());

  // The same store now gets an account that carries MMS. The send succeeds because the refusal
  // above pinned no account.
  answer_with(web());
  ASSERT_TRUE(send(*store, {pdf}).ok());
  EXPECT_EQ(requests_to("/svc/attachments").size(), 1u);
}

}  // namespace
}  // namespace quillon::ui
