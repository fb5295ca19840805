#include <QGuiApplication>
#include <gtest/gtest.h>

// Non-widget tests get a GUI application on the offscreen platform, so QImage, fonts and
// the image plugins behave as in the program.
int main(int argc, char** argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
