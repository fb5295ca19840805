#pragma once
// Questions and messages to the user: message boxes with standard buttons, Yes/No
// confirmations that can cancel the action in progress, and a small dialog with free-text
// buttons. All of them are put to the dialog backend.
#include "support/widgets/Dialogs.h"
#include "support/widgets/VCLHelpers.h"
#include <QList>
#include <QStringList>
#include <initializer_list>

class QPushButton;
class QLabel;

namespace Brightloom {

enum class TMsgDlgBtn {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
  mbClose
};

// A set of standard buttons; they are shown in the order of TMsgDlgBtn.
class TMsgDlgButtons
{
public:
  TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> Buttons);
  bool Contains(TMsgDlgBtn B) const { return FBits & Bit(B); }
  QList<TMsgDlgBtn> List() const;

private:
  static uint32_t Bit(TMsgDlgBtn B) { return 1u << static_cast<int>(B); }
  uint32_t FBits = 0;
};

// The reply a button gives (mrYes for mbYes, ...); 0 for a button outside the table.
int DefaultReply(TMsgDlgBtn Button);
// The button's caption; Abort's is AbortCaption.
QString ButtonCaption(TMsgDlgBtn Button);
// "&Abort", or "A&bort" after a box with a default button that also had "Yes to &All".
extern QString AbortCaption;
// The title of a box of that type ("Warning", "Error", "Information", "Confirm").
QString DialogTitle(TMsgDlgType DlgType);

// A box at the default position, with the default pointer while it is up.
int MsgDlg(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx = 0);
// A box with a default button; sets AbortCaption for this and later boxes.
int MsgDlg(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, TMsgDlgBtn DefButton,
           int HelpCtx);

void ErrorMsg(const QString& Msg, TMsgDlgBtn Button = TMsgDlgBtn::mbAbort);
void Information(const QString& Msg);
// Shows the error, then cancels the action in progress with the silent abort.
[[noreturn]] void Abort(const QString& Msg);
// Yes/No (and the abort button when allowed); answering with the abort button raises the
// silent abort. True for Yes.
bool Confirm(const QString& Question, TMsgDlgBtn Default, bool AllowAbort = false,
             TMsgDlgBtn AbortButton = TMsgDlgBtn::mbAbort);
bool ConfirmDefYes(const QString& Question, bool AllowAbort = false,
                   TMsgDlgBtn AbortButton = TMsgDlgBtn::mbAbort);
bool ConfirmDefNo(const QString& Question, bool AllowAbort = false,
                  TMsgDlgBtn AbortButton = TMsgDlgBtn::mbAbort);

// A dialog with one button per caption; the number (1-based) of the button pressed, 0 when
// the dialog was closed otherwise. DefaultButton is a button number (0: none).
int Prompt(const QString& Caption, const QString& PromptText, const QStringList& Buttons,
           int DefaultButton);

// Whether the pointer jumps onto default buttons (no such desktop setting here: off).
extern bool MouseSnap;
// Moves the pointer onto the centre of the control when MouseSnap is on.
void Snap(QWidget* Control);

// ---- The prompt dialog ----

// The prompt's layout, in pixels: computed at 96 pixels per inch, then scaled.
struct TPromptLayoutInput
{
  int WorkAreaWidth = 0;   // of the reference monitor
  int PixelsPerInch = 96;  // of the reference
  QList<int> ButtonWidths; // at 96 pixels per inch
  int ButtonHeight = 0;    // at 96 pixels per inch
  // The size the text needs when wrapped at the given width (with an extra line below).
  std::function<QSize(int MaxWidth)> MeasureText;
};

struct TPromptLayout
{
  int MaxTextWidth = 0;
  int Width = 0, Height = 0;             // client size at 96 pixels per inch
  QRect Label;                           // at 96 pixels per inch
  int ClientWidth = 0, ClientHeight = 0; // scaled
  int ButtonTop = 0;                     // scaled
  QList<int> ButtonLefts;                // scaled, first button first
  QList<int> ButtonWidths;               // scaled
  int ButtonHeight = 0;                  // scaled
};

TPromptLayout PromptLayout(const TPromptLayoutInput& In);

class TPromptForm : public TForm
{
  Q_OBJECT

public:
  explicit TPromptForm(QWidget* Parent = nullptr);
  QPushButton* AddBtn(const QString& Caption, bool Default);

  QPushButton* DefBtn = nullptr;
  QList<QPushButton*> BTNs;
  int Response = 0;
  QLabel* Label = nullptr;

protected:
  void showEvent(QShowEvent* Event) override;

private:
  void ButtonClick(QPushButton* Button);
  bool FActivated = false;
};

// Builds, shows and destroys the prompt dialog for a prompt question (the Qt backend's part).
int RunPromptForm(const TDialogQuestion& Question);

} // namespace Brightloom
