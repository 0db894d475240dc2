// The file chooser under a widget application on the offscreen platform:
// the widgets dialog it shows for opens and saves.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "ui/platform/file_chooser.h"

namespace quillon::ui {
namespace {

QLineEdit* name_field(QFileDialog* dialog) { return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

QPushButton* accept_button(QFileDialog* dialog) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
    if (b->isDefault()) return b;
  }
  return nullptr;
}

// A save: "Save" on its button, the home folder first, the suggested name in
// the field, and a whole path typed over it is taken as it is; the next
// chooser opens where that one ended.
TEST(FileChooser, ASaveStartsAtHomeSaysSaveAndTakesATypedFullPath) {
  QTemporaryDir home, elsewhere;
  qputenv("HOME", home.path().toUtf8());
  QWindow window;
  window.resize(420, 650);
  window.show();
  FileChooser chooser;
  chooser.setTitle("Export local contacts to CSV");
  chooser.setFileMode(FileChooser::SaveFile);
  chooser.setNameFilters({"CSV (*.csv)"});
  chooser.setSelectedFile(QUrl("file:contacts.csv"));  // a bare name, as the contacts page gives it
  chooser.setParentWindow(&window);
  QSignalSpy accepted(&chooser, &FileChooser::accepted);
  chooser.open();
  QFileDialog* dialog = chooser.dialog();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  EXPECT_TRUE(chooser.visible());
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(home.path()).canonicalPath());
  ASSERT_TRUE(name_field(dialog));
  EXPECT_EQ(name_field(dialog)->text(), "contacts.csv");
  // Wide enough for a name, whatever the program's window.
  EXPECT_GE(name_field(dialog)->width(), 200);
  ASSERT_TRUE(accept_button(dialog));
  EXPECT_EQ(accept_button(dialog)->text().remove('&'), "Save");

  // Typed without its extension: the filter's is added.
  name_field(dialog)->setText(elsewhere.filePath("team"));
  accept_button(dialog)->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return accepted.count() == 1; }));
  EXPECT_EQ(chooser.selectedFile(), QUrl::fromLocalFile(elsewhere.filePath("team.csv")));
  EXPECT_FALSE(chooser.visible());

  FileChooser next;
  next.setFileMode(FileChooser::OpenFile);
  next.open();
  ASSERT_TRUE(next.dialog());
  EXPECT_EQ(next.dialog()->acceptMode(), QFileDialog::AcceptOpen);
  EXPECT_EQ(QDir(next.dialog()->directory()).canonicalPath(), QDir(elsewhere.path()).canonicalPath());
  QSignalSpy rejected(&next, &FileChooser::rejected);
  next.reject();
  EXPECT_EQ(rejected.count(), 1);
  EXPECT_FALSE(next.visible());
}

// An open takes a typed path with a "#" in it, and hands it back as a file
// address whose local path is that path.
TEST(FileChooser, AnOpenTakesATypedPathWithAHash) {
  QTemporaryDir dir;
  const QString path = dir.filePath("list #2.csv");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("Name\n");
  file.close();
  FileChooser chooser;
  chooser.setFileMode(FileChooser::OpenFile);
  QSignalSpy accepted(&chooser, &FileChooser::accepted);
  chooser.open();
  ASSERT_TRUE(chooser.dialog());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser.dialog()));
  name_field(chooser.dialog())->setText(path);
  accept_button(chooser.dialog())->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return accepted.count() == 1; }));
  EXPECT_EQ(chooser.selectedFile().toLocalFile(), path);
}

}  // namespace
}  // namespace quillon::ui

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
