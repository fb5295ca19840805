/*
 * Tests the message-box, confirm, abort, prompt and file-dialog helpers against a scripted dialog
 * backend, and the prompt once as a real window. A TScriptedDialogs object is built before the
 * calls it is to answer. Its Press, PressDefault, Close, Then, ChooseFile and ChooseColor calls
 * queue answers in the order the dialogs come up. Each question asked is recorded in Asked, and
 * Unanswered is read afterwards. PromptLayout is checked as a pure function of work-area width,
 * pixels per inch, button sizes and a text-measuring callback. TDebugCapture swaps the debug
 * output hook for its lifetime so the logged lines can be checked.
 */
#include "support/Types.h"
#include "support/widgets/Prompts.h"
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {
// Keeps the captions in the order the question stored them, so comparisons check the toolkit's
// ordering as well as which buttons are present.
QStringList Captions(const TDialogQuestion& q)
{
  QStringList l;
  for (const TDialogButton& b : q.Buttons) l << b.Caption;
  return l;
}

// Captures the debug output for the life of the fixture.
struct TDebugCapture
{
  QStringList Lines;
  // Initialised before the constructor body runs, so it holds whatever hook was installed before
  // and the destructor can put exactly that back.
  Types::TOutputDebugStringProc Saved = Types::OutputDebugString;
  TDebugCapture()
  {
    // The lambda captures this, so the capture must stay in place and outlive any output sent
    // while it is installed.
    Types::OutputDebugString = [this](const QString& s) { Lines << s; };
  }
  // Restoring in the destructor keeps the swap scoped to the test, even when a failed ASSERT
  // returns early.
  ~TDebugCapture() { Types::OutputDebugString = Saved; }
};
} // namespace

TEST(MsgDlg, AsksTheBackendWithTitleButtonsAndDefault)
{
  TScriptedDialogs dialogs;
  // Answers are used in order, one per dialog: "No" matches the caption "&No" without its
  // ampersand, and the third box takes its default, mbNoToAll.
  dialogs.Press("No").Press("&Retry").PressDefault();
  // No default button is named here, so the recorded DefaultButton is -1.
  EXPECT_EQ(MsgDlg("Go?", TMsgDlgType::mtConfirmation,
                   {TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbYes}, 0),
            mrNo);
  // The default mbIgnore is recorded as index 1, its place after Retry among the shown buttons.
  EXPECT_EQ(MsgDlg("Again?", TMsgDlgType::mtWarning, {TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbIgnore},
                   TMsgDlgBtn::mbIgnore, 0),
            mrRetry);
  EXPECT_EQ(MsgDlg("All?", TMsgDlgType::mtError,
                   {TMsgDlgBtn::mbAll, TMsgDlgBtn::mbNoToAll, TMsgDlgBtn::mbHelp,
                    TMsgDlgBtn::mbClose, TMsgDlgBtn::mbOK},
                   TMsgDlgBtn::mbNoToAll, 0),
            mrNoToAll);
  ASSERT_EQ(dialogs.Asked.size(), 3);
  const TDialogQuestion& q = dialogs.Asked[0];
  EXPECT_EQ(q.Title, u"Confirm");
  EXPECT_EQ(q.Text, u"Go?");
  // Yes, No, Cancel although the call listed them as Cancel, No, Yes: the order follows the
  // toolkit, not the call.
  EXPECT_EQ(Captions(q), QStringList({"&Yes", "&No", "Cancel"})); // in the toolkit's order
  EXPECT_EQ(q.DefaultButton, -1);
  EXPECT_EQ(dialogs.Asked[1].Title, u"Warning");
  EXPECT_EQ(dialogs.Asked[1].DefaultButton, 1);
  EXPECT_EQ(dialogs.Asked[2].Title, u"Error");
  // OK comes first although it was passed last.
  EXPECT_EQ(Captions(dialogs.Asked[2]),
            QStringList({"OK", "&All", "N&o to All", "&Help", "&Close"}));
  // Every queued answer was consumed.
  EXPECT_TRUE(dialogs.Unanswered.isEmpty());
}

// With no window active yet (files named on the command line), a box still belongs to the
// main window rather than to the middle of the screen.
TEST(MsgDlg, BelongsToTheMainWindowWhenNoneIsActive)
{
  TScriptedDialogs dialogs;
  TForm mainForm;
  SetMainForm(&mainForm);
  ASSERT_EQ(QApplication::activeWindow(), nullptr);
  dialogs.PressDefault();
  ErrorMsg(QStringLiteral("Broken"));
  // Cleared before the assertions, so an early return cannot leave the soon-destroyed form
  // registered as the main form.
  SetMainForm(nullptr);
  ASSERT_EQ(dialogs.Asked.size(), 1);
  EXPECT_EQ(dialogs.Asked[0].Parent, &mainForm);
}

TEST(MsgDlg, AbortCaptionFollowsTheLastBoxWithADefaultButton)
{
  TScriptedDialogs dialogs;
  // With Yes to &All beside it, Abort takes "A&bort"; the following ErrorMsg shows the same
  // caption, and after the lone Abort box it is "&Abort" for both.
  MsgDlg("a", TMsgDlgType::mtWarning, {TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbYesToAll},
         TMsgDlgBtn::mbAbort, 0);
  ErrorMsg("b", TMsgDlgBtn::mbAbort);
  MsgDlg("c", TMsgDlgType::mtWarning, {TMsgDlgBtn::mbAbort}, TMsgDlgBtn::mbAbort, 0);
  ErrorMsg("d", TMsgDlgBtn::mbAbort);
  ASSERT_EQ(dialogs.Asked.size(), 4);
  EXPECT_EQ(Captions(dialogs.Asked[0]), QStringList({"A&bort", "Yes to &All"}));
  EXPECT_EQ(Captions(dialogs.Asked[1]), QStringList({"A&bort"}));
  EXPECT_EQ(Captions(dialogs.Asked[2]), QStringList({"&Abort"}));
  EXPECT_EQ(Captions(dialogs.Asked[3]), QStringList({"&Abort"}));
  EXPECT_EQ(dialogs.Unanswered.size(), 4); // nothing was scripted: each box was closed
}

TEST(MsgDlg, TheDefaultPointerShowsWhileABoxIsUp)
{
  TScriptedDialogs dialogs;
  TDebugCapture debug;
  // Starts at a value other than crDefault, so the later check proves the callback ran and read
  // the cursor while the box was up.
  TCursor during = 99;
  // Then queues a callback in place of a fixed answer; it replies with the first button's reply.
  dialogs.Then([&](const TDialogQuestion& q) {
    during = ScreenCursor();
    TDialogAnswer a;
    a.Reply = q.Buttons[0].Reply;
    return a;
  });
  SetScreenCursor(crHourGlass);
  Information("No update available");
  EXPECT_EQ(during, crDefault);
  EXPECT_EQ(ScreenCursor(), crHourGlass);
  EXPECT_EQ(Captions(dialogs.Asked[0]), QStringList({"OK"}));
  EXPECT_EQ(dialogs.Asked[0].Title, u"Information");
  // The cursor swap leaves nothing on the cursor stack once the box is gone.
  EXPECT_FALSE(CursorStack);
  SetScreenCursor(crDefault);
  EXPECT_TRUE(debug.Lines.contains("Setting cursor to Default (Old = HourGlass)"));
  EXPECT_TRUE(debug.Lines.contains("Restoring cursor to HourGlass"));
}

TEST(Confirm, AnswersAndTheAbortButtonCancels)
{
  TScriptedDialogs dialogs;
  // The third box aborts because mbCancel is passed as the abort button; the last Close reads as
  // not Yes and is the one unanswered box.
  dialogs.Press("Yes").Press("No").Press("Cancel").PressDefault().Press("Cancel");
  EXPECT_TRUE(ConfirmDefYes("Save modified file?", true, TMsgDlgBtn::mbCancel));
  EXPECT_FALSE(ConfirmDefYes("Save modified file?", true, TMsgDlgBtn::mbCancel));
  EXPECT_THROW(ConfirmDefYes("Save modified file?", true, TMsgDlgBtn::mbCancel), EAbort);
  EXPECT_FALSE(ConfirmDefNo("Ignore this version?"));
  // Closing a Yes/No question is no answer to abort on: it reads as not Yes.
  EXPECT_FALSE(ConfirmDefNo("Ignore this version?"));
  EXPECT_TRUE(dialogs.Unanswered.size() == 1);
  EXPECT_EQ(Captions(dialogs.Asked[0]), QStringList({"&Yes", "&No", "Cancel"}));
  // Default yes gives index 0; the ConfirmDefNo box, the fourth asked, has only Yes/No with
  // default 1.
  EXPECT_EQ(dialogs.Asked[0].DefaultButton, 0);
  EXPECT_EQ(Captions(dialogs.Asked[3]), QStringList({"&Yes", "&No"}));
  EXPECT_EQ(dialogs.Asked[3].DefaultButton, 1);
  EXPECT_EQ(dialogs.Asked[3].DlgType, TMsgDlgType::mtConfirmation);
}

TEST(Abort, ShowsTheErrorThenRaisesTheSilentAbort)
{
  TScriptedDialogs dialogs;
  dialogs.Press("Abort");
  // Abort puts up an error box with the text, then throws EAbort once it is answered.
  EXPECT_THROW(Abort("Unable to update!"), EAbort);
  ASSERT_EQ(dialogs.Asked.size(), 1);
  EXPECT_EQ(dialogs.Asked[0].DlgType, TMsgDlgType::mtError);
  EXPECT_EQ(dialogs.Asked[0].Text, u"Unable to update!");
}

TEST(Prompt, ThroughTheBackendGivesTheButtonNumber)
{
  TScriptedDialogs dialogs;
  // Replies are 1-based button numbers: PNG gives 1, closing gives 0 and Abort gives 3.
  dialogs.Press("PNG").Close().Press("Abort");
  const QStringList buttons{"PNG", "JPG", "Abort"};
  EXPECT_EQ(Prompt("Unknown extension", "Save as?", buttons, 3), 1);
  EXPECT_EQ(Prompt("Unknown extension", "Save as?", buttons, 3), 0);
  EXPECT_EQ(Prompt("Unknown extension", "Save as?", buttons, 3), 3);
  EXPECT_EQ(dialogs.Asked[0].Kind, TDialogKind::Prompt);
  EXPECT_EQ(dialogs.Asked[0].Title, u"Unknown extension");
  // The default passed as 3, the third button, is recorded 0-based as 2.
  EXPECT_EQ(dialogs.Asked[0].DefaultButton, 2);
  EXPECT_EQ(Captions(dialogs.Asked[0]), buttons);
}

TEST(PromptLayout, WidthsFollowButtonsTextAndScale)
{
  const auto text = [](int w, int h) {
    // The measure callback returns the fixed size with its width clipped to the maximum offered,
    // so the expected Label width is the smaller of the two.
    return [w, h](int max) { return QSize(std::min(w, max), h); };
  };
  const struct
  {
    int work, ppi;
    QList<int> buttons;
    int height;
    QSize textSize;
    int maxText, width, clientW, clientH, top;
    QList<int> lefts;
  } cases[] = {
      // 1920 * 40% = 768; row 8 + 3*(60+8) = 212; text 300 wide -> 316
      {1920, 96, {60, 60, 60}, 25, {300, 30}, 768, 316, 316, 79, 46, {112, 180, 248}},
      // a long text is limited to 40% of the work area
      {1000, 96, {50}, 20, {2000, 90}, 400, 416, 416, 134, 106, {358}},
      // buttons wider than 40% widen the text area too
      {200, 96, {100, 100}, 20, {10, 15}, 224, 224, 224, 59, 31, {8, 116}},
      // 144 pixels per inch: computed at 96, then scaled by 1.5
      {1920, 144, {60, 60}, 24, {100, 30}, 512, 144, 216, 117, 73, {20, 118}},
      // 40% of 1333 is 533.2: nearest integer, then to 96 pixels per inch
      {1333, 120, {10}, 20, {5000, 10}, 426, 442, 553, 68, 35, {532}},
  };
  for (const auto& c : cases) {
    TPromptLayoutInput in;
    in.WorkAreaWidth = c.work;
    in.PixelsPerInch = c.ppi;
    in.ButtonWidths = c.buttons;
    in.ButtonHeight = c.height;
    in.MeasureText = text(c.textSize.width(), c.textSize.height());
    // At 96 pixels per inch the cases expect Width as the larger of text width plus 16 and the
    // button row, ButtonTop at the label's bottom, and ClientHeight adding the button height and
    // 8. The row is right-aligned 8 from the edge: first case 316 - 212 + 8 = 112, and 25 + 8
    // below a top of 46 gives 79.
    const TPromptLayout L = PromptLayout(in);
    EXPECT_EQ(L.MaxTextWidth, c.maxText) << c.work;
    EXPECT_EQ(L.Width, c.width) << c.work;
    EXPECT_EQ(L.ClientWidth, c.clientW) << c.work;
    EXPECT_EQ(L.ClientHeight, c.clientH) << c.work;
    EXPECT_EQ(L.ButtonTop, c.top) << c.work;
    EXPECT_EQ(L.ButtonLefts, c.lefts) << c.work;
    EXPECT_EQ(L.Label,
              QRect(8, 8, std::min(c.textSize.width(), c.maxText), c.textSize.height() + 8));
  }
}

namespace {
// Runs `act` on the prompt dialog once it is up.
void WhenPromptIsUp(std::function<void(TPromptForm*)> act)
{
  // A zero-delay timer fires once the modal loop of Prompt is processing events, so the dialog is
  // already shown when the top-level widgets are searched.
  QTimer::singleShot(0, [act] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<TPromptForm*>(w); f && f->isVisible()) return act(f);
    // Reached only when no visible TPromptForm exists among the top-level widgets.
    ADD_FAILURE() << "no prompt on screen";
  });
}
} // namespace

TEST(PromptForm, RealDialogAnswersAndRegistersOnTheModalStack)
{
  TForm mainForm;
  mainForm.setObjectName("MainForm");
  mainForm.resize(800, 600);
  // Shown and named so the modal-stack debug lines can name it as the form being left and returned
  // to.
  mainForm.show();
  SetMainForm(&mainForm);
  TDebugCapture debug;
  const QStringList buttons{"PNG", "JPG", "Abort"};

  bool defaultFocused = false;
  QList<int> lefts;
  WhenPromptIsUp([&](TPromptForm* f) {
    // The default is the third button, as 3 was passed, and it must also hold the focus.
    defaultFocused = f->DefBtn == f->BTNs[2] && f->focusWidget() == f->BTNs[2];
    // Button x positions are collected to check they run left to right in the given order.
    for (QPushButton* b : f->BTNs) lefts << b->x();
    QTest::mouseClick(f->BTNs[0], Qt::LeftButton);
  });
  EXPECT_EQ(Prompt("Unknown extension", "Save as?", buttons, 3), 1);
  EXPECT_TRUE(defaultFocused);
  ASSERT_EQ(lefts.size(), 3);
  EXPECT_LT(lefts[0], lefts[1]);
  EXPECT_LT(lefts[1], lefts[2]);

  WhenPromptIsUp([](TPromptForm* f) { f->close(); });
  EXPECT_EQ(Prompt("Unknown extension", "Save as?", buttons, 3), 0);

  // Space on the focused default button presses it, giving its number 3.
  WhenPromptIsUp([](TPromptForm* f) { QTest::keyClick(f->DefBtn, Qt::Key_Space); });
  EXPECT_EQ(Prompt("Unknown extension", "Save as?", buttons, 3), 3);

  ASSERT_GE(debug.Lines.size(), 2);
  EXPECT_TRUE(debug.Lines[0].startsWith("ModalForm changing from \"MainForm\" to $"))
      << debug.Lines[0].toStdString();
  EXPECT_EQ(debug.Lines[1], u"ModalForm now swithcing back to \"MainForm\"");
  // The prompt leaves nothing on the modal stack.
  EXPECT_FALSE(ModalStack);
  SetMainForm(nullptr);
}

TEST(FileDialogs, AskTheBackendAndGiveTheChoiceOrNothing)
{
  TScriptedDialogs dialogs;
  // Answers in order: a file and filter for the open dialog, Close for the save dialog, a colour
  // for the first colour dialog, and "OK" for the second.
  dialogs.ChooseFile("/tmp/a.png", "PNG (*.png)").Close().ChooseColor(0x123456).Press("OK");
  QString filter = "JPEG (*.jpg)";
  EXPECT_EQ(AskOpenFileName(nullptr, "Open", "/tmp", "PNG (*.png);;JPEG (*.jpg)", &filter),
            u"/tmp/a.png");
  // The filter is in-out: the passed "JPEG (*.jpg)" is recorded as SelectedFilter, then replaced
  // by the chosen filter.
  EXPECT_EQ(filter, u"PNG (*.png)");
  // A closed save dialog gives an empty name.
  EXPECT_EQ(AskSaveFileName(nullptr, "Save", "/tmp/b", "PNG (*.png)", "png"), u"");
  TColor c = 1;
  EXPECT_TRUE(AskColor(nullptr, c));
  EXPECT_EQ(c, 0x123456);
  // Whatever the outcome, the colour passed in stays unchanged.
  EXPECT_FALSE(AskColor(nullptr, c)); // "OK" is no answer to a colour dialog
  EXPECT_EQ(c, 0x123456);
  ASSERT_EQ(dialogs.Asked.size(), 4);
  EXPECT_EQ(dialogs.Asked[0].Kind, TDialogKind::OpenFile);
  EXPECT_EQ(dialogs.Asked[0].Directory, u"/tmp");
  EXPECT_EQ(dialogs.Asked[0].SelectedFilter, u"JPEG (*.jpg)");
  EXPECT_EQ(dialogs.Asked[1].Kind, TDialogKind::SaveFile);
  EXPECT_EQ(dialogs.Asked[1].DefaultExt, u"png");
  EXPECT_EQ(dialogs.Unanswered.size(), 1);
}
