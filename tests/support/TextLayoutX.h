#pragma once
// Where a character lands when a text is laid out: the bidirectional-text tests compare
// these positions to check that mixed-direction parts keep their visual order.
#include <QString>
#include <QTextLayout>
#include <QTextOption>

namespace kyltest {

// Visual x of the character at logical position pos of text laid out on one line in
// direction dir.
inline qreal VisualX(const QString& text, int pos, Qt::LayoutDirection dir) {
    QTextLayout layout(text);
    QTextOption option;
    option.setTextDirection(dir);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1000);
    layout.endLayout();
    return line.cursorToX(pos);
}

}  // namespace kyltest
