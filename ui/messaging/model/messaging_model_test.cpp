/*
 * Checks attachment messages from the single descriptor up to the whole envelope, along with the
 * size texts and the transfer cancellation token. Most cases start from a valid descriptor, change
 * a key or add an encryption block, and some then wrap the result in an envelope, so each stays
 * close to an accepted input. Written JSON is compared byte for byte, which works because
 * ordered_json keeps keys in insertion order. The tests share only constants and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include "ui/messaging/model/attachment_size.h"
#include "ui/messaging/model/sip_attachment.h"
#include "ui/messaging/model/sip_attachment_message.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;

// 64 hex digits, which is the 32 bytes an AES-256 key needs.
constexpr char kKey[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr char kHash[] = "sha256:abababababababababababababababababababababababababababababababab";
// Two identifiers after the prefix, split by a colon: the mailbox first, then the media.
constexpr char kLocator[] = "byo-mms:0b1c2d3e-0000-4111-8222-933344445555:aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";

// Changes apply to top-level keys only, and a nested value such as the encryption block is
// replaced whole.
Json descriptor(Json changes = Json::object()) {
  Json d = {{"content-url", "https://relay.example/o/1"},
            {"content-type", "image/png"},
            {"content-size", 10},
            {"filename", "a.png"}};
  for (auto& [k, v] : changes.items()) {
    // A discarded value means "remove this key". Null can't serve for that, because null is itself
    // an input under test.
    if (v.is_discarded()) d.erase(k);
    else d[k] = v;
  }
  return d;
}

Json encrypted(Json encryption) { return descriptor({{"encryption", std::move(encryption)}}); }

// fromJson gives either an attachment or an error text; "" stands for the attachment, so accepted
// and refused cases share one column.
std::string read_error(const Json& d) {
  const auto read = SipAttachment::fromJson(d);
  return std::holds_alternative<std::string>(read) ? std::get<std::string>(read) : "";
}

// A size has to be a JSON integer from 1 up to the limit: 5.0 and "5" are refused, and 0 passes
// only with a carrier locator. 18446744073709551615 is there because it would turn into -1 if
// forced into an int64. Name length counts characters, not bytes, so 255 euro signs pass at 765
// bytes. A null name or null encryption is accepted, but an encryption value that is not a map is
// refused, and a carrier file must not be encrypted at all.
TEST(SipAttachmentDescriptor, RefusesWhatTheRulesForbid) {
  const Json gone(Json::value_t::discarded);
  struct Case {
    const char* what;
    Json d;
    const char* error;  // "" when accepted
  } const kCases[] = {
      {"plain", descriptor(), ""},
      {"size at the limit", descriptor({{"content-size", kAttachmentSizeLimit}}), ""},
      {"size past the limit", descriptor({{"content-size", kAttachmentSizeLimit + 1}}), kInvalidAttachment},
      {"size past int64", Json::parse(R"({"content-url":"u","content-type":"t","content-size":18446744073709551615})"),
       kInvalidAttachment},
      {"size 5.0", descriptor({{"content-size", 5.0}}), kInvalidAttachment},
      {"size \"5\"", descriptor({{"content-size", "5"}}), kInvalidAttachment},
      {"negative size", descriptor({{"content-size", -1}}), kInvalidAttachment},
      {"size 0 at an address", descriptor({{"content-size", 0}}), kInvalidAttachment},
      {"size 0 at a carrier locator", descriptor({{"content-size", 0}, {"content-url", kLocator}}), ""},
      {"upper-case locator is an address", descriptor({{"content-size", 0}, {"content-url", "byo-mms:0B1C2D3E-0000-4111-8222-933344445555:aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"}}), kInvalidAttachment},
      {"no url", descriptor({{"content-url", gone}}), kInvalidAttachment},
      {"numeric type", descriptor({{"content-type", 3}}), kInvalidAttachment},
      {"numeric name", descriptor({{"filename", 3}}), kInvalidAttachment},
      {"null name", descriptor({{"filename", nullptr}}), ""},
      {"255-character name", descriptor({{"filename", std::string(255, 'n')}}), ""},
      {"255 three-byte characters", descriptor({{"filename", [] { std::string s; for (int i = 0; i < 255; ++i) s += "\xE2\x82\xAC"; return s; }()}}), ""},
      {"256-character name", descriptor({{"filename", std::string(256, 'n')}}), kInvalidAttachment},
      {"blank name", descriptor({{"filename", "   "}}), kInvalidAttachment},
      {"2049-character url", descriptor({{"content-url", std::string(2049, 'u')}}), kInvalidAttachment},
      {"129-character type", descriptor({{"content-type", std::string(129, 't')}}), kInvalidAttachment},
      {"null encryption", descriptor({{"encryption", nullptr}}), ""},
      {"upper-case key", encrypted({{"algorithm", "aes-256-gcm"}, {"key", "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"}}), ""},
      {"63-digit key", encrypted({{"algorithm", "aes-256-gcm"}, {"key", std::string(kKey).substr(1)}}), kUnsupportedEncryption},
      {"numeric key", encrypted({{"algorithm", "aes-256-gcm"}, {"key", 7}}), kUnsupportedEncryption},
      {"other algorithm", encrypted({{"algorithm", "aes-128-gcm"}, {"key", kKey}}), kUnsupportedEncryption},
      {"encryption not a map", encrypted("aes"), kUnsupportedEncryption},
      {"empty hash", encrypted({{"algorithm", "aes-256-gcm"}, {"key", kKey}, {"plaintext-hash", ""}}), ""},
      {"bad hash", encrypted({{"algorithm", "aes-256-gcm"}, {"key", kKey}, {"plaintext-hash", "md5:00"}}), kInvalidChecksum},
      {"encrypted carrier file", descriptor({{"content-url", kLocator}, {"encryption", {{"algorithm", "aes-256-gcm"}, {"key", kKey}}}}), kInvalidCarrierEncryption},
  };
  // EXPECT_EQ lets the remaining cases run after a failure, and the label tells which one broke.
  for (const auto& c : kCases) EXPECT_EQ(read_error(c.d), c.error) << c.what;
}

TEST(SipAttachmentDescriptor, ReadsDefaultsAndDerivesItsIdentifier) {
  // With the name removed, the descriptor still reads and gets a default name; without encryption
  // the key stays empty.
  const auto plain = std::get<SipAttachment>(SipAttachment::fromJson(descriptor({{"filename", Json(Json::value_t::discarded)}})));
  EXPECT_EQ(plain.filename, "attachment");
  EXPECT_TRUE(plain.key.empty());
  const auto read = std::get<SipAttachment>(
      SipAttachment::fromJson(encrypted({{"algorithm", "aes-256-gcm"}, {"key", kKey}, {"plaintext-hash", kHash}})));
  EXPECT_EQ(read.key, kKey);
  EXPECT_EQ(read.plaintext_hash, kHash);
  // sha256 of ["https://relay.example/o/1","<key>","<hash>"], compact.
  EXPECT_EQ(read.attachment_id, "dae46696196f9a52926a3acbb5fec5024c69f0ef2a5604374f440d33f12a748f");
  // A URL with "é" as two UTF-8 bytes, and no key or hash. The digest would change if the letter
  // were hashed in another form, such as an escape, and the same file would then get another
  // identifier.
  EXPECT_EQ(sip_attachment_id("https://relay.example/o/\xC3\xA9", "", ""),
            "67a8b3bc2e10138a0602edbac162114a641dce96b99bd894e1cdd8607f1875ee");
}

// The encryption block appears only when there is a key. Inside it the hash is written even when
// empty, a form the reader accepts, as the round trip at the end shows.
TEST(SipAttachmentDescriptor, WritesItsJsonFormByteForByte) {
  const auto plain = SipAttachment::make("https://r/o", "application/pdf", 5, "x \"y\".pdf");
  EXPECT_EQ(plain.toJson().dump(),
            R"({"content-url":"https://r/o","content-type":"application/pdf","content-size":5,"filename":"x \"y\".pdf"})");
  const auto sealed = SipAttachment::make("https://r/o", "image/png", 5, "a.png", kKey);
  EXPECT_EQ(sealed.toJson().dump(),
            std::string(R"({"content-url":"https://r/o","content-type":"image/png","content-size":5,"filename":"a.png",)") +
                R"("encryption":{"algorithm":"aes-256-gcm","key":")" + kKey + R"(","plaintext-hash":""}})");
  EXPECT_EQ(std::get<SipAttachment>(SipAttachment::fromJson(sealed.toJson())), sealed);
}

TEST(SipAttachmentDescriptor, KindsAndCarrierLocators) {
  // The extra parentheses are needed: without them the macro would split the braced list at its
  // commas.
  EXPECT_TRUE((MessageAttachment{"", "", "image/png", 1}.isImage()));
  // SVG is left out of the images despite its image/ type, and it is no video either, so it is
  // treated as an ordinary file.
  EXPECT_FALSE((MessageAttachment{"", "", "image/svg+xml", 1}.isImage()));
  EXPECT_FALSE((MessageAttachment{"", "", "image/svg+xml", 1}.isVideo()));
  EXPECT_TRUE((MessageAttachment{"", "", "audio/ogg", 1}.isAudio()));
  const auto locator = byo_media_locator(kLocator);
  ASSERT_TRUE(locator);
  EXPECT_EQ(locator->mailbox_id, "0b1c2d3e-0000-4111-8222-933344445555");
  EXPECT_EQ(locator->media_id, "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
  // One more digit at the end is enough to refuse it: the whole string has to match, not just its
  // start.
  EXPECT_FALSE(byo_media_locator(std::string(kLocator) + "0"));
  EXPECT_FALSE(byo_media_locator("byo-mms:0b1c2d3e-0000-4111-8222-933344445555"));
}

// Both arguments are JSON text pasted in as it is, so the default body is a pair of quotes, an
// empty JSON string. That lets a case pass 5 or an entry that is not an object.
std::string envelope(const std::string& attachments, const std::string& body = R"("")") {
  return R"({"attachments":)" + attachments + R"(,"body":)" + body + "}";
}

// No result means ordinary text. Under the file transfer type, anything that isn't a good envelope
// is invalid. Under text/plain, a word, broken JSON or an object such as {"a":1} stays plain, but
// an envelope with an attachments list is held to the rules: an empty list, eleven entries, a
// numeric body or one bad descriptor makes the whole message invalid. A missing body is allowed.
// The type is matched without regard to case or parameters.
TEST(SipAttachmentMessage, ParsesByClaimAndShape) {
  const std::string one = "[" + descriptor().dump() + "]";
  std::string eleven = "[";
  for (int i = 0; i < 11; ++i) eleven += (i ? "," : "") + descriptor().dump();
  eleven += "]";
  enum Outcome { kPlain, kInvalid, kRead };
  struct Case {
    const char* what;
    std::string text;
    const char* content_type;
    Outcome outcome;
  } const kCases[] = {
      {"claimed, mixed case with charset", envelope(one), "Application/X-Quillon-FileTransfer+JSON; charset=utf-8", kRead},
      {"text/plain braces, not JSON", "   { not json", "text/plain", kPlain},
      {"text/plain envelope", envelope(one), "text/plain", kRead},
      {"text/plain other object", R"({"a":1})", "text/plain", kPlain},
      {"text/plain word", "hello", "text/plain", kPlain},
      {"claimed word", "hello", kFileTransferContentType, kInvalid},
      {"claimed array", "[1]", kFileTransferContentType, kInvalid},
      {"eleven descriptors", envelope(eleven), "text/plain", kInvalid},
      {"body 5", envelope(one, "5"), "text/plain", kInvalid},
      {"empty list", envelope("[]"), "text/plain", kInvalid},
      {"entry not an object", envelope("[" + descriptor().dump() + ",1]"), "text/plain", kInvalid},
      {"second descriptor refused", envelope("[" + descriptor().dump() + "," + descriptor({{"content-size", -1}}).dump() + "]"), "text/plain", kInvalid},
      {"no body", R"({"attachments":)" + one + "}", "text/plain", kRead},
      {"deeply nested", std::string(100000, '[') + std::string(100000, ']'), kFileTransferContentType, kInvalid},
      {"deeply nested unclaimed", "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}", "text/plain", kPlain},
  };
  // The nested cases, 100000 brackets deep, have to come back with an outcome like the others, not
  // exhaust the stack.
  for (const auto& c : kCases) {
    const auto parsed = SipAttachmentMessage::parse(c.text, c.content_type);
    // The empty result has to be ruled out before parsed is dereferenced.
    const Outcome got = !parsed ? kPlain : parsed->invalid ? kInvalid : kRead;
    EXPECT_EQ(got, c.outcome) << c.what;
    // Compared whole, so nothing from the readable part of a refused message, such as its first
    // good descriptor, may remain.
    if (got == kInvalid) EXPECT_EQ(*parsed, SipAttachmentMessage::invalidMessage()) << c.what;
  }
}

// A body that only repeats the name of an image or video is no caption, even with blanks around
// it: " a.jpg " with a.jpg gives "". For the SVG the same repetition is kept. The preview is the
// caption if there is one, else "Photo" or "Video" by type, else the file name.
TEST(SipAttachmentMessage, CaptionAndPreview) {
  const auto with = [](const char* body, const char* type, const char* name) {
    return SipAttachmentMessage{body, {SipAttachment::make("https://r/o", type, 5, name)}, false};
  };
  struct Case {
    SipAttachmentMessage message;
    const char* caption;
    const char* preview;
  } const kCases[] = {
      {with(" a.jpg ", "image/jpeg", "a.jpg"), "", "Photo"},
      {with("a.mp4", "video/mp4", "a.mp4"), "", "Video"},
      {with("a.svg", "image/svg+xml", "a.svg"), "a.svg", "a.svg"},
      {with("", "application/pdf", "r.pdf"), "", "r.pdf"},
      {with("look", "image/jpeg", "a.jpg"), "look", "look"},
      {SipAttachmentMessage::invalidMessage(), "", "Unsupported attachment"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.message.caption(), c.caption) << c.message.body;
    EXPECT_EQ(c.message.preview(), c.preview) << c.message.body;
  }
}

TEST(SipAttachmentMessage, EncodesAttachmentsBeforeBodyAndReadsBack) {
  const SipAttachmentMessage message{"hi \xE2\x82\xAC", {SipAttachment::make("https://r/o", "image/png", 5, "a.png", kKey, kHash)}, false};
  EXPECT_EQ(message.encode(),
            std::string(R"({"attachments":[{"content-url":"https://r/o","content-type":"image/png","content-size":5,)") +
                R"("filename":"a.png","encryption":{"algorithm":"aes-256-gcm","key":")" + kKey +
                R"(","plaintext-hash":")" + kHash + R"("}}],"body":"hi )" + "\xE2\x82\xAC" + R"("})");
  // An optional compares unequal to a value when it is empty, so this also fails if nothing was
  // parsed.
  EXPECT_EQ(SipAttachmentMessage::parse(message.encode(), kFileTransferContentType), message);
  // The carrier writer puts the body first; readers take any order.
  const auto carrier = SipAttachmentMessage::parse(
      std::string(R"({"body":"x","attachments":[)") + descriptor({{"content-url", kLocator}, {"content-size", 0}}).dump() + "]}",
      "text/plain");
  // Tested before the body is read, since parsed text may give no result at all.
  ASSERT_TRUE(carrier && !carrier->invalid);
  EXPECT_EQ(carrier->body, "x");
}

// Megabytes are binary and kilobytes decimal: 5'000'000 is no multiple of 1'048'576 but is one of
// 1'000, so it reads "5000 KB", while 1'500 divides by neither and stays in bytes.
TEST(AttachmentSizeText, WholeMegabytesThousandsOrBytes) {
  EXPECT_EQ(attachment_size_text(5'000'000), "5000 KB");
  EXPECT_EQ(attachment_size_text(1'048'576), "1 MB");
  EXPECT_EQ(attachment_size_text(1'500), "1500 bytes");
  EXPECT_EQ(attachment_size_message(kAttachmentSizeLimit), "File is too large. Maximum size: 50 MB.");
  EXPECT_EQ(attachment_size_message(kAttachmentSizeLimit, "big.mov"), "big.mov: File is too large. Maximum size: 50 MB.");
  EXPECT_EQ(attachment_size_message(1'000'000, std::nullopt, true),
            "File is too large. Maximum size: 1000 KB including the MMS caption.");
}

// The token has no once-only guard: a second cancel() calls the abort again, so an abort callback
// has to stand being repeated.
TEST(TransferCancellationToken, CancelRunsTheAbortEveryTime) {
  auto token = TransferCancellation::make();
  int aborts = 0;
  token->set_abort([&] { ++aborts; });
  EXPECT_FALSE(token->cancelled());
  token->cancel();
  token->cancel();
  EXPECT_TRUE(token->cancelled());
  EXPECT_EQ(aborts, 2);
  // An empty function removes the abort. The cancel() after it must not call it, since calling an
  // empty std::function throws.
  token->set_abort({});
  token->cancel();
  EXPECT_EQ(aborts, 2);
}

}  // namespace
}  // namespace quillon::ui
