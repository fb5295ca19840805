#pragma once
// A spin edit that holds a floating value (shown as an integer or with decimals) and has one
// change event; and the helpers that set its range and value without firing that event.
#include "support/Types.h"
#include <QDoubleSpinBox>
#include <functional>

namespace Brightloom {

// The runtime's assertion error: a programming error, not a user error.
class EAssertionFailed : public Exception
{
public:
  using Exception::Exception;
};

enum TJvValueType { vtInteger, vtFloat };

class TJvSpinEdit : public QDoubleSpinBox
{
  Q_OBJECT

public:
  using TNotifyEvent = std::function<void(QObject* sender)>;
  // Fired when the value changes, by the user or by the program.
  TNotifyEvent OnChange;

  explicit TJvSpinEdit(QWidget* parent = nullptr);

  double Value() const { return FValue; }
  void SetValue(double v);
  double MinValue() const { return FMin; }
  void SetMinValue(double v);
  double MaxValue() const { return FMax; }
  void SetMaxValue(double v);
  TJvValueType ValueType() const { return FValueType; }
  void SetValueType(TJvValueType t);
  int Decimals() const { return FDecimals; }
  void SetDecimals(int d);

private:
  void Show();
  double FValue = 0, FMin = 0, FMax = 100;
  TJvValueType FValueType = vtInteger;
  int FDecimals = 2;
  bool FShowing = false;
};

// round(V * 10^Decimals) / 10^Decimals, ties to even.
double RoundOff(double v, int decimals);

namespace TJvSpinEditHelper {
// Range and value (clamped) without the change event. Max < Min is a programming error.
void SetRange(TJvSpinEdit& edit, double min, double max, double value);
// The value without the change event (rounded to the edit's value type), then the event once
// when FireEvent is true.
void SetValue(TJvSpinEdit& edit, double v, bool fireEvent);
} // namespace TJvSpinEditHelper

} // namespace Brightloom
