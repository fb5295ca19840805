#include "support/widgets/Dialogs.h"
#include "support/widgets/Prompts.h"
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {

QAbstractButton* Button(QMessageBox& box, const QString& caption)
{
  for (QAbstractButton* b : box.buttons())
    if (b->text() == caption) return b;
  return nullptr;
}

} // namespace

// Every other test scripts the dialogs: here the real message box is put up and answered the
// ways a user can, by keys, a click and its window's close button.
TEST(QtDialogBackend, TheMessageBoxGivesTheReplyOfWhatTheUserDid)
{
  ASSERT_NE(dynamic_cast<TQtDialogBackend*>(&DialogBackend()), nullptr);
  using TAct = std::function<void(QMessageBox&)>;
  const auto key = [](Qt::Key k) {
    return
        [k](QMessageBox& box) { QTest::keyClick(box.focusWidget() ? box.focusWidget() : &box, k); };
  };
  const TAct close = [](QMessageBox& box) { box.close(); };
  const TMsgDlgButtons yesNoCancel{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel};
  const struct
  {
    const char* what;
    TMsgDlgButtons buttons;
    TAct act;
    int reply;
  } cases[] = {
      {"Return presses the default button", yesNoCancel, key(Qt::Key_Return), mrNo},
      {"a click", yesNoCancel, [](QMessageBox& box) { Button(box, "&Yes")->click(); }, mrYes},
      {"Escape means Cancel", yesNoCancel, key(Qt::Key_Escape), mrCancel},
      {"closed means Cancel", yesNoCancel, close, mrCancel},
      // Without Cancel the box cannot be closed to mean more than No.
      {"closed without Cancel", {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, close, mrNo},
  };
  const struct
  {
    TMsgDlgBtn button;
    const char* caption;
    QMessageBox::ButtonRole role;
  } roles[] = {{TMsgDlgBtn::mbYes, "&Yes", QMessageBox::YesRole},
               {TMsgDlgBtn::mbNo, "&No", QMessageBox::NoRole},
               {TMsgDlgBtn::mbCancel, "Cancel", QMessageBox::RejectRole}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool shown = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) {
        ADD_FAILURE() << "no message box";
        if (QWidget* w = QApplication::activeModalWidget()) w->close();
        return;
      }
      shown = true;
      EXPECT_EQ(box->windowTitle(), QStringLiteral("Confirm"));
      EXPECT_EQ(box->text(), QStringLiteral("Go on?"));
      // Each button asked for is there with its role, and no other.
      for (const auto& r : roles) {
        QAbstractButton* b = Button(*box, QString::fromLatin1(r.caption));
        EXPECT_EQ(b != nullptr, c.buttons.Contains(r.button)) << r.caption;
        if (b) EXPECT_EQ(box->buttonRole(b), r.role) << r.caption;
      }
      EXPECT_EQ(box->defaultButton(), Button(*box, QStringLiteral("&No")));
      c.act(*box);
      // A box that stayed up would hold the test: it is taken down, and that is a failure.
      if (box->isVisible()) {
        ADD_FAILURE() << "the box stayed up";
        box->done(0);
      }
    });
    EXPECT_EQ(MsgDlg(QStringLiteral("Go on?"), TMsgDlgType::mtConfirmation, c.buttons,
                     TMsgDlgBtn::mbNo, 0),
              c.reply);
    EXPECT_TRUE(shown);
  }
}
