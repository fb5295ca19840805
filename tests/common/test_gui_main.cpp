// GUI tests run under the program's own application object, with its top-level error handler,
// so that what a user meets is what is tested.
#include "support/widgets/Application.h"
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  Brightloom::TApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
