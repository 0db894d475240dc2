/*
 * Runs the export with a scripted dialog through a written file, a cancelled dialog and a path
 * that cannot be opened.
 */
#include "ui/contacts/contact_export.h"

#include <QTemporaryDir>

#include <fstream>

#include <gtest/gtest.h>

#include "ui/contacts/io/contact_csv.h"

namespace quillon::ui {
namespace {

// Binary mode keeps line ends as they are, so the text can be compared with the encoder's output.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SaveContactCsv, WritesWhereTheUserChoseOrNothingOnCancel) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("out.csv").toStdString();
  // The temporary stream is closed at the end of this statement, before the export opens the same
  // path.
  std::ofstream(path) << "an older, longer file than the export";
  ContactSummary ann;
  ann.first_name = "Ann";
  ann.number = "100";
  std::vector<FileDialogRequest> asked;
  std::optional<std::string> answer = path;
  // Answers before it returns, so the result is already set after each save; answer is captured by
  // reference and can be changed between runs.
  const SaveFileDialog dialog = [&](const FileDialogRequest& request, auto choose) {
    asked.push_back(request);
    choose(answer);
  };
  std::optional<Outcome<bool>> result;
  saveContactCsv({ann}, {}, "Export contacts", dialog, [&](const Outcome<bool>& r) { result = r; });
  ASSERT_TRUE(result && result->ok());
  EXPECT_TRUE(result->value());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Export contacts");
  EXPECT_EQ(asked[0].suggested_name, "contacts.csv");
  EXPECT_TRUE(asked[0].extensions.empty());
  EXPECT_EQ(read(path), encodeContactCsv({ann}, {}));

  answer.reset();
  result.reset();
  saveContactCsv({}, {}, "Export contacts", dialog, [&](const Outcome<bool>& r) { result = r; });
  ASSERT_TRUE(result && result->ok());
  EXPECT_FALSE(result->value());
  EXPECT_EQ(read(path), encodeContactCsv({ann}, {}));  // untouched

  // The directory does not exist and is not created, so opening fails and an error arrives instead
  // of false.
  answer = dir.filePath("missing/out.csv").toStdString();
  result.reset();
  saveContactCsv({}, {}, "Export contacts", dialog, [&](const Outcome<bool>& r) { result = r; });
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->ok());
}

}  // namespace
}  // namespace quillon::ui
