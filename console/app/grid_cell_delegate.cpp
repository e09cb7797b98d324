#include "console/app/grid_cell_delegate.h"

#include <QAbstractItemView>
#include <QPainter>

#include "console/commands/grid_drawing.h"

namespace orlo::console {

void GridCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const QRect cell = option.rect;
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const bool selected = view != nullptr && view->currentIndex().row() == index.row();
    painter->save();
    painter->fillRect(cell, selected ? kCream : QColor(Qt::white));
    const QString text = index.data(Qt::DisplayRole).toString();
    const QVariant ink = index.data(Qt::ForegroundRole);
    painter->setPen(ink.isValid() ? ink.value<QBrush>().color() : QColor(Qt::black));
    painter->setFont(option.font);
    const int alignment = index.data(Qt::TextAlignmentRole).toInt();
    const CellAlign align = (alignment & Qt::AlignRight)     ? CellAlign::kRight
                            : (alignment & Qt::AlignHCenter) ? CellAlign::kCenter
                                                             : CellAlign::kLeft;
    const QFontMetrics metrics(option.font);
    // Only a right or centred text needs its width (laying a text out is the costly part).
    const int textWidth = align == CellAlign::kLeft ? 0 : metrics.horizontalAdvance(text);
    const CellTextOrigin origin =
        DrawCellText(cell.left(), cell.top(), cell.width(), textWidth, align);
    painter->setClipRect(cell);
    painter->drawText(QPoint(origin.x, origin.y + metrics.ascent()), text);
    // The grid's own lines, drawn here so that the row frame stays on top of them.
    painter->setPen(kGridLine);
    painter->drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
    painter->drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
    if (selected && view != nullptr) {
        // The frame runs from the grid's left edge to its total width; each cell draws
        // its share of it.
        const int total = view->viewport()->width();
        const QModelIndex last =
            index.model()->index(index.row(), index.model()->columnCount() - 1);
        painter->setPen(kFuchsia);
        painter->drawLine(cell.left(), cell.top(), cell.right(), cell.top());
        painter->drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
        if (index.column() == 0)
            painter->drawLine(cell.left(), cell.top(), cell.left(), cell.bottom());
        if (index == last) {
            painter->setClipping(false);
            const int right = total - 1;
            painter->drawLine(cell.right(), cell.top(), right, cell.top());
            painter->drawLine(cell.right(), cell.bottom(), right, cell.bottom());
            painter->drawLine(right, cell.top(), right, cell.bottom());
        }
    }
    painter->restore();
}

}  // namespace orlo::console
