#include "Timer.h"

namespace Brightloom {

TTimer::TTimer(QObject* parent) : QTimer(parent)
{
  setInterval(1000);
  Update();
}

void TTimer::SetEnabled(bool on)
{
  if (on == FEnabled) return;
  FEnabled = on;
  Update();
}

void TTimer::SetInterval(int ms)
{
  setInterval(ms);
  Update();
}

// Like the toolkit's timer, an interval of 0 keeps it silent even when enabled.
void TTimer::Update()
{
  if (FEnabled && interval() > 0)
    start();
  else
    stop();
}

} // namespace Brightloom
