/*
 * Runs userFacingError over a table of errors and compares each result with the exact sentence
 * expected. The table sets near misses side by side, such as a hex number of eight digits and one
 * of four, to pin where a platform message stops being shown. A second test passes a fallback of
 * its own in place of the default argument.
 */
#include "ui/platform/user_facing_error.h"

#include <gtest/gtest.h>

#include "ui/platform/attachment_errors.h"

namespace quillon::ui {
namespace {

// The rows with a known code carry messages such as "ignored", "x" or nothing, which shows that
// the code alone decides there. The rows with code "other" exercise the trimming and the
// technical-text check.
TEST(UserFacingError, TurnsEachKindOfFailureIntoAShowableSentence) {
  struct Case {
    AppError error;
    const char* expected;
  } const kCases[] = {
      {AppError::platform("not_registered", "ignored"),
       "This account is not registered. Wait for it to connect, then try again."},
      {AppError::platform("call_failed", ""),
       "The call operation could not be completed. Check that the calls are still connected, then try again."},
      {AppError::platform("conference_failed", "x"),
       "The call operation could not be completed. Check that the calls are still connected, then try again."},
      {AppError::platform("conference_unsupported", ""), "These calls cannot be joined into a local audio conference."},
      {AppError::platform("other", "  The contact was deleted.\n"), "The contact was deleted."},
      {AppError::platform("other", "   "), kDefaultErrorFallback},
      {AppError::platform("other", "std::runtime_error: Exception in thread"), kDefaultErrorFallback},
      {AppError::platform("other", "NullPointerEXCEPTION"), kDefaultErrorFallback},
      {AppError::platform("other", "at frame 3 (stack trace follows)"), kDefaultErrorFallback},
      {AppError::platform("other", "failed with 0x8007000E"), kDefaultErrorFallback},
      {AppError::platform("other", "failed with 0x8007"), "failed with 0x8007"},
      {AppError::platform("other", "HRESULT E_FAIL"), kDefaultErrorFallback},
      {AppError::platform("other", "HRESULTS were fine"), "HRESULTS were fine"},
      {attachment_type_error(), kAttachmentTypeMessage},
      {attachment_size_error("The file is larger than 25 MB."), "The file is larger than 25 MB."},
      {AppError::of(AppError::Kind::kHttp, "Hosted API GET /x returned 500: <html>"), kDefaultErrorFallback},
      {AppError::of(AppError::Kind::kFormat, "Hosted profile is unavailable."), kDefaultErrorFallback},
      {AppError::of(AppError::Kind::kMissingHandler, "no handler"), kDefaultErrorFallback},
  };
  // EXPECT_EQ carries on after a mismatch, so one run reports every failing row, labelled with its
  // message.
  for (const auto& c : kCases) EXPECT_EQ(userFacingError(c.error), c.expected) << c.error.message;
}

// kTimeout has no case of its own in the switch and so reaches the default branch.
TEST(UserFacingError, UsesTheGivenFallback) {
  EXPECT_EQ(userFacingError(AppError::of(AppError::Kind::kTimeout, "late"), "Unable to load."), "Unable to load.");
}

}  // namespace
}  // namespace quillon::ui
