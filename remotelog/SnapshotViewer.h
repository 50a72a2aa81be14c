#pragma once
// A log's snapshot in a window of the program's own: the address that fetches it carries the
// session's token, so it is never handed to a browser. One window, reused by each click: the
// newest snapshot replaces the one shown. The picture is decoded off the window thread
// (Decode, on the session thread that fetched it); the window only shows the result.
#include <QDialog>
#include <QImage>
#include <QString>

#include "webclient/KylMgrLogClientCallback.h"

class QLabel;

class CSnapshotViewer : public QDialog {
    Q_OBJECT

public:
    // What the window shows for one snapshot; made by Decode on any thread.
    struct VIEW {
        enum class State { shown, notFetched, unreadable };
        QString title;  // the log's text, or the file name when the log is not known
        State state = State::notFetched;
        QImage image;  // set when shown
    };
    static VIEW Decode(const KYLSNAPSHOTIMAGE& snapshot);
    // A snapshot that could not even be asked for (its host has no running session).
    static VIEW NotFetched(const std::string& fileName);

    explicit CSnapshotViewer(QWidget* parent = nullptr);

    // Window thread: the picture, or the reason there is none; shows and raises the window.
    void Show(const VIEW& view);

    // What tests look at.
    QString MessageText() const;
    QImage ShownImage() const { return m_shown; }

private:
    QLabel* m_picture = nullptr;
    QLabel* m_message = nullptr;
    QImage m_shown;
};
