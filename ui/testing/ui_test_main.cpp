// main for the UI's GoogleTest programs: a Qt GUI application, and every
// keyed list model made in a test runs under Qt's model tester, so the rows
// each screen really produces are held to the model contract (a breach ends
// the program).
#include <QAbstractItemModelTester>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include "ui/controls/keyed_list_model.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The software scene graph draws without a GPU, which the test machines lack.
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  testing::InitGoogleTest(&argc, argv);
  QGuiApplication app(argc, argv);
  quillon::ui::KeyedListModel::watch_new_models([](QAbstractItemModel* model) {
    new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Fatal, model);
  });
  return RUN_ALL_TESTS();
}
