/*
 * Turns a fetched snapshot record into a picture or a failure state, and shows the result in one
 * non-modal dialog. Decode and NotFetched build a VIEW without touching a widget, so they need no
 * window thread. Show then takes that VIEW and switches between two labels, the picture and the
 * message, leaving one of them visible and the other hidden.
 */
#include "remotelog/SnapshotViewer.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include "uikit/Skin.h"

namespace {

QString TitleOf(const std::string& title, const std::string& fileName) {
    return QString::fromStdString(title.empty() ? fileName : title);
}

}  // namespace

CSnapshotViewer::VIEW CSnapshotViewer::Decode(const KYLSNAPSHOTIMAGE& snapshot) {
    VIEW view;
    view.title = TitleOf(snapshot.title, snapshot.fileName);
    // A record without ok keeps the default notFetched state, so Show reports a failed download
    // rather than an unreadable picture.
    if (!snapshot.ok) return view;
    // fromRawData does not copy, so this array is valid only while snapshot.bytes lives, which
    // covers the decoding below.
    const QByteArray bytes = QByteArray::fromRawData(snapshot.bytes.data(), qsizetype(snapshot.bytes.size()));
    // A deep copy: the bytes go with the snapshot record, the picture goes on to the window.
    if (view.image.loadFromData(bytes)) {
        view.image = view.image.copy();
        view.state = VIEW::State::shown;
    } else {
        view.image = QImage();
        view.state = VIEW::State::unreadable;
    }
    return view;
}

CSnapshotViewer::VIEW CSnapshotViewer::NotFetched(const std::string& fileName) {
    VIEW view;
    view.title = TitleOf({}, fileName);
    return view;
}

CSnapshotViewer::CSnapshotViewer(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SnapshotViewer"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("SnapshotPicture"));
    m_picture->setAlignment(Qt::AlignCenter);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("SnapshotMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    layout->addWidget(m_picture, 1);
    layout->addWidget(m_message);
}

void CSnapshotViewer::Show(const VIEW& view) {
    setWindowTitle(view.title);
    m_shown = view.state == VIEW::State::shown ? view.image : QImage();
    if (!m_shown.isNull()) {
        // At most most of the screen; a smaller picture keeps its own size.
        QSize room(1280, 960);
        // With 1920x1080 available the limit is 1728x972: a 4000x3000 picture shrinks to 1296x972,
        // a 640x480 one stays as it is.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) room = screen->availableSize() * 9 / 10;
        const QPixmap pixmap = QPixmap::fromImage(m_shown);
        m_picture->setPixmap(pixmap.size().boundedTo(room) == pixmap.size()
                                 ? pixmap
                                 : pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        m_picture->show();
        // Cleared as well as hidden, so MessageText is empty while a picture is shown.
        m_message->clear();
        m_message->hide();
    } else {
        m_picture->clear();
        m_picture->hide();
        m_message->setText(
            view.state == VIEW::State::unreadable
                ? kyl::LanguageText("IDS_SNAPSHOT_UNREADABLE", "The snapshot could not be read.")
                : kyl::LanguageText("IDS_SNAPSHOT_FAILED", "The snapshot could not be downloaded."));
        m_message->show();
    }
    // The window is reused, so its size is fitted again to whichever label is now visible.
    adjustSize();
    show();
    raise();
    activateWindow();
}

QString CSnapshotViewer::MessageText() const { return m_message->text(); }
