#include "update/widgets/UpdateDialogs.h"

#include "update/AutoUpdate.h"

#include <QApplication>
#include <QPointer>
#include <QProgressDialog>
#include <QWidget>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {

// The dialog, once its deferred deletion has run: null when it was closed.
QPointer<QProgressDialog> DialogOf(QWidget& window)
{
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return window.findChild<QProgressDialog*>();
}

} // namespace

TEST(UpdateDialogs, ProgressShowsTheDownloadAndCancelStopsIt)
{
  QWidget window;
  InstallUpdateDialogs(&window);
  auto& progress = UpdateHooks().Progress;
  ASSERT_TRUE(progress);
  EXPECT_TRUE(progress(0, 4000));
  QPointer<QProgressDialog> dialog = DialogOf(window);
  ASSERT_NE(dialog, nullptr);
  // Shown in thousandths of the download, whatever its size.
  EXPECT_TRUE(progress(1000, 4000));
  EXPECT_EQ(dialog->maximum(), 1000);
  EXPECT_EQ(dialog->value(), 250);
  dialog->cancel();
  EXPECT_FALSE(progress(1200, 4000));
  EXPECT_EQ(DialogOf(window), nullptr);

  // A finished download closes the dialog without asking anything.
  EXPECT_TRUE(progress(10, -1));
  dialog = DialogOf(window);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->maximum(), 0) << "an unknown size shows a busy bar";
  EXPECT_TRUE(progress(4000, 4000));
  EXPECT_EQ(DialogOf(window), nullptr);
  UpdateHooks() = TUpdateHooks();
}
