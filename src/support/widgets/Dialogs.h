#pragma once
// The one way the program asks the user anything: message boxes, the custom prompt, open and
// save file dialogs and the colour dialog are questions put to the current dialog backend.
// The program uses the Qt backend; tests install a TScriptedDialogs that answers from a script
// and records every question.
#include "support/VCLFuncs.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

class QWidget;

namespace Brightloom {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Modal results and message-box replies.
inline constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                     mrYes = 6, mrNo = 7, mrClose = 8, mrHelp = 9, mrAll = 12, mrNoToAll = 13,
                     mrYesToAll = 14;

enum class TDialogKind { Message, Prompt, OpenFile, OpenFiles, SaveFile, Color };

struct TDialogButton
{
  QString Caption; // as shown, with its "&" accelerator
  int Reply;       // message boxes: the reply; prompts: the 1-based button number
};

struct TDialogQuestion
{
  TDialogKind Kind = TDialogKind::Message;
  QWidget* Parent = nullptr;
  QString Title;
  QString Text;                                // the message or prompt text
  TMsgDlgType DlgType = TMsgDlgType::mtCustom; // message boxes
  QList<TDialogButton> Buttons;                // message boxes and prompts, in the order shown
  int DefaultButton = -1;                      // index into Buttons, -1 for none
  QString Directory;                           // file dialogs: initial folder
  QString FileName;                            // file dialogs: proposed file
  QString Filter;                              // "PNG (*.png);;JPEG (*.jpg *.jpeg)"
  QString DefaultExt;                          // save dialog: added to a name without extension
  QString SelectedFilter;                      // file dialogs: the filter to preselect
  TColor Color = 0;                            // colour dialog: initial colour

  // The button caption without its accelerator, "&Yes" -> "Yes".
  static QString PlainCaption(const QString& caption);
  // Index of the button with that caption (accelerators and case ignored), or -1.
  int ButtonIndex(const QString& caption) const;
};

struct TDialogAnswer
{
  // Message: the reply of the button pressed (mrCancel when the box was closed otherwise).
  // Prompt: the 1-based number of the button pressed, 0 when closed otherwise.
  int Reply = 0;
  QString FileName;       // file dialogs: the chosen file, empty when cancelled
  QStringList FileNames;  // OpenFiles: the chosen files, empty when cancelled
  QString SelectedFilter; // file dialogs
  bool Accepted = false;  // file and colour dialogs
  TColor Color = 0;       // colour dialog
};

class TDialogBackend
{
public:
  virtual ~TDialogBackend() = default;
  virtual TDialogAnswer Ask(const TDialogQuestion& Question) = 0;
};

// Real dialogs on screen.
class TQtDialogBackend : public TDialogBackend
{
public:
  TDialogAnswer Ask(const TDialogQuestion& Question) override;
};

// The backend in force (the Qt one unless replaced).
TDialogBackend& DialogBackend();
// Installs a backend (nullptr: the Qt one) and returns the previous one.
TDialogBackend* SetDialogBackend(TDialogBackend* Backend);

// Answers questions from a script, in order, and records them. Installed for its lifetime.
// A question with no scripted answer left is recorded in Unanswered and answered as if the
// dialog had been closed.
class TScriptedDialogs : public TDialogBackend
{
public:
  using TResponder = std::function<TDialogAnswer(const TDialogQuestion&)>;
  TScriptedDialogs();
  ~TScriptedDialogs() override;

  TDialogAnswer Ask(const TDialogQuestion& Question) override;

  // Script steps, used in order.
  TScriptedDialogs& Then(TResponder Responder);
  // Presses the button with that caption ("Yes", "&Yes", "PNG"); a caption the question does
  // not offer is recorded as unanswered.
  TScriptedDialogs& Press(const QString& Caption);
  TScriptedDialogs& PressDefault();
  // Closes the box or prompt without a button, or cancels a file or colour dialog.
  TScriptedDialogs& Close();
  TScriptedDialogs& ChooseFile(const QString& FileName, const QString& Filter = QString());
  TScriptedDialogs& ChooseFiles(const QStringList& FileNames);
  TScriptedDialogs& ChooseColor(TColor Color);

  QList<TDialogQuestion> Asked;
  QList<TDialogQuestion> Unanswered;
  qsizetype Pending() const { return static_cast<qsizetype>(FScript.size()); }

private:
  std::deque<TResponder> FScript;
  TDialogBackend* FPrevious;
};

// ---- File and colour dialogs ----

// The file chosen to open, or empty when cancelled. `SelectedFilter` (if given) is the
// filter to preselect and receives the one used.
QString AskOpenFileName(QWidget* Parent, const QString& Title, const QString& Directory,
                        const QString& Filter, QString* SelectedFilter = nullptr);
// The files chosen to open (one or several), or none when cancelled.
QStringList AskOpenFileNames(QWidget* Parent, const QString& Title, const QString& Directory,
                             const QString& Filter);
// The file chosen to save to, or empty when cancelled.
QString AskSaveFileName(QWidget* Parent, const QString& Title, const QString& FileName,
                        const QString& Filter, const QString& DefaultExt = QString(),
                        QString* SelectedFilter = nullptr);
// Lets the user pick a colour; false (and Color unchanged) when cancelled.
bool AskColor(QWidget* Parent, TColor& Color);

} // namespace Brightloom
