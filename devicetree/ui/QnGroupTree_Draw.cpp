// The row layout shared by drawing and hit tests, and the default drawing of an item.
#include "devicetree/ui/QnGroupTree.h"

#include <QPainter>

#include "devicetree/DeviceStatus.h"
#include "uikit/Skin.h"

namespace {

// Glyph width assumed when no expand-glyph list is loaded, so depths still indent.
constexpr int kDefaultGlyphWidth = 12;

bool Loaded(const QNIMAGELIST* list) { return list && !list->IsNull(); }

int GlyphWidth(const QNTREEDRAWCONTEXT& context) {
    return Loaded(context.openClose) ? context.openClose->cellWidth : kDefaultGlyphWidth;
}

int GlyphLeft(const QRect& row, int depth, int g) {
    if (depth <= 0) return row.left() + 4;
    if (depth == 1) return row.left() + 2 * g;
    return row.left() + (depth + 1) * (g + 2);
}

QRect CentredCell(const QRect& row, int x, const QNIMAGELIST* list) {
    if (!Loaded(list)) return {};
    return QRect(x, row.top() + (row.height() - list->cellHeight) / 2, list->cellWidth, list->cellHeight);
}

}  // namespace

QRect CQnGroupTree::GlyphRect(const QRect& row, int depth, const QNTREEDRAWCONTEXT& context) {
    return CentredCell(row, GlyphLeft(row, depth, GlyphWidth(context)), context.openClose);
}

QRect CQnGroupTree::StateRect(const QRect& row, int depth, const QNTREEDRAWCONTEXT& context) {
    return CentredCell(row, GlyphLeft(row, depth, GlyphWidth(context)), context.state);
}

QRect CQnGroupTree::IconRect(const QRect& row, int depth, const QNTREEDRAWCONTEXT& context) {
    const int g = GlyphWidth(context);
    return CentredCell(row, GlyphLeft(row, depth, g) + g / 2 + 10, context.images);
}

void CQnGroupTree::DrawListImage(QPainter& painter, const QNIMAGELIST& list, int index, QPoint topLeft) {
    if (list.IsNull() || index < 0 || index >= list.Count()) return;
    painter.drawImage(topLeft, list.strip, QRect(index * list.cellWidth, 0, list.cellWidth, list.cellHeight));
}

void CQnGroupTree::DrawItemDefault(QPainter& painter, QTreeWidgetItem* item, int depth, const QRect& row,
                                   const QNTREEDRAWCONTEXT& context) {
    if (!item) return;
    if (Loaded(context.openClose)) {
        if (item->childCount() > 0)
            DrawListImage(painter, *context.openClose, item->isExpanded() ? 1 : 0,
                          GlyphRect(row, depth, context).topLeft());
    } else if (Loaded(context.state) && StateOf(item) > 0) {
        DrawListImage(painter, *context.state, StateOf(item) == 2 ? 2 : 1,
                      StateRect(row, depth, context).topLeft());
    }
    const QRect icon = IconRect(row, depth, context);
    if (Loaded(context.images))
        DrawListImage(painter, *context.images, item->isSelected() ? SelImageOf(item) : ImageOf(item),
                      icon.topLeft());
    const int g = GlyphWidth(context);
    const int textLeft =
        icon.isNull() ? GlyphLeft(row, depth, g) + g / 2 + 10 : icon.left() + context.images->cellWidth + 6;
    const QRect textRect(textLeft, row.top(), std::max(0, row.right() - textLeft), row.height());
    if (textRect.width() <= 0) return;
    painter.setFont(context.font);
    painter.setPen(kyl::ColorFromRef(context.colors[0]));
    const QString label = QString::fromStdString(DisplayLabel(item->text(0).toStdString()));
    const QString text = QFontMetrics(context.font).elidedText(label, Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

bool CMyGroupTreeCtrl::QnTree_OnDrawItem(QPainter& painter, QTreeWidgetItem* item, uint64_t, int depth,
                                         const QRect& rect, const QNTREEDRAWCONTEXT& context) {
    CQnGroupTree::DrawItemDefault(painter, item, depth, rect, context);
    return true;
}
