#include "update/widgets/UpdateDialogs.h"

#include "update/AutoUpdate.h"

#include <QApplication>
#include <QPointer>
#include <QProgressDialog>
#include <QWidget>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {

// The download's dialog, shown as it is once the download is under way.
QPointer<QProgressDialog> ShownDialog(QWidget& window)
{
  QPointer<QProgressDialog> dialog = window.findChild<QProgressDialog*>();
  if (dialog) dialog->show();
  return dialog;
}

bool Closed(const QPointer<QProgressDialog>& dialog)
{
  return dialog.isNull() || !dialog->isVisible();
}

} // namespace

TEST(UpdateDialogs, ProgressShowsTheDownloadAndCancelStopsIt)
{
  QWidget window;
  InstallUpdateDialogs(&window);
  auto& progress = UpdateHooks().Progress;
  ASSERT_TRUE(progress);
  EXPECT_TRUE(progress(0, 4000));
  QPointer<QProgressDialog> dialog = ShownDialog(window);
  ASSERT_NE(dialog, nullptr);
  // Shown in thousandths of the download, whatever its size.
  EXPECT_TRUE(progress(1000, 4000));
  EXPECT_EQ(dialog->maximum(), 1000);
  EXPECT_EQ(dialog->value(), 250);
  dialog->cancel();
  EXPECT_FALSE(progress(1200, 4000));
  EXPECT_TRUE(Closed(dialog));

  // A finished download closes the dialog without asking anything.
  EXPECT_TRUE(progress(10, -1));
  dialog = ShownDialog(window);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->maximum(), 0) << "an unknown size shows a busy bar";
  ASSERT_TRUE(dialog->isVisible());
  EXPECT_TRUE(progress(4000, 4000));
  EXPECT_TRUE(Closed(dialog));
  UpdateHooks() = TUpdateHooks();
}
