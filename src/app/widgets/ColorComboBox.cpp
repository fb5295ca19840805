/*
 * Builds a colour combo box whose items carry their 0x00BBGGRR value under ColorRole. The final
 * "Custom..." item is flagged under DialogRole. A "Custom" item is inserted on demand for colours
 * outside the standard list. Select is the single place that moves the current index and FColor,
 * with signals blocked. Activated turns the user's pick into a Select and emits Change only when
 * the value really differs.
 */
#include "app/widgets/ColorComboBox.h"
#include "support/widgets/Dialogs.h"
#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>

namespace Brightloom {

namespace {

QString CustomDialogText()
{
  return QCoreApplication::translate("TColorComboBox", "Custom...");
}

QString CustomColorText()
{
  return QCoreApplication::translate("TColorComboBox", "Custom");
}
// Item data roles, kept above Qt::UserRole so they do not collide with Qt's own roles.
constexpr int ColorRole = Qt::UserRole + 1;
constexpr int DialogRole = Qt::UserRole + 2;

struct TNamedColor
{
  const char* Name;
  // Red is in the low byte, so 0x0000FF is red and 0xFF0000 is blue.
  uint32_t Value; // 0x00BBGGRR
};
constexpr TNamedColor StandardColors[] = {
    {QT_TRANSLATE_NOOP("TColorComboBox", "Black"), 0x000000},
    {QT_TRANSLATE_NOOP("TColorComboBox", "Maroon"), 0x000080},
    {QT_TRANSLATE_NOOP("TColorComboBox", "Green"), 0x008000},
    {QT_TRANSLATE_NOOP("TColorComboBox", "Olive"), 0x008080},
    {QT_TRANSLATE_NOOP("TColorComboBox", "Navy"), 0x800000},
    {QT_TRANSLATE_NOOP("TColorComboBox", "Purple"), 0x800080},
    {QT_TRANSLATE_NOOP("TColorComboBox", "Teal"), 0x808000},
    {QT_TRANSLATE_NOOP("TColorComboBox", "Gray"), 0x808080},
    {QT_TRANSLATE_NOOP("TColorComboBox", "Silver"), 0xC0C0C0},
    {QT_TRANSLATE_NOOP("TColorComboBox", "Red"), 0x0000FF},
    {QT_TRANSLATE_NOOP("TColorComboBox", "Lime"), 0x00FF00},
    {QT_TRANSLATE_NOOP("TColorComboBox", "Yellow"), 0x00FFFF},
    {QT_TRANSLATE_NOOP("TColorComboBox", "Blue"), 0xFF0000},
    {QT_TRANSLATE_NOOP("TColorComboBox", "Fuchsia"), 0xFF00FF},
    {QT_TRANSLATE_NOOP("TColorComboBox", "Aqua"), 0xFFFF00},
    {QT_TRANSLATE_NOOP("TColorComboBox", "White"), 0xFFFFFF},
};

QIcon Swatch(const QColor& colour)
{
  QPixmap pm(16, 12);
  pm.fill(colour);
  QPainter p(&pm);
  p.setPen(Qt::black);
  // The outline is drawn one pixel inside the edges so that it stays within the 16x12 pixmap.
  p.drawRect(0, 0, pm.width() - 1, pm.height() - 1);
  return QIcon(pm);
}

bool DialogPick(QWidget* parent, TColorComboBox::TColorValue& colour)
{
  return AskColor(parent, colour);
}

} // namespace

TColorComboBox::TColorComboBox(QWidget* parent) : QComboBox(parent), FPickColor(DialogPick)
{
  for (const auto& c : StandardColors) {
    const auto v = static_cast<TColorValue>(c.Value);
    addItem(Swatch(ToQColor(v)), QCoreApplication::translate("TColorComboBox", c.Name));
    setItemData(count() - 1, v, ColorRole);
  }
  addItem(CustomDialogText());
  setItemData(count() - 1, true, DialogRole);
  // FColor starts at 0, which matches the first standard entry.
  Select(FColor);
  connect(this, &QComboBox::activated, this, &TColorComboBox::Activated);
}

QColor TColorComboBox::ToQColor(TColorValue colour)
{
  const auto v = static_cast<uint32_t>(colour);
  // Unpacks the low byte as red, the next as green and the third as blue. For example, 0x008080
  // gives (128, 128, 0).
  return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

TColorComboBox::TColorValue TColorComboBox::FromQColor(const QColor& colour)
{
  return static_cast<TColorValue>(static_cast<uint32_t>(colour.red()) |
                                  static_cast<uint32_t>(colour.green()) << 8 |
                                  static_cast<uint32_t>(colour.blue()) << 16);
}

QColor TColorComboBox::Color() const
{
  return ToQColor(FColor);
}

int TColorComboBox::CustomIndex() const
{
  for (int i = 0; i < count(); ++i)
    if (itemText(i) == CustomColorText() && !itemData(i, DialogRole).toBool()) return i;
  return -1;
}

void TColorComboBox::Select(TColorValue colour)
{
  const QSignalBlocker block(this);
  FColor = colour;
  for (int i = 0; i < count(); ++i) {
    // Skipping the custom entry means a colour that becomes standard again selects its named item
    // instead.
    if (itemData(i, DialogRole).toBool() || itemText(i) == CustomColorText()) continue;
    if (itemData(i, ColorRole).toInt() == colour) {
      setCurrentIndex(i);
      return;
    }
  }
  int at = CustomIndex();
  if (at < 0) {
    // The custom entry is inserted before the last item, which the constructor made the dialog
    // entry.
    at = count() - 1; // just above "Custom..."
    insertItem(at, CustomColorText());
  }
  setItemIcon(at, Swatch(ToQColor(colour)));
  setItemData(at, colour, ColorRole);
  setCurrentIndex(at);
}

void TColorComboBox::SetColorValue(TColorValue colour)
{
  Select(colour);
}

void TColorComboBox::Activated(int index)
{
  const TColorValue before = FColor;
  if (itemData(index, DialogRole).toBool()) {
    TColorValue picked = FColor;
    if (!FPickColor || !FPickColor(this, picked)) {
      // Activating the dialog entry already moved the current index onto it, so even a cancel
      // re-selects the colour in use.
      Select(before); // cancelled: back to the colour in use
      return;
    }
    Select(picked);
  } else {
    Select(itemData(index, ColorRole).toInt());
  }
  // Re-picking the current colour, or cancelling, emits nothing.
  if (FColor != before) emit Change();
}

} // namespace Brightloom
