// The edit history: undo, redo, the modified state and the keys.
#include "app/widgets/Main.h"
#include "support/widgets/Prompts.h"
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace Brightloom {

void TMainForm::SetCanUndo(bool value)
{
  UndoItem->setEnabled(value);
  ShowEditMenu();
  UndoBtn->setEnabled(value);
}

void TMainForm::SetCanRedo(bool value)
{
  RedoItem->setEnabled(value);
  ShowEditMenu();
  RedoBtn->setEnabled(value);
}

bool TMainForm::GetModified() const
{
  return FDoc->Modified();
}

void TMainForm::SetModified(bool value)
{
  TargetSaveBtn->setEnabled(value);
  SaveOutputFileItem->setEnabled(value);
  ShowStatus();
}

void TMainForm::SaveUndo()
{
  FDoc->BeginStroke();
}

void TMainForm::UnDo()
{
  Handled([this] { FDoc->Undo(); });
}

void TMainForm::ReDo()
{
  Handled([this] { FDoc->Redo(); });
}

void TMainForm::HandleKey(int& key, TShiftState& shift)
{
  // [ and ] step the brush size, with Shift the feather (Shift+[ arrives as { on most
  // layouts), by the controls' own steps and within their ranges.
  const bool smaller = key == Qt::Key_BracketLeft || key == Qt::Key_BraceLeft;
  const bool larger = key == Qt::Key_BracketRight || key == Qt::Key_BraceRight;
  if ((smaller || larger) && (shift == TShiftState() || shift == TShiftState(ssShift))) {
    TJvSpinEdit* edit = shift == TShiftState(ssShift) ? BrushFeather : BrushSize;
    edit->stepBy(larger ? 1 : -1);
    // Stepping selects the text as for the box's own arrows; here the box was not touched.
    if (auto* line = edit->findChild<QLineEdit*>()) line->deselect();
    key = 0;
    return;
  }
  if (shift == TShiftState(ssCtrl | ssShift) && key == Qt::Key_Z) {
    ReDo();
    key = 0;
    return;
  }
  if (shift == TShiftState(ssCtrl)) {
    if (key == Qt::Key_Y) {
      ReDo();
      key = 0;
    } else if (key == Qt::Key_Z) {
      UnDo();
      key = 0;
    }
  }
  if (key != 0) TForm::HandleKey(key, shift);
}

bool TMainForm::SavedIfEdited()
{
  // Nothing lets the pair go while a save of it is still being written (a drop or the update
  // arriving meanwhile); the save's own road goes on once it is done.
  if (FDoc->Saving()) return false;
  return FDoc->SavedIfEdited(
      [] {
        return ConfirmDefYes(tr("Save modified file?"), true, TMsgDlgBtn::mbCancel)
                   ? TSaveAnswer::Yes
                   : TSaveAnswer::No;
      },
      [this] { return Save(); });
}

} // namespace Brightloom
