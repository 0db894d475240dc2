#include "ui/platform/attachment_errors.h"

#include <gtest/gtest.h>

namespace quillon::ui {
namespace {

TEST(AttachmentTypeRejection, ReadsStatusAndBody) {
  struct Case {
    int status;
    const char* body;
    bool rejected;
  } const kCases[] = {
      {415, "", true},
      {415, "anything at all", true},
      {400, "Unsupported file type", true},
      {422, R"({"error": "unsupported_media_type"})", true},
      {403, R"({"errors": [{"detail": "MIME type not allowed"}]})", true},
      // Only the listed refusal words count: "invalid" and "not accepted" do not.
      {400, R"(["content-type is not accepted"])", false},
      {422, R"({"message": "invalid content type", "id": 1})", false},
      {400, R"({"error":{"code":"unsupported_media_type"}})", true},
      {400, "The file type is not allowed", true},
      {500, "The file type is not allowed", false},
      {422, "blocked mimetype", true},
      {400, "content__--type: application/x-foo is not permitted", true},
      {400, "filetypes are not allowed", false},  // "filetypes" is not the word "filetype"
      {400, "unsupported file typed", false},
      {422, "File type\nnot allowed", false},  // the gap does not cross a line
      {400, R"({"detail": "{\"error\": \"disallowed content type\"}"})", true},  // JSON text inside JSON
      {400, R"("unsupported file type")", true},  // a JSON string is read as text
      {403, R"([1, null, {"code": "media type blocked"}])", true},
      {400, R"({"other": "unsupported file type"})", false},  // a member that is not examined
      {400, "Bad request", false},
      {403, R"({"error": "forbidden"})", false},
      {422, R"({"detail": "file too large"})", false},
      {500, "Unsupported file type", false},
      {404, "", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(is_attachment_type_rejection(c.status, c.body), c.rejected) << c.status << " " << c.body;
  }
  EXPECT_FALSE(is_attachment_type_rejection(400, std::nullopt));
  EXPECT_TRUE(is_attachment_type_rejection(415, std::nullopt));
}

TEST(AttachmentTypeRejection, GapIsAtMostAHundredCharacters) {
  const auto gap = [](size_t letters) { return "file type " + std::string(letters, 'x') + " not allowed"; };
  EXPECT_TRUE(is_attachment_type_rejection(400, gap(98)));  // 100 characters between
  EXPECT_FALSE(is_attachment_type_rejection(400, gap(99)));
  // A hostile nesting is answered, not walked.
  EXPECT_FALSE(is_attachment_type_rejection(400, std::string(100000, '[') + std::string(100000, ']')));
}

TEST(AttachmentSizeError, NamesTheFileAndTheLimit) {
  const AppError plain = attachment_size_error(52'428'800);
  EXPECT_EQ(plain.kind, AppError::Kind::kAttachmentSize);
  EXPECT_EQ(plain.message, "File is too large. Maximum size: 50 MB.");
  EXPECT_EQ(attachment_size_error(52'428'800, "clip.mov").message, "clip.mov: File is too large. Maximum size: 50 MB.");
}

}  // namespace
}  // namespace quillon::ui
