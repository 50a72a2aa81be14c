#pragma once
// The framed zone of the main window in which the log-list module shows its list.
#include <QColor>
#include <QWidget>
#include <functional>

class CLogList : public QWidget {
    Q_OBJECT

public:
    // Makes the module's list window inside the zone (the module's create call); may return
    // nullptr when the module has none.
    using ListFactory = std::function<QWidget*(CLogList* zone, int value)>;

    explicit CLogList(QWidget* parent = nullptr);

    // value: the style number handed on to the module.
    bool Create(QWidget* parent, int value, ListFactory factory);

    QWidget* ListWindow() const { return m_list; }
    int Value() const { return m_value; }
    // The list's place for the zone's current size: 6, 7 in from the top left, 5, 2 from the
    // bottom right.
    static QRect ListRectFor(const QSize& zone);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_value = 0;
    QWidget* m_list = nullptr;
    QColor m_zone;
    QColor m_edge;
};
