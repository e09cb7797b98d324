// The painter of both main window grids' cells: cream behind the selected row, white
// elsewhere, the text placed by DrawCellText in the item's colour and clipped to its
// cell, the grid's lines (the view draws none), and a fuchsia frame around the selected
// row across the grid's total width.
#pragma once

#include <QColor>
#include <QStyledItemDelegate>

namespace orlo::console {

inline const QColor kCream(0xFF, 0xFB, 0xF0);
inline const QColor kFuchsia(0xFF, 0x00, 0xFF);
inline const QColor kGridLine(0xC0, 0xC0, 0xC0);

class GridCellDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

}  // namespace orlo::console
