#pragma once
// The update's questions, its error box and the modal download progress with Cancel, for the
// program's windows.
class QWidget;

namespace Brightloom {

// Routes the update's prompts to the prompt functions and shows the download in a modal
// progress dialog over parent, whose Cancel stops the download.
void InstallUpdateDialogs(QWidget* parent);

} // namespace Brightloom
