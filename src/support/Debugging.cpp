#include "Debugging.h"
#include "Types.h"

namespace Brightloom {

TDefineDebugLevelProc DefineDebugLevel = [] { return 0; };

namespace Debugging {
void OutputDebugString(const QString& text)
{
  if (DefineDebugLevel) (void)DefineDebugLevel();
  StdOutputDebugStr(text);
}
} // namespace Debugging

} // namespace Brightloom
