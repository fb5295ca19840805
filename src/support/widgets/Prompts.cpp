/*
 * Builds dialog questions from standard button sets or free captions and hands them to the dialog
 * backend, mapping each button to its reply code. Confirm turns an abort answer into an EAbort
 * exception. PromptLayout computes the prompt dialog's geometry at 96 PPI and scales it, and
 * RunPromptForm uses it to build, place and run a TPromptForm modally. AbortCaption is shared
 * state: the MsgDlg overload with a default button sets it, and ButtonCaption reads it for every
 * later box.
 */
#include "Prompts.h"
#include "support/Helpers.h"
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace Brightloom {

QString AbortCaption = QStringLiteral("&Abort");
bool MouseSnap = false;

TMsgDlgButtons::TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> Buttons)
{
  // Each button sets the bit at its enum value, so duplicates collapse.
  for (TMsgDlgBtn b : Buttons) FBits |= Bit(b);
}

QList<TMsgDlgBtn> TMsgDlgButtons::List() const
{
  QList<TMsgDlgBtn> l;
  // Scans bits 0..mbClose, so the list comes out in enum order whatever order the buttons were
  // given in.
  for (int i = 0; i <= static_cast<int>(TMsgDlgBtn::mbClose); ++i)
    if (FBits & (1u << i)) l << static_cast<TMsgDlgBtn>(i);
  return l;
}

int DefaultReply(TMsgDlgBtn Button)
{
  switch (Button) {
  case TMsgDlgBtn::mbYes:
    return mrYes;
  case TMsgDlgBtn::mbNo:
    return mrNo;
  case TMsgDlgBtn::mbOK:
    return mrOk;
  case TMsgDlgBtn::mbCancel:
    return mrCancel;
  case TMsgDlgBtn::mbAbort:
    return mrAbort;
  case TMsgDlgBtn::mbRetry:
    return mrRetry;
  case TMsgDlgBtn::mbIgnore:
    return mrIgnore;
  case TMsgDlgBtn::mbAll:
    return mrAll;
  case TMsgDlgBtn::mbNoToAll:
    return mrNoToAll;
  case TMsgDlgBtn::mbYesToAll:
    return mrYesToAll;
  case TMsgDlgBtn::mbHelp:
    return mrHelp;
  case TMsgDlgBtn::mbClose:
    return mrClose;
  }
  return 0;
}

QString ButtonCaption(TMsgDlgBtn Button)
{
  switch (Button) {
  case TMsgDlgBtn::mbYes:
    return QCoreApplication::translate("Prompts", "&Yes");
  case TMsgDlgBtn::mbNo:
    return QCoreApplication::translate("Prompts", "&No");
  case TMsgDlgBtn::mbOK:
    return QCoreApplication::translate("Prompts", "OK");
  case TMsgDlgBtn::mbCancel:
    return QCoreApplication::translate("Prompts", "Cancel");
  case TMsgDlgBtn::mbAbort:
    // The source text is the current AbortCaption, so the lookup follows whichever of the two
    // marked captions MsgDlg chose last.
    return QCoreApplication::translate("Prompts", AbortCaption.toUtf8().constData());
  case TMsgDlgBtn::mbRetry:
    return QCoreApplication::translate("Prompts", "&Retry");
  case TMsgDlgBtn::mbIgnore:
    return QCoreApplication::translate("Prompts", "&Ignore");
  case TMsgDlgBtn::mbAll:
    return QCoreApplication::translate("Prompts", "&All");
  case TMsgDlgBtn::mbNoToAll:
    return QCoreApplication::translate("Prompts", "N&o to All");
  case TMsgDlgBtn::mbYesToAll:
    return QCoreApplication::translate("Prompts", "Yes to &All");
  case TMsgDlgBtn::mbHelp:
    return QCoreApplication::translate("Prompts", "&Help");
  case TMsgDlgBtn::mbClose:
    return QCoreApplication::translate("Prompts", "&Close");
  }
  return QString();
}

QString DialogTitle(TMsgDlgType DlgType)
{
  switch (DlgType) {
  case TMsgDlgType::mtWarning:
    return QCoreApplication::translate("Prompts", "Warning");
  case TMsgDlgType::mtError:
    return QCoreApplication::translate("Prompts", "Error");
  case TMsgDlgType::mtInformation:
    return QCoreApplication::translate("Prompts", "Information");
  case TMsgDlgType::mtConfirmation:
    return QCoreApplication::translate("Prompts", "Confirm");
  default:
    // Any other type takes the application's name as its title.
    return QCoreApplication::applicationName();
  }
}

namespace {
TDialogQuestion MessageQuestion(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons)
{
  TDialogQuestion q;
  q.Kind = TDialogKind::Message;
  // Before the main window is active (a file named on the command line) the box still
  // belongs over it, not in the middle of the screen.
  q.Parent = QApplication::activeWindow();
  if (!q.Parent) q.Parent = MainForm();
  q.Title = DialogTitle(type);
  q.Text = msg;
  q.DlgType = type;
  // Replies come from DefaultReply, so callers compare the answer against mrYes, mrNo and so on.
  for (TMsgDlgBtn b : buttons.List()) q.Buttons << TDialogButton{ButtonCaption(b), DefaultReply(b)};
  return q;
}

// Restores the pointer shape on every way out.
struct TCursorRestore
{
  TCursor Saved = ScreenCursor();
  ~TCursorRestore() { SetScreenCursor(Saved); }
};
} // namespace

int MsgDlg(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int /*HelpCtx*/)
{
  // Enters the wait state with the default pointer; TEnd's destructor leaves it on every way out,
  // exceptions included.
  IWaitCursor handle = BeginWait(crDefault);
  struct TEnd
  {
    ~TEnd() { EndWait(); }
  } end;
  return DialogBackend().Ask(MessageQuestion(Msg, DlgType, Buttons)).Reply;
}

int MsgDlg(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, TMsgDlgBtn DefButton,
           int /*HelpCtx*/)
{
  // "Yes to &All" takes Alt+A, so Abort moves to Alt+B beside it.
  AbortCaption = Buttons.Contains(TMsgDlgBtn::mbAbort) && Buttons.Contains(TMsgDlgBtn::mbYesToAll)
                     ? QString::fromLatin1(QT_TRANSLATE_NOOP("Prompts", "A&bort"))
                     : QString::fromLatin1(QT_TRANSLATE_NOOP("Prompts", "&Abort"));
  // AbortCaption is already set here, so the captions built now use it.
  TDialogQuestion q = MessageQuestion(Msg, DlgType, Buttons);
  // Index in the enum-ordered list of shown buttons; -1 when DefButton is not among them. Example:
  // {Yes, No, Abort} with mbNo gives 1.
  q.DefaultButton = static_cast<int>(Buttons.List().indexOf(DefButton));
  return DialogBackend().Ask(q).Reply;
}

void ErrorMsg(const QString& Msg, TMsgDlgBtn Button)
{
  MsgDlg(Msg, TMsgDlgType::mtError, {Button});
}

void Information(const QString& Msg)
{
  MsgDlg(Msg, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
}

void Abort(const QString& Msg)
{
  ErrorMsg(Msg, TMsgDlgBtn::mbAbort);
  throw EAbort();
}

bool Confirm(const QString& Question, TMsgDlgBtn Default, bool AllowAbort, TMsgDlgBtn AbortButton)
{
  int reply;
  {
    // The block closes, restoring the pointer, before any abort is thrown below.
    TCursorRestore restore;
    SetScreenCursor(crDefault);
    TMsgDlgButtons buttons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo};
    if (AllowAbort) buttons = TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, AbortButton};
    reply = MsgDlg(Question, TMsgDlgType::mtConfirmation, buttons, Default, 0);
  }
  // Example: with AbortButton mbCancel, an mrCancel reply throws.
  if (reply == DefaultReply(AbortButton)) throw EAbort();
  // Every other reply, No included, yields false.
  return reply == mrYes;
}

bool ConfirmDefYes(const QString& Question, bool AllowAbort, TMsgDlgBtn AbortButton)
{
  return Confirm(Question, TMsgDlgBtn::mbYes, AllowAbort, AbortButton);
}

bool ConfirmDefNo(const QString& Question, bool AllowAbort, TMsgDlgBtn AbortButton)
{
  return Confirm(Question, TMsgDlgBtn::mbNo, AllowAbort, AbortButton);
}

int Prompt(const QString& Caption, const QString& PromptText, const QStringList& Buttons,
           int DefaultButton)
{
  TDialogQuestion q;
  q.Kind = TDialogKind::Prompt;
  q.Parent = MainForm();
  q.Title = Caption;
  q.Text = PromptText;
  // Button i replies with its 1-based number i+1.
  for (int i = 0; i < Buttons.size(); ++i) q.Buttons << TDialogButton{Buttons[i], i + 1};
  // The 1-based default becomes an index: 2 of 3 buttons gives 1; 0 or 4 gives -1, no default.
  q.DefaultButton = DefaultButton >= 1 && DefaultButton <= Buttons.size() ? DefaultButton - 1 : -1;
  return DialogBackend().Ask(q).Reply;
}

void Snap(QWidget* Control)
{
  if (!MouseSnap || !Control) return;
  // Centre of the control, in screen coordinates.
  QCursor::setPos(Control->mapToGlobal(QPoint(Control->width() / 2, Control->height() / 2)));
}

TPromptLayout PromptLayout(const TPromptLayoutInput& In)
{
  TPromptLayout L;
  // A missing PPI counts as 96.
  const int ppi = In.PixelsPerInch > 0 ? In.PixelsPerInch : 96;
  // The text may use 40% of the work area, converted to 96-PPI units. Example: 1920 wide at 192
  // PPI gives 768, then 384.
  L.MaxTextWidth = MulDiv(RoundEven32(In.WorkAreaWidth * 40.0L / 100), 96, ppi);
  int w = 8;
  // Row width: 8 on the left plus each button with 8 after it. Buttons 75 and 75 give 174, and the
  // text width is widened to at least this.
  for (int bw : In.ButtonWidths) w = CheckedAdd(w, CheckedAdd(bw, 8));
  L.MaxTextWidth = std::max(L.MaxTextWidth, w);
  const QSize text = In.MeasureText ? In.MeasureText(L.MaxTextWidth) : QSize();
  // The text gets 8 padding on each side: 300x45 text gives width 316 and, with 25-high buttons,
  // height 45+25+24 = 94.
  L.Width = std::max(w, text.width() + 16);
  L.Height = text.height() + In.ButtonHeight + 24;
  L.Label = QRect(8, 8, text.width(), text.height() + 8);
  // Back to device pixels: at 192 PPI the client is 632x188, buttons are 50 high and their top is
  // 188-50-8 = 130.
  L.ClientWidth = MulDiv(L.Width, ppi, 96);
  L.ClientHeight = MulDiv(L.Height, ppi, 96);
  L.ButtonHeight = MulDiv(In.ButtonHeight, ppi, 96);
  L.ButtonTop = L.ClientHeight - L.ButtonHeight - 8;
  int x = L.ClientWidth;
  for (int bw : In.ButtonWidths) L.ButtonWidths << MulDiv(bw, ppi, 96);
  L.ButtonLefts.resize(L.ButtonWidths.size());
  // Buttons are placed right to left, each with 8 to its right: widths 150 and 150 on a 632 client
  // give lefts 316 and 474.
  for (qsizetype i = L.ButtonWidths.size() - 1; i >= 0; --i) {
    x -= L.ButtonWidths[i] + 8;
    L.ButtonLefts[i] = x;
  }
  return L;
}

TPromptForm::TPromptForm(QWidget* Parent) : TForm(Parent)
{
  setCentralWidget(new QWidget(this));
  Label = new QLabel(centralWidget());
  Label->setWordWrap(true);
  Label->setTextFormat(Qt::PlainText);
  Position = TPosition::poMainFormCenter;
  BorderStyle = TFormBorderStyle::bsDialog;
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
}

QPushButton* TPromptForm::AddBtn(const QString& Caption, bool Default)
{
  auto* b = new QPushButton(Caption, centralWidget());
  b->setEnabled(true);
  // Width is the caption plus four W's of padding, in this button's font.
  b->resize(b->fontMetrics().horizontalAdvance(Caption + QStringLiteral("WWWW")),
            b->sizeHint().height());
  // Tag holds the 1-based button number that ButtonClick reports.
  b->setProperty("Tag", static_cast<int>(BTNs.size()) + 1);
  connect(b, &QPushButton::clicked, this, [this, b] { ButtonClick(b); });
  BTNs << b;
  if (Default) {
    b->setDefault(true);
    DefBtn = b;
  }
  return b;
}

void TPromptForm::ButtonClick(QPushButton* Button)
{
  Response = Button->property("Tag").toInt();
  // mrOk ends the modal loop, and Response says which button was pressed.
  SetModalResult(mrOk);
}

void TPromptForm::showEvent(QShowEvent* Event)
{
  TForm::showEvent(Event);
  // Only the first show moves focus, so hiding and showing again keeps the user's focus.
  if (FActivated) return;
  FActivated = true;
  if (DefBtn) DefBtn->setFocus();
}

int RunPromptForm(const TDialogQuestion& Question)
{
  TPromptForm form;
  form.setWindowTitle(Question.Title);
  for (int i = 0; i < Question.Buttons.size(); ++i)
    form.AddBtn(Question.Buttons[i].Caption, i == Question.DefaultButton);

  TForm* main = MainForm();
  QScreen* monitor = main && main->screen() ? main->screen() : QGuiApplication::primaryScreen();
  TPromptLayoutInput in;
  // PPI comes from the main form, else from the monitor, else 96.
  in.PixelsPerInch =
      main ? main->PixelsPerInch() : (monitor ? qRound(monitor->logicalDotsPerInch()) : 96);
  in.WorkAreaWidth = monitor ? monitor->availableGeometry().width() : 1024;
  // Widths after AddBtn's resize are passed on as 96-PPI widths.
  for (QPushButton* b : form.BTNs) in.ButtonWidths << b->width();
  in.ButtonHeight = form.BTNs.isEmpty() ? 0 : form.BTNs.first()->height();
  const QFontMetrics fm(form.Label->font());
  // The appended "\n." makes the measured height one line taller than the text.
  in.MeasureText = [&](int maxWidth) {
    return fm
        .boundingRect(QRect(0, 0, maxWidth, 0), Qt::TextWordWrap,
                      Question.Text + QStringLiteral("\n."))
        .size();
  };
  const TPromptLayout L = PromptLayout(in);

  form.Label->setText(Question.Text);
  form.Label->setGeometry(L.Label);
  form.ScaleForPPI(in.PixelsPerInch);
  form.resize(L.ClientWidth, L.ClientHeight);
  for (qsizetype i = 0; i < form.BTNs.size(); ++i)
    form.BTNs[i]->setGeometry(L.ButtonLefts[i], L.ButtonTop, L.ButtonWidths[i], L.ButtonHeight);

  // With a main form, centre over the active window if there is one; without, centre on the
  // monitor.
  if (main) {
    if (QWidget* active = QApplication::activeWindow()) Center(&form, active);
  } else {
    Center(&form, monitor);
  }
  if (form.DefBtn) {
    form.DefBtn->setFocus();
    Snap(form.DefBtn);
  }
  // Closing the form another way leaves a result other than mrOk (closeEvent sets mrCancel), which
  // gives 0.
  return ShowModal(&form) == mrOk ? form.Response : 0;
}

} // namespace Brightloom
