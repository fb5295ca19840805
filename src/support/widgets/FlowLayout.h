#pragma once
// A layout that lines its items up left to right and starts a new row when the next one does
// not fit, so a row of controls stays whole in a narrow window or with longer translated labels.
// An item added with KeepWithNext stays on the row of the item after it (a label and its field).
#include <QLayout>
#include <QList>

namespace Brightloom {

class TFlowLayout : public QLayout
{
public:
  explicit TFlowLayout(QWidget* parent, int spacing = 6);
  ~TFlowLayout() override;

  // Adds a widget that is never parted from the next one.
  void AddKeptWithNext(QWidget* w);

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

private:
  // Lays the items out in Rect (or only measures when Apply is false); returns the height used.
  int Arrange(const QRect& rect, bool apply) const;

  struct TEntry
  {
    QLayoutItem* Item;
    bool KeepWithNext;
  };
  QList<TEntry> FItems;
  int FSpacing;
};

} // namespace Brightloom
