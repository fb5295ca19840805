/*
 * Closes the owned descriptor, if any, when the handle's owner ends.
 */
#include "FileHandle.h"

#include <unistd.h>

namespace Brightloom {

TFileHandle::~TFileHandle()
{
  if (Fd >= 0) ::close(Fd);
}

} // namespace Brightloom
