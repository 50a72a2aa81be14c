#pragma once
// The shelved list: every alarm shelved now (server, place, alarm, priority, who, why, until
// and the time left), soonest back first, with "Unshelve" for the selected one; "No shelved
// alarms" when there are none. The caller gives the rows and ticks the clock; the operator's
// unshelve goes out as a signal with the row's key. Window thread only.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "modules/remotelog/ShelvedListModel.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;

class CShelvedListView : public QWidget {
    Q_OBJECT

public:
    struct TEXTS {
        QString name = QStringLiteral("Shelved alarms");
        QString description =
            QStringLiteral("Alarms shelved now. Delete or the button brings the selected one back");
        QString unshelve = QStringLiteral("Unshelve");
        QString empty = QStringLiteral("No shelved alarms");
        CShelvedListModel::WORDS words;
        static TEXTS FromLanguage(const std::function<QString(const char* key, const char* english)>& text);
    };

    explicit CShelvedListView(QWidget* parent = nullptr);
    explicit CShelvedListView(TEXTS texts, QWidget* parent = nullptr);
    // Keeps the selected row by its key, wherever it moved.
    void SetRows(std::vector<CShelvedListModel::ROW> rows, int64_t nowMs);
    void Tick(int64_t nowMs) { m_model->SetNow(nowMs); }
    QTableView* View() const { return m_view; }
    CShelvedListModel* Model() const { return m_model; }
    std::string SelectedKey() const;

signals:
    void unshelveRequested(std::string key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateState();
    void UnshelveSelected();

    TEXTS m_texts;
    CShelvedListModel* m_model = nullptr;
    QTableView* m_view = nullptr;
    QLabel* m_empty = nullptr;
    QStackedWidget* m_pages = nullptr;
    QPushButton* m_unshelve = nullptr;
};
