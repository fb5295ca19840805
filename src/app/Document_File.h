#pragma once
// What the document's files share (Document_File.cpp defines them): reading an image file as the
// loads do, the placeholder, and the load and save in progress.
#include "app/Document.h"
#include <QFile>
#include <QImage>
#include <QString>
#include <QThread>
#include <memory>

namespace Brightloom {

namespace DocumentFile {

// What a side shows before a file is loaded: a small blank image that views draw as empty.
QImage Placeholder();
QString NameOf(const QString& fileName);
// Opens the file, or raises EInOutError with the reason a user can act on: a name that is
// not there, a folder, no right to read, nothing in it.
void CheckImageFile(const QString& fileName);
// The decoded image, at the depth and with the alpha the file holds, and its file type; a clear
// error naming the file otherwise.
QImage ReadImage(const QString& fileName, int& fileType);
// Reads a file that must be Size big, the size checked from the header first, so that a file of
// another size is not decoded. Result gets its size and tlWrongSize when it is another; the
// image is null then.
QImage ReadOfSize(const QString& fileName, const TSize& size, TTargetLoad& result, int& fileType);

} // namespace DocumentFile

struct TDocument::TLoad
{
  TSide Side = sdSource;
  QString FileName;
  TTargetLoad Found;
  bool Decode = true; // false: the header already told the outcome
  bool Done = false;
  TIEBitmap Preview;
  std::unique_ptr<QThread> Worker;
  // Written by the worker.
  QImage Image;
  int FileType = 0;
  QString Error;
};

struct TDocument::TSave
{
  QString FileName;
  int FileType = 0;
  uint64_t State = 0; // the target's state the file holds
  uint64_t Pair = 0;
  bool Done = false;
  std::unique_ptr<QThread> Worker;
  // Written by the worker.
  QString Error;
};

} // namespace Brightloom
