#pragma once
// A log's snapshot in a window of the program's own: the address that fetches it carries the
// session's token, so it is never handed to a browser. One window, reused by each click: the
// newest snapshot replaces the one shown. The picture is decoded off the window thread
// (Decode, on the session thread that fetched it); the window only shows the result.
//
// Above the picture the log's caption (server, place, time, kind); the buttons and the Left and
// Right keys step to the previous and next snapshot of the same place, fetched as a click on
// its link would fetch it (on the log client's thread).
#include <QDialog>
#include <QImage>
#include <QString>

#include "platform/Guid.h"
#include "remotelog/LogMediaIndex.h"
#include "webclient/KylMgrLogClientCallback.h"

class QLabel;
class QPushButton;

class CSnapshotViewer : public QDialog {
    Q_OBJECT

public:
    // What the window shows for one snapshot; made by Decode on any thread.
    struct VIEW {
        enum class State { shown, notFetched, unreadable };
        QString title;  // the log's text, or the file name when the log is not known
        State state = State::notFetched;
        QImage image;  // set when shown
        kyl::GUID host;
        std::string fileName;
    };
    static VIEW Decode(const KYLSNAPSHOTIMAGE& snapshot, const kyl::GUID& host = {});
    // A snapshot that could not even be asked for (its host has no running session).
    static VIEW NotFetched(const std::string& fileName, const kyl::GUID& host = {});

    // "Server · Place · Time · Kind / message", leaving out what is empty; the kind in the
    // operator's language.
    static QString CaptionOf(const LOGMEDIA& log);
    static QString KindOf(const LOGMEDIA& log);

    explicit CSnapshotViewer(QWidget* parent = nullptr);

    // Window thread: the picture, or the reason there is none; shows and raises the window.
    void Show(const VIEW& view);
    // Asks for the snapshot step places away at the same place; false when there is none.
    bool Step(int step);

    // What tests look at.
    QString MessageText() const;
    QString CaptionText() const;
    QImage ShownImage() const { return m_shown; }
    bool CanStep(int step) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void PointArrows();

    QLabel* m_caption = nullptr;
    QLabel* m_picture = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QImage m_shown;
    kyl::GUID m_host;
    std::string m_fileName;
};
