/*
 * Places items left to right in rows and starts a new row when the next group does not fit, with
 * FSpacing between items and between rows. Arrange does the work both for real placement
 * (setGeometry) and for measuring only (heightForWidth). A KeepWithNext flag, set through
 * AddKeptWithNext, binds an item to the one after it so that both wrap together.
 */
#include "support/widgets/FlowLayout.h"
#include <QWidget>
#include <algorithm>

namespace Brightloom {

TFlowLayout::TFlowLayout(QWidget* parent, int spacing) : QLayout(parent), FSpacing(spacing)
{
}

TFlowLayout::~TFlowLayout()
{
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void TFlowLayout::AddKeptWithNext(QWidget* w)
{
  addWidget(w);
  // addWidget wraps the widget in an item and passes it to addItem, so the new entry is last.
  FItems.last().KeepWithNext = true;
}

void TFlowLayout::addItem(QLayoutItem* item)
{
  FItems.append({item, false});
}

int TFlowLayout::count() const
{
  return static_cast<int>(FItems.size());
}

QLayoutItem* TFlowLayout::itemAt(int index) const
{
  return index >= 0 && index < FItems.size() ? FItems[index].Item : nullptr;
}

QLayoutItem* TFlowLayout::takeAt(int index)
{
  if (index < 0 || index >= FItems.size()) return nullptr;
  return FItems.takeAt(index).Item;
}

Qt::Orientations TFlowLayout::expandingDirections() const
{
  // Neither direction, so the layout never asks for more space than its hint.
  return {};
}

bool TFlowLayout::hasHeightForWidth() const
{
  return true;
}

int TFlowLayout::heightForWidth(int width) const
{
  return Arrange(QRect(0, 0, width, 0), false);
}

QSize TFlowLayout::minimumSize() const
{
  // The widest group that must share a row.
  QSize size;
  // Width of the current run of kept-together items, spacing included; reset when the run ends.
  int group = 0;
  for (const TEntry& e : FItems) {
    group += e.Item->minimumSize().width();
    if (e.KeepWithNext) {
      group += FSpacing;
      continue;
    }
    size = size.expandedTo(QSize(group, e.Item->minimumSize().height()));
    group = 0;
  }
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TFlowLayout::sizeHint() const
{
  // Everything on one row.
  int w = 0, h = 0;
  for (const TEntry& e : FItems) {
    if (w > 0) w += FSpacing;
    w += e.Item->sizeHint().width();
    h = std::max(h, e.Item->sizeHint().height());
  }
  const QMargins m = contentsMargins();
  return QSize(w + m.left() + m.right(), h + m.top() + m.bottom());
}

void TFlowLayout::setGeometry(const QRect& rect)
{
  QLayout::setGeometry(rect);
  Arrange(rect, true);
}

int TFlowLayout::Arrange(const QRect& rect, bool apply) const
{
  const QRect area = rect.marginsRemoved(contentsMargins());
  int x = area.x(), y = area.y(), rowHeight = 0;
  int rowStart = 0; // index of the first item on the row
  QList<QRect> placed(FItems.size());
  auto finishRow = [&](int end) {
    // Items of one row share its centre line, so labels line up with their fields.
    if (apply)
      for (int i = rowStart; i < end; ++i) {
        QRect r = placed[i];
        // Centre vertically: a 20-high item in a 30-high row gets its top at y+5.
        r.moveTop(y + (rowHeight - r.height()) / 2);
        FItems[i].Item->setGeometry(r);
      }
  };
  for (int i = 0; i < FItems.size();) {
    // The group: this item and those it is kept with.
    int end = i, groupWidth = 0;
    for (;;) {
      groupWidth += FItems[end].Item->sizeHint().width();
      if (!FItems[end].KeepWithNext || end + 1 >= FItems.size()) break;
      groupWidth += FSpacing;
      ++end;
    }
    // Wrap only when the row already holds something, so a group wider than the area still starts
    // a row. Example: area 0..199, x at 150, group 80 wide: 230 > 200, so the group moves down.
    if (x > area.x() && x + groupWidth > area.right() + 1) {
      finishRow(i);
      y += rowHeight + FSpacing;
      x = area.x();
      rowHeight = 0;
      rowStart = i;
    }
    for (; i <= end; ++i) {
      const QSize s = FItems[i].Item->sizeHint();
      placed[i] = QRect(QPoint(x, y), s);
      x += s.width() + FSpacing;
      rowHeight = std::max(rowHeight, s.height());
    }
  }
  finishRow(static_cast<int>(FItems.size()));
  const QMargins m = contentsMargins();
  // Height measured from rect's top, both margins included. Two 20-high rows, spacing 6, no
  // margins: y ends at 26, and 26+20 gives 46.
  return y + rowHeight - rect.y() + m.bottom();
}

} // namespace Brightloom
