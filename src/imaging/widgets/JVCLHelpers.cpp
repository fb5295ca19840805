/*
 * The edit keeps its own value and range in FValue, FMin and FMax. Show copies them into the
 * underlying box with FShowing set, so the box's change signal is ignored while the program
 * updates it, and only user edits reach the handler. The helpers detach OnChange with a scoped
 * guard while they set the range or the value; SetValue may then fire it once.
 */
#include "imaging/widgets/JVCLHelpers.h"
#include "support/Helpers.h"
#include "support/Types.h"
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Brightloom {

TJvSpinEdit::TJvSpinEdit(QWidget* parent) : QDoubleSpinBox(parent)
{
  Show();
  connect(this, &QDoubleSpinBox::valueChanged, this, [this](double shown) {
    if (FShowing) return;
    // Typed or stepped by the user. The box rounds its range to the shown decimals (a maximum
    // of 7.5 lets it reach 8), so the real range is applied here.
    FValue = FMin < FMax ? std::clamp(shown, FMin, FMax) : shown;
    if (OnChange) OnChange(this);
  });
}

void TJvSpinEdit::Show()
{
  FShowing = true;
  // An integer type shows no decimals; FDecimals is kept for when the float type is chosen again.
  setDecimals(FValueType == vtInteger ? 0 : FDecimals);
  // With FMax below FMin the box gets the single value FMin as its range.
  setRange(FMin, std::max(FMin, FMax));
  setValue(FValue);
  FShowing = false;
}

void TJvSpinEdit::SetValue(double v)
{
  // With equal or inverted bounds nothing is clamped.
  if (FMin < FMax) v = std::clamp(v, FMin, FMax);
  const bool changed = v != FValue;
  FValue = v;
  Show();
  // The event fires only on a real change, after the box shows the new value.
  if (changed && OnChange) OnChange(this);
}

void TJvSpinEdit::SetMinValue(double v)
{
  // FValue is not clamped here, so it can lie outside a narrowed range until the next SetValue,
  // even though the box shows a clamped number.
  FMin = v;
  Show();
}

void TJvSpinEdit::SetMaxValue(double v)
{
  FMax = v;
  Show();
}

void TJvSpinEdit::SetValueType(TJvValueType t)
{
  FValueType = t;
  Show();
}

void TJvSpinEdit::SetDecimals(int d)
{
  FDecimals = d;
  Show();
}

double RoundOff(double v, int decimals)
{
  // For example, RoundOff(0.125, 2) rounds 12.5 to 12, giving 0.12.
  const double f = std::pow(10.0, decimals);
  return RoundEvenF(v * f) / f;
}

namespace {
// Detaches the change event for its lifetime and puts it back on every exit.
class TDetachedChange
{
public:
  explicit TDetachedChange(TJvSpinEdit& e) : FEdit(e), FSaved(std::exchange(e.OnChange, nullptr)) {}
  ~TDetachedChange() { FEdit.OnChange = std::move(FSaved); }

private:
  TJvSpinEdit& FEdit;
  TJvSpinEdit::TNotifyEvent FSaved;
};
} // namespace

void TJvSpinEditHelper::SetRange(TJvSpinEdit& edit, double min, double max, double value)
{
  // The negated test also rejects NaN bounds.
  if (!(max >= min))
    throw EAssertionFailed(
        QStringLiteral("Assertion failed (Brightloom.JVCL.Helpers, line %1)").arg(__LINE__));
  value = double(Range(static_cast<long double>(value), static_cast<long double>(min),
                       static_cast<long double>(max)));
  // With the event detached, none of the three setters below fires it.
  TDetachedChange detached(edit);
  edit.SetMinValue(min);
  edit.SetMaxValue(max);
  edit.SetValue(value);
}

void TJvSpinEditHelper::SetValue(TJvSpinEdit& edit, double v, bool fireEvent)
{
  {
    TDetachedChange detached(edit);
    // The value is rounded first so that the stored value and the shown one agree.
    if (edit.ValueType() == vtInteger)
      v = RoundEvenF(v);
    else
      v = RoundOff(v, edit.Decimals());
    edit.SetValue(v);
  }
  // The event is fired once, even when the value did not change.
  if (fireEvent && edit.OnChange) edit.OnChange(&edit);
}

} // namespace Brightloom
