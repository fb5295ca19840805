#pragma once
// The toolkit's timer: ticks every Interval milliseconds while Enabled. Enabled and Interval
// are properties, so they can be saved and restored by name.
#include <QTimer>

namespace Brightloom {

class TTimer : public QTimer
{
  Q_OBJECT
  Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
  Q_PROPERTY(int Interval READ Interval WRITE SetInterval)

public:
  explicit TTimer(QObject* parent = nullptr);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool on);
  int Interval() const { return interval(); }
  void SetInterval(int ms);

private:
  void Update();
  bool FEnabled = true;
};

} // namespace Brightloom
