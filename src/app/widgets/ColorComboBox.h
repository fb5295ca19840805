#pragma once
// The brush colour picker: the standard colours with a swatch each, a "Custom" entry for a colour
// of the user's own, and a "Custom..." entry that asks for one with the colour dialog.
#include <QComboBox>
#include <cstdint>
#include <functional>

namespace Brightloom {

class TColorComboBox : public QComboBox
{
  Q_OBJECT
public:
  // 0x00BBGGRR, as the settings store keeps colours.
  using TColorValue = int32_t;
  // Asks the user for a colour starting from the current one; false when cancelled.
  using TPickColor = std::function<bool(QWidget* parent, TColorValue& colour)>;

  explicit TColorComboBox(QWidget* parent = nullptr);

  TColorValue ColorValue() const { return FColor; }
  // Selects the colour's entry, or shows it as "Custom" when it has none. Emits no Change.
  void SetColorValue(TColorValue colour);
  QColor Color() const;

  void SetPickColor(TPickColor pick) { FPickColor = std::move(pick); }

  static QColor ToQColor(TColorValue colour);
  static TColorValue FromQColor(const QColor& colour);

signals:
  // The user chose another colour.
  void Change();

private:
  void Activated(int index);
  void Select(TColorValue colour);
  int CustomIndex() const;

  TColorValue FColor = 0;
  TPickColor FPickColor;
  bool FSelecting = false;
};

} // namespace Brightloom
