#include "UpdateDialogs.h"

#include "support/widgets/Prompts.h"
#include "update/AutoUpdate.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProgressDialog>
#include <memory>

namespace Brightloom {

void InstallUpdateDialogs(QWidget* parent)
{
  TUpdateHooks& hooks = UpdateHooks();
  hooks.ConfirmDefYes = [](const QString& q) { return ConfirmDefYes(q); };
  hooks.ConfirmDefNo = [](const QString& q) { return ConfirmDefNo(q); };
  hooks.ErrorMsg = [](const QString& m) { ErrorMsg(m); };
  QPointer<QWidget> owner(parent);
  auto dialog = std::make_shared<QPointer<QProgressDialog>>();
  hooks.Progress = [owner, dialog](int64_t done, int64_t total) {
    // A closed dialog is forgotten at once: it is deleted later, and the next download gets a
    // new one.
    auto closeDialog = [dialog] {
      if (QProgressDialog* d = *dialog) {
        *dialog = nullptr;
        d->close();
      }
    };
    if (total > 0 && done >= total) {
      closeDialog();
      return true;
    }
    if (!*dialog) {
      auto* d = new QProgressDialog(
          QCoreApplication::translate("UpdateDialogs", "Downloading the update..."),
          QCoreApplication::translate("UpdateDialogs", "Cancel"), 0, 0, owner);
      d->setWindowModality(Qt::ApplicationModal);
      d->setMinimumDuration(0);
      d->setAttribute(Qt::WA_DeleteOnClose);
      *dialog = d;
    }
    (*dialog)->setMaximum(total > 0 ? 1000 : 0);
    if (total > 0) (*dialog)->setValue(int(done * 1000 / total));
    // The download blocks the event loop; let the dialog paint and hear its Cancel button. The
    // dialog may be gone afterwards (closed by its window's button): that cancels too.
    QCoreApplication::processEvents();
    if (*dialog && !(*dialog)->wasCanceled()) return true;
    closeDialog();
    return false;
  };
}

} // namespace Brightloom
