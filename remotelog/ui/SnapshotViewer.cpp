/*
 * Shows a log's snapshot with its caption and lets the operator step to its neighbours. Decode or
 * NotFetched makes a VIEW that carries the host and file name besides the picture, and Show stores
 * those two as the current position. CLogMediaIndex answers from that position what the caption is
 * and whether a neighbour exists. Step only sends a request; the window moves on when the fetched
 * snapshot comes back through another call of Show.
 */
#include "remotelog/ui/SnapshotViewer.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "remotelog/RemoteLog.h"
#include "uikit/Skin.h"

namespace {

QString TitleOf(const std::string& title, const std::string& fileName) {
    return QString::fromStdString(title.empty() ? fileName : title);
}

}  // namespace

CSnapshotViewer::VIEW CSnapshotViewer::Decode(const KYLSNAPSHOTIMAGE& snapshot, const kyl::GUID& host) {
    VIEW view;
    view.title = TitleOf(snapshot.title, snapshot.fileName);
    // Host and file name are set before the ok test, so the operator can step on from a snapshot
    // that failed.
    view.host = host;
    view.fileName = snapshot.fileName;
    if (!snapshot.ok) return view;
    // The array only borrows snapshot.bytes, which must stay alive until loadFromData has
    // finished.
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

CSnapshotViewer::VIEW CSnapshotViewer::NotFetched(const std::string& fileName, const kyl::GUID& host) {
    VIEW view;
    view.title = TitleOf({}, fileName);
    view.host = host;
    view.fileName = fileName;
    return view;
}

// Joins category and message: an alarm with the message "Door forced" gives "Alarm / Door forced".
// Without a message the category stands alone, and a category not listed here leaves just the
// message, which may be empty too.
QString CSnapshotViewer::KindOf(const LOGMEDIA& log) {
    QString kind;
    switch (log.category) {
        case KYLLOG_CAT_ACCESS: kind = kyl::LanguageText("IDS_LOGLIST_CAT_ACCESS", "Access"); break;
        case KYLLOG_CAT_ALARM: kind = kyl::LanguageText("IDS_LOGLIST_CAT_ALARM", "Alarm"); break;
        case KYLLOG_CAT_EVENT: kind = kyl::LanguageText("IDS_LOGLIST_CAT_EVENT", "Event"); break;
        case KYLLOG_CAT_LPR: kind = kyl::LanguageText("IDS_LOGLIST_CAT_LPR", "LPR"); break;
        case KYLLOG_CAT_IOBOX: kind = kyl::LanguageText("IDS_LOGLIST_CAT_IOBOX", "IO box"); break;
        default: break;
    }
    const QString message = QString::fromStdString(log.message);
    if (kind.isEmpty()) return message;
    return message.isEmpty() ? kind : kind + QStringLiteral(" / ") + message;
}

// Empty parts are left out before joining, so no separator is doubled: server "North", no place,
// time "10:15" and an access log saying "Opened" give "North · 10:15 · Access / Opened".
QString CSnapshotViewer::CaptionOf(const LOGMEDIA& log) {
    QStringList parts;
    for (const QString& p : {QString::fromStdString(log.server), QString::fromStdString(log.place),
                             QString::fromStdString(log.time), KindOf(log)})
        if (!p.isEmpty()) parts << p;
    return parts.join(QStringLiteral(" \u00B7 "));
}

CSnapshotViewer::CSnapshotViewer(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SnapshotViewer"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    m_previous = new QPushButton(QStringLiteral("\u25C0"), this);
    m_previous->setObjectName(QStringLiteral("SnapshotPrevious"));
    m_previous->setToolTip(kyl::LanguageText("IDS_SNAPSHOT_PREVIOUS", "Previous snapshot of this place"));
    // A focused button would use the Left and Right keys to move the focus; without focus on the
    // buttons the keys reach keyPressEvent.
    m_previous->setFocusPolicy(Qt::NoFocus);
    m_next = new QPushButton(QStringLiteral("\u25B6"), this);
    m_next->setObjectName(QStringLiteral("SnapshotNext"));
    m_next->setToolTip(kyl::LanguageText("IDS_SNAPSHOT_NEXT", "Next snapshot of this place"));
    m_next->setFocusPolicy(Qt::NoFocus);
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("SnapshotCaption"));
    // QLabel guesses the format by default; plain text shows any markup in a log's message
    // literally.
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setWordWrap(true);
    top->addWidget(m_previous);
    top->addWidget(m_caption, 1);
    top->addWidget(m_next);
    layout->addLayout(top);
    connect(m_previous, &QPushButton::clicked, this, [this] { Step(-1); });
    connect(m_next, &QPushButton::clicked, this, [this] { Step(1); });
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("SnapshotPicture"));
    m_picture->setAlignment(Qt::AlignCenter);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("SnapshotMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    layout->addWidget(m_picture, 1);
    layout->addWidget(m_message);
    // The texts given above suit a left-to-right window; this corrects them if the dialog starts
    // out mirrored.
    PointArrows();
}

void CSnapshotViewer::Show(const VIEW& view) {
    setWindowTitle(view.title);
    // The position has to be stored before CanStep is asked below, because CanStep reads these two
    // members.
    m_host = view.host;
    m_fileName = view.fileName;
    LOGMEDIA log;
    const bool known = CLogMediaIndex::Global().Find(m_host, m_fileName, log);
    // A log the index does not know has no caption, so the title takes its place.
    m_caption->setText(known ? CaptionOf(log) : view.title);
    // The buttons are refreshed only here. A neighbour that enters the index later enables its
    // button at the next Show, though the keys find it at once.
    m_previous->setEnabled(CanStep(-1));
    m_next->setEnabled(CanStep(1));
    m_shown = view.state == VIEW::State::shown ? view.image : QImage();
    if (!m_shown.isNull()) {
        // At most most of the screen; a smaller picture keeps its own size.
        QSize room(1280, 960);
        // Either side over the limit causes scaling: with 1728x972 allowed, a 2000x500 picture
        // becomes 1728x432.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) room = screen->availableSize() * 9 / 10;
        const QPixmap pixmap = QPixmap::fromImage(m_shown);
        m_picture->setPixmap(pixmap.size().boundedTo(room) == pixmap.size()
                                 ? pixmap
                                 : pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        m_picture->show();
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
    adjustSize();
    show();
    raise();
    activateWindow();
}

bool CSnapshotViewer::CanStep(int step) const {
    return !m_fileName.empty() && !CLogMediaIndex::Global().Neighbour(m_host, m_fileName, step).empty();
}

// True means that the snapshot was asked for, not that it arrived. The position stays unchanged
// until Show, so a second step before then starts from the same snapshot again.
bool CSnapshotViewer::Step(int step) {
    const std::string ref =
        m_fileName.empty() ? std::string() : CLogMediaIndex::Global().Neighbour(m_host, m_fileName, step);
    if (ref.empty()) return false;
    // Fetched the way a click on its link fetches it; the window follows when it arrives.
    RemoteLog_RequestSnapshot(m_host, ref);
    return true;
}

// Left gives -1 and Right +1 in a left-to-right window; in a mirrored one Left gives +1 and Right
// -1.
void CSnapshotViewer::keyPressEvent(QKeyEvent* event) {
    // The keys go the way the buttons lie: in a mirrored window the one before is on the right.
    const int before = isRightToLeft() ? 1 : -1;
    if (event->key() == Qt::Key_Left) {
        // The result is ignored, so the key is used up even when there is no neighbour.
        Step(before);
        return;
    }
    if (event->key() == Qt::Key_Right) {
        Step(-before);
        return;
    }
    // Other keys keep their dialog meaning, such as Escape closing the window.
    QDialog::keyPressEvent(event);
}

void CSnapshotViewer::changeEvent(QEvent* event) {
    // Each arrow points the way its button lies.
    if (event->type() == QEvent::LayoutDirectionChange) PointArrows();
    QDialog::changeEvent(event);
}

// Qt mirrors the button row in a right-to-left window, which puts the previous button on the
// right, so the two symbols change places.
void CSnapshotViewer::PointArrows() {
    m_previous->setText(isRightToLeft() ? QStringLiteral("\u25B6") : QStringLiteral("\u25C0"));
    m_next->setText(isRightToLeft() ? QStringLiteral("\u25C0") : QStringLiteral("\u25B6"));
}

QString CSnapshotViewer::MessageText() const { return m_message->text(); }

QString CSnapshotViewer::CaptionText() const { return m_caption->text(); }
