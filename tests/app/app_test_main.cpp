// Runs the application tests inside a QApplication on the offscreen platform (no display is
// needed); each test points HOME and the XDG variables at its own temporary folder.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/qt_translation.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // As the program does: Qt's own windows in Chinese.
  quenlow::InstallQtChineseTranslation(&app);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
