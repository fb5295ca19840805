#include "update/widgets/UpdateDialogs.h"

#include "update/AutoUpdate.h"

#include <QApplication>
#include <QProgressDialog>
#include <QWidget>
#include <gtest/gtest.h>

using namespace Brightloom;

TEST(UpdateDialogs, ProgressShowsTheDownloadAndCancelStopsIt)
{
  QWidget window;
  InstallUpdateDialogs(&window);
  auto& progress = UpdateHooks().Progress;
  ASSERT_TRUE(progress);
  EXPECT_TRUE(progress(0, 1000));
  auto* dialog = window.findChild<QProgressDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(progress(500, 1000));
  EXPECT_EQ(dialog->value(), 500);
  dialog->cancel();
  EXPECT_FALSE(progress(600, 1000));
  QApplication::processEvents();

  // A finished download closes the dialog without asking anything.
  EXPECT_TRUE(progress(10, -1));
  EXPECT_TRUE(progress(1000, 1000));
  UpdateHooks() = TUpdateHooks();
}
