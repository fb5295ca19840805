/*
 * Puts every user question through a replaceable backend. The Ask* helpers fill a TDialogQuestion,
 * hand it to DialogBackend(), and read the fields that kind sets in the TDialogAnswer.
 * TQtDialogBackend shows the matching Qt dialog. TScriptedDialogs installs itself for its lifetime
 * and answers from a queue of responders, one per question. A responder declines by throwing the
 * local TUnanswered, which Ask turns into a closed-dialog answer and records.
 */
#include "Dialogs.h"
#include "support/widgets/Prompts.h"
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace Brightloom {

namespace {
TQtDialogBackend QtBackend;
// A null value means the Qt backend is in force; only SetDialogBackend changes it.
TDialogBackend* Current = nullptr;

QMessageBox::Icon IconOf(TMsgDlgType t)
{
  switch (t) {
  case TMsgDlgType::mtWarning:
    return QMessageBox::Warning;
  case TMsgDlgType::mtError:
    return QMessageBox::Critical;
  case TMsgDlgType::mtInformation:
    return QMessageBox::Information;
  case TMsgDlgType::mtConfirmation:
    return QMessageBox::Question;
  default:
    return QMessageBox::NoIcon;
  }
}

QMessageBox::ButtonRole RoleOf(int reply)
{
  switch (reply) {
  case mrYes:
  case mrYesToAll:
    return QMessageBox::YesRole;
  case mrNo:
  case mrNoToAll:
    return QMessageBox::NoRole;
  case mrOk:
  case mrAll:
    return QMessageBox::AcceptRole;
  case mrCancel:
  case mrAbort:
  case mrClose:
    return QMessageBox::RejectRole;
  case mrHelp:
    return QMessageBox::HelpRole;
  // Replies with no role of their own, such as mrRetry or mrIgnore, become plain action buttons.
  default:
    return QMessageBox::ActionRole;
  }
}

TDialogAnswer ShowMessage(const TDialogQuestion& q)
{
  QMessageBox box(IconOf(q.DlgType), q.Title, q.Text, QMessageBox::NoButton, q.Parent);
  QList<QAbstractButton*> buttons;
  // buttons keeps the Qt buttons in the order of q.Buttons, so an index into one is an index into
  // the other.
  for (const TDialogButton& b : q.Buttons) buttons << box.addButton(b.Caption, RoleOf(b.Reply));
  // An out-of-range DefaultButton, including -1 for none, leaves the choice of default to Qt.
  if (q.DefaultButton >= 0 && q.DefaultButton < buttons.size())
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons[q.DefaultButton]));
  box.exec();
  TDialogAnswer a;
  a.Reply = mrCancel;
  // When the clicked button is none of the listed ones, i is -1 and the reply stays mrCancel.
  const int i = static_cast<int>(buttons.indexOf(box.clickedButton()));
  if (i >= 0) a.Reply = q.Buttons[i].Reply;
  return a;
}
} // namespace

QString TDialogQuestion::PlainCaption(const QString& caption)
{
  QString s;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    // An "&" is skipped and the next character is kept, so "&Yes" gives "Yes" and "&&" gives one
    // "&". A final "&" has no character after it and is kept.
    if (caption[i] == u'&' && i + 1 < caption.size()) ++i;
    s += caption[i];
  }
  return s;
}

int TDialogQuestion::ButtonIndex(const QString& caption) const
{
  const QString want = PlainCaption(caption);
  for (int i = 0; i < Buttons.size(); ++i)
    if (PlainCaption(Buttons[i].Caption).compare(want, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

TDialogAnswer TQtDialogBackend::Ask(const TDialogQuestion& q)
{
  TDialogAnswer a;
  switch (q.Kind) {
  case TDialogKind::Message:
    return ShowMessage(q);
  case TDialogKind::Prompt:
    // Prompt answers carry only Reply; Accepted stays false.
    a.Reply = RunPromptForm(q);
    return a;
  case TDialogKind::OpenFile:
  case TDialogKind::OpenFiles:
  case TDialogKind::SaveFile: {
    QFileDialog dlg(q.Parent, q.Title, q.Directory, q.Filter);
    const bool save = q.Kind == TDialogKind::SaveFile;
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save                               ? QFileDialog::AnyFile
                    : q.Kind == TDialogKind::OpenFiles ? QFileDialog::ExistingFiles
                                                       : QFileDialog::ExistingFile);
    if (!q.DefaultExt.isEmpty()) dlg.setDefaultSuffix(q.DefaultExt);
    if (!q.SelectedFilter.isEmpty()) dlg.selectNameFilter(q.SelectedFilter);
    if (!q.FileName.isEmpty()) dlg.selectFile(q.FileName);
    // A file dialog counts as accepted only with at least one selected file. FileName gets the
    // first file and FileNames gets all of them, whichever of the three file kinds was asked.
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) {
      a.Accepted = true;
      a.FileName = dlg.selectedFiles().constFirst();
      a.FileNames = dlg.selectedFiles();
      a.SelectedFilter = dlg.selectedNameFilter();
    }
    return a;
  }
  case TDialogKind::Color: {
    const QColor initial(TColourHelper::GetRed(q.Color), TColourHelper::GetGreen(q.Color),
                         TColourHelper::GetBlue(q.Color));
    const QColor c = QColorDialog::getColor(initial, q.Parent, q.Title);
    if (c.isValid()) {
      a.Accepted = true;
      // The colour is packed with red in the lowest byte and blue in the third, the layout
      // HashText also produces.
      a.Color = c.red() | c.green() << 8 | c.blue() << 16;
    }
    return a;
  }
  }
  return a;
}

TDialogBackend& DialogBackend()
{
  return Current ? *Current : QtBackend;
}

TDialogBackend* SetDialogBackend(TDialogBackend* Backend)
{
  TDialogBackend* previous = Current;
  // Returns the previous pointer, possibly null, so a caller can put it back unchanged.
  Current = Backend;
  return previous;
}

// The object installs itself during construction, and the destructor puts back the backend it
// replaced, so nested instances must end in reverse order of creation.
TScriptedDialogs::TScriptedDialogs() : FPrevious(SetDialogBackend(this))
{
}

TScriptedDialogs::~TScriptedDialogs()
{
  SetDialogBackend(FPrevious);
}

namespace {
// What a dialog closed without a choice gives.
TDialogAnswer Closed(const TDialogQuestion& q)
{
  TDialogAnswer a;
  // Messages close as mrCancel, matching ShowMessage. Every other kind gets Reply 0 and Accepted
  // false, which the Ask* helpers read as cancelled.
  a.Reply = q.Kind == TDialogKind::Message ? mrCancel : 0;
  return a;
}

struct TUnanswered
{
};
} // namespace

TDialogAnswer TScriptedDialogs::Ask(const TDialogQuestion& Question)
{
  // Every question is recorded before its step runs, whether or not it is answered.
  Asked << Question;
  if (FScript.empty()) {
    Unanswered << Question;
    return Closed(Question);
  }
  // A step is used up even when it declines, so a misplaced step does not carry over to the next
  // question.
  TResponder step = std::move(FScript.front());
  FScript.pop_front();
  try {
    return step(Question);
  } catch (const TUnanswered&) {
    Unanswered << Question;
    return Closed(Question);
  }
}

TScriptedDialogs& TScriptedDialogs::Then(TResponder Responder)
{
  FScript.push_back(std::move(Responder));
  return *this;
}

TScriptedDialogs& TScriptedDialogs::Press(const QString& Caption)
{
  return Then([Caption](const TDialogQuestion& q) {
    const int i = q.ButtonIndex(Caption);
    // A caption the question lacks makes the step decline.
    if (i < 0) throw TUnanswered();
    TDialogAnswer a;
    a.Reply = q.Buttons[i].Reply;
    return a;
  });
}

TScriptedDialogs& TScriptedDialogs::PressDefault()
{
  return Then([](const TDialogQuestion& q) {
    if (q.DefaultButton < 0 || q.DefaultButton >= q.Buttons.size()) throw TUnanswered();
    TDialogAnswer a;
    a.Reply = q.Buttons[q.DefaultButton].Reply;
    return a;
  });
}

TScriptedDialogs& TScriptedDialogs::Close()
{
  return Then(Closed);
}

TScriptedDialogs& TScriptedDialogs::ChooseFile(const QString& FileName, const QString& Filter)
{
  return Then([FileName, Filter](const TDialogQuestion& q) {
    // Only single-file dialogs accept this step, and FileNames stays empty; an OpenFiles question
    // makes it decline.
    if (q.Kind != TDialogKind::OpenFile && q.Kind != TDialogKind::SaveFile) throw TUnanswered();
    TDialogAnswer a;
    a.Accepted = true;
    a.FileName = FileName;
    a.SelectedFilter = Filter;
    return a;
  });
}

TScriptedDialogs& TScriptedDialogs::ChooseFiles(const QStringList& FileNames)
{
  return Then([FileNames](const TDialogQuestion& q) {
    // Sets only FileNames, the field AskOpenFileNames reads.
    if (q.Kind != TDialogKind::OpenFiles) throw TUnanswered();
    TDialogAnswer a;
    a.Accepted = true;
    a.FileNames = FileNames;
    return a;
  });
}

TScriptedDialogs& TScriptedDialogs::ChooseColor(TColor Color)
{
  return Then([Color](const TDialogQuestion& q) {
    if (q.Kind != TDialogKind::Color) throw TUnanswered();
    TDialogAnswer a;
    a.Accepted = true;
    a.Color = Color;
    return a;
  });
}

QString AskOpenFileName(QWidget* Parent, const QString& Title, const QString& Directory,
                        const QString& Filter, QString* SelectedFilter)
{
  TDialogQuestion q;
  q.Kind = TDialogKind::OpenFile;
  q.Parent = Parent;
  q.Title = Title;
  q.Directory = Directory;
  q.Filter = Filter;
  // SelectedFilter works both ways: it preselects a filter and is overwritten only when the dialog
  // is accepted.
  if (SelectedFilter) q.SelectedFilter = *SelectedFilter;
  const TDialogAnswer a = DialogBackend().Ask(q);
  if (a.Accepted && SelectedFilter) *SelectedFilter = a.SelectedFilter;
  return a.Accepted ? a.FileName : QString();
}

QStringList AskOpenFileNames(QWidget* Parent, const QString& Title, const QString& Directory,
                             const QString& Filter)
{
  TDialogQuestion q;
  q.Kind = TDialogKind::OpenFiles;
  q.Parent = Parent;
  q.Title = Title;
  q.Directory = Directory;
  q.Filter = Filter;
  const TDialogAnswer a = DialogBackend().Ask(q);
  return a.Accepted ? a.FileNames : QStringList();
}

QString AskSaveFileName(QWidget* Parent, const QString& Title, const QString& FileName,
                        const QString& Filter, const QString& DefaultExt, QString* SelectedFilter)
{
  TDialogQuestion q;
  q.Kind = TDialogKind::SaveFile;
  q.Parent = Parent;
  q.Title = Title;
  q.FileName = FileName;
  q.Filter = Filter;
  q.DefaultExt = DefaultExt;
  if (SelectedFilter) q.SelectedFilter = *SelectedFilter;
  const TDialogAnswer a = DialogBackend().Ask(q);
  if (a.Accepted && SelectedFilter) *SelectedFilter = a.SelectedFilter;
  return a.Accepted ? a.FileName : QString();
}

bool AskColor(QWidget* Parent, TColor& Color)
{
  TDialogQuestion q;
  q.Kind = TDialogKind::Color;
  q.Parent = Parent;
  q.Color = Color;
  const TDialogAnswer a = DialogBackend().Ask(q);
  // Color changes only when the dialog is accepted.
  if (a.Accepted) Color = a.Color;
  return a.Accepted;
}

} // namespace Brightloom
