#pragma once
// The errors of reading and writing images, shared by the reader of every file type.
#include <QString>
#include <stdexcept>

namespace Brightloom {

// Errors of the reader and writer. The platform layer sits below the program's own exception
// classes, so it has its own; callers above turn it into theirs.
class EImageIOError : public std::runtime_error
{
public:
  explicit EImageIOError(const QString& message)
      : std::runtime_error(message.toStdString()), FMessage(message)
  {
  }
  const QString& Message() const noexcept { return FMessage; }

private:
  QString FMessage;
};

// The data is damaged or incomplete: the picture it holds is not whole. Detail says how, for
// example "the picture data ends early (rows 1,417 to 3,172 are missing)".
class EImageDamaged : public EImageIOError
{
public:
  explicit EImageDamaged(const QString& detail)
      : EImageIOError(QStringLiteral("The image is damaged: ") + detail), FDetail(detail)
  {
  }
  const QString& Detail() const noexcept { return FDetail; }

private:
  QString FDetail;
};

} // namespace Brightloom
