/*
 * Checks both static functions of XmppAttachment: one message is taken apart field by field, then
 * a table pairs message texts with the line the list shows for them.
 */
#include "ui/messaging/attachments/xmpp_attachment.h"

#include <gtest/gtest.h>

#include "ui/messaging/model/sip_attachment.h"

namespace quillon::ui {
namespace {

TEST(XmppAttachmentLine, ReadsAnHttpsFileUrlOnTheFirstLine) {
  // The blanks around the URL are trimmed before it is stored and hashed. The %20 stays in url but
  // becomes a space in filename.
  const auto parsed = XmppAttachment::parse(" https://files.example/u/report%20v2.pdf \nsee attached");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->attachment.filename, "report v2.pdf");
  EXPECT_EQ(parsed->attachment.content_type, "application/pdf");
  EXPECT_EQ(parsed->attachment.url, "https://files.example/u/report%20v2.pdf");
  EXPECT_EQ(parsed->attachment.attachment_id, sha256_hex("https://files.example/u/report%20v2.pdf"));
  EXPECT_EQ(parsed->rest, "see attached");

  // Where both strings are equal, parse refused the line: plain http, user info, a fragment, no
  // last path segment or no URL. Only blanks follow cat.jpg, so its type word is shown.
  struct Case {
    const char* text;
    const char* preview;
  } const kCases[] = {
      {"https://files.example/u/report%20v2.pdf\nsee attached", "see attached"},
      {"https://files.example/u/report%20v2.pdf", "File"},
      {"https://files.example/u/cat.jpg\n  ", "Photo"},
      {"https://files.example/u/clip.mp4", "Video"},
      {"https://files.example/u/blob.zzqq", "File"},
      {"http://files.example/u/a.pdf", "http://files.example/u/a.pdf"},
      {"https://me@files.example/u/a.pdf", "https://me@files.example/u/a.pdf"},
      {"https://files.example/u/a.pdf#p2", "https://files.example/u/a.pdf#p2"},
      {"https://files.example/u/", "https://files.example/u/"},
      {"https://files.example", "https://files.example"},
      {"just words", "just words"},
  };
  for (const auto& c : kCases) EXPECT_EQ(XmppAttachment::preview(c.text), c.preview) << c.text;
  EXPECT_EQ(XmppAttachment::parse("https://files.example/u/blob.zzqq")->attachment.content_type,
            "application/octet-stream");
}

}  // namespace
}  // namespace quillon::ui
