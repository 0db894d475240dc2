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
      {400, R"(["content-type is not accepted"])", true},
      {422, R"({"message": "invalid content type", "id": 1})", true},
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
}

}  // namespace
}  // namespace quillon::ui
