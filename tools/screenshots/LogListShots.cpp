// The log list as operators see it: a busy list of several servers with photos and plates,
// an unacknowledged and an acknowledged alarm, a filter in use, the desk's own door and host
// alarms with the problems view, and the store's error line.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "platform/HandleTable.h"
#include "remotelog/RemoteLog.h"
#include "remotelog/RemoteLogModule.h"
#include "remotelog/ui/SnapshotViewer.h"
#include "tools/screenshots/ShotRegistry.h"
#include "uikit/LogList.h"

namespace {

// Keeps the event loop turning for at least the given time, so timers, repaints and queued calls
// get their turn, which a plain sleep would not allow. A single slow handler can make it last
// longer.
void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A card holder's photo: a coloured portrait with initials.
std::string WritePhoto(const std::string& folder, const QString& initials, QColor color) {
    // The file is named after the initials, so a person who appears again overwrites the same
    // picture with equal content.
    QImage img(90, 120, QImage::Format_RGB32);
    img.fill(color.lighter(170));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(20, 14, 50, 50));
    // The shoulders reach down to y 130 in an image 120 high, so the lower round corners fall
    // outside and the body looks cut off by the frame.
    p.drawRoundedRect(QRect(8, 70, 74, 60), 20, 20);
    p.setPen(Qt::white);
    p.setFont(QFont("DejaVu Sans", 14, QFont::Bold));
    p.drawText(QRect(20, 14, 50, 50), Qt::AlignCenter, initials);
    p.end();
    const std::string path = folder + initials.toStdString() + ".png";
    img.save(QString::fromStdString(path));
    return path;
}

// A plate crop as the plate client hands it over: JPEG bytes.
QByteArray PlateJpeg(const QString& plate) {
    QImage img(150, 40, QImage::Format_RGB32);
    img.fill(QColor(0x50, 0x50, 0x50));
    QPainter p(&img);
    p.fillRect(QRect(6, 5, 138, 30), QColor(0xf4, 0xd0, 0x3f));
    p.setPen(Qt::black);
    // A one-pixel outline covers one pixel more than its rectangle each way, so 137 by 29 lands
    // exactly on the border of the 138 by 30 fill.
    p.drawRect(QRect(6, 5, 137, 29));
    p.setFont(QFont("DejaVu Sans Mono", 15, QFont::Bold));
    p.drawText(QRect(6, 5, 138, 30), Qt::AlignCenter, plate);
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file extension to tell it from.
    img.save(&buf, "JPEG", 85);
    return bytes;
}

// The index supplies the last hex digit, so it must stay between 0 and 9. The same index gives the
// same id on each call, which ties the logs, photos and plates of a server together.
kyl::GUID Host(int i) {
    kyl::GUID g;
    kyl::GuidFromString("6FA459EA-EE8A-3CA4-894E-DB77E160356" + std::to_string(i), g);
    return g;
}

// firstId: the log ids start after it, so a second feed brings new rows rather than repeats.
void FeedBusySite(const std::string& photos, int firstId = 1000) {
    const char* servers[] = {"Head office", "North gate", "Car park"};
    const char* people[][2] = {{"Ann Lee", "AL"}, {"Omar Haddad", "OH"}, {"Mia Novak", "MN"}, {"Jon Berg", "JB"}};
    const QColor colors[] = {QColor(0x2f, 0x6f, 0xb0), QColor(0x3a, 0x8f, 0x5c), QColor(0x8e, 0x44, 0xad),
                             QColor(0xb0, 0x6f, 0x2f)};
    int id = firstId;
    for (int round = 0; round < 3; ++round) {
        for (int s = 0; s < 3; ++s) {
            KYLLOGLIST logs;
            const int person = (round * 3 + s) % 4;
            KYLACCESSLOG a;
            a.log_id = ++id;
            a.log_time = "2026-12-15 08:1" + std::to_string(round) + ":0" + std::to_string(s);
            a.log_door = s == 2 ? "Pay station" : "Front door";
            a.ch_name = people[person][0];
            a.c_no = std::to_string(40210 + person);
            a.log_msg = "Access granted";
            a.log_snapshot1 = "snap";
            a.log_playback1 = "play";
            logs.access.push_back(a);
            if (round == 1 && s == 0) {
                KYLALARMLOG al;
                al.log_id = ++id;
                al.log_time_start = "2026-12-15 08:11:30";
                al.log_door = "Back door";
                al.log_msg = "Door forced open";
                logs.alarm.push_back(al);
            }
            if (round == 2 && s == 1) {
                KYLALARMLOG al;
                al.log_id = ++id;
                al.log_time_start = "2026-12-15 08:12:40";
                al.log_door = "Server room";
                al.log_msg = "Door held open";
                logs.alarm.push_back(al);
            }
            if (s == 1) {
                KYLEVENTLOG e;
                e.log_id = ++id;
                e.log_time = "2026-12-15 08:1" + std::to_string(round) + ":20";
                e.log_door = "Gate 2";
                e.log_msg = "Door unlocked by schedule";
                logs.event.push_back(e);
            }
            if (s == 2) {
                KYLLPRLOG l;
                l.log_id = ++id;
                l.log_time = "2026-12-15 08:1" + std::to_string(round) + ":45";
                l.log_lane = "Lane " + std::to_string(round + 1);
                l.log_plateno_recog = "KYL " + std::to_string(417 + round * 31);
                l.log_msg = round == 1 ? "Vehicle out" : "Vehicle in";
                logs.lpr.push_back(l);
            }
            if (round == 0 && s == 0) {
                KYLIOBOXLOG io;
                io.log_id = ++id;
                io.log_time = "2026-12-15 08:10:05";
                io.log_io = "Input 3";
                io.log_tri_gate = "Barrier";
                io.log_msg = "Input on";
                logs.iobox.push_back(io);
            }
            RemoteLog_UpdateLogs(Host(s), servers[s], "127.0.0." + std::to_string(10 + s), logs);
            RemoteLog_UpdateUsrPhoto(Host(s), servers[s], "", "", a.log_id,
                                     WritePhoto(photos, people[person][1], colors[person]));
            if (!logs.lpr.empty()) {
                const QByteArray jpeg = PlateJpeg(QString::fromStdString(logs.lpr[0].log_plateno_recog));
                RemoteLog_UpdateLPRCarPlate(Host(s), servers[s], "", logs.lpr[0].log_id, logs.lpr[0].log_time, "s.jpg",
                                            reinterpret_cast<const uint8_t*>(jpeg.data()), uint32_t(jpeg.size()));
            }
        }
    }
    RemoteLog_Flush();
}

}  // namespace

KYL_SHOTS(LogList) {
    QTemporaryDir dir;
    std::string error;
    const std::string module = KYL_REMOTELOG_MODULE;
    if (!dir.isValid() || !RemoteLogDll_Load(module.substr(0, module.rfind('/') + 1), &error)) {
        std::fprintf(stderr, "kyl-screenshots: no log-list module: %s\n", error.c_str());
        ++ctx.failures;
        return;
    }
    const std::string data = dir.path().toStdString() + "/";
    RemoteLogDll_Api().SetOption("DataFolder", data.c_str());
    RemoteLogDll_Api().SetOption("StyleFolder", ctx.styleFolder.c_str());
    RemoteLogDll_Api().SetOption("UserGuid", "6B1F0C2A-1D3E-4F50-8A9B-0C1D2E3F4A5B");

    auto shoot = [&](const std::function<void(CLogList&, QTableView*)>& act) {
        CLogList zone;
        zone.resize(760, 560);
        kyl::CScopedHandle key(kyl::HandleKind::window, static_cast<QWidget*>(&zone));
        if (!RemoteLog_Create()) {
            ++ctx.failures;
            return;
        }
        zone.Create(nullptr, 1, [&](CLogList*, int value) {
            return kyl::CHandleTable::Global().LookupAs<QWidget>(kyl::HandleKind::window,
                                                                RemoteLog_CreateUI(key.Key(), value));
        });
        zone.show();
        Pump(300);
        auto* view = zone.findChild<QTableView*>("RemoteLogView");
        if (view) act(zone, view);
        RemoteLog_Destroy();
        Pump(100);
    };

    shoot([&](CLogList& zone, QTableView* view) {
        FeedBusySite(data);
        Pump(800);
        // The acknowledged alarm: the older one, acknowledged from its row with Space.
        QAbstractItemModel* rows = view->model();
        for (int r = rows->rowCount() - 1; r >= 0; --r) {
            if (rows->index(r, 2).data().toString() == "Alarm") {
                view->setCurrentIndex(rows->index(r, 0));
                QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
                QApplication::sendEvent(view, &space);
                break;
            }
        }
        view->clearSelection();
        view->setCurrentIndex({});
        // Taken while the unacknowledged alarm is in its bright phase.
        for (int i = 0; i < 40; ++i) {
            Pump(25);
            bool bright = false;
            // The alarm left is held open: medium, amber when bright.
            for (int r = 0; r < rows->rowCount(); ++r)
                if (rows->index(r, 0).data(Qt::BackgroundRole).value<QColor>() == QColor(0xff, 0xb3, 0x00))
                    bright = true;
            if (bright) break;
        }
        ctx.Save("loglist-busy", "Log list: a busy site, one alarm unacknowledged (flashing), one acknowledged", zone);
        auto* search = zone.findChild<QLineEdit*>("RemoteLogSearch");
        search->setText("Front door");
        Pump(100);
        ctx.Save("loglist-filter", "Log list: text search \"Front door\"", zone);
    });

    // The operator reads a row while more come in: the row stays where it is, and the bar
    // over the table counts the new rows above.
    shoot([&](CLogList& zone, QTableView* view) {
        FeedBusySite(data);
        Pump(600);
        QAbstractItemModel* rows = view->model();
        view->setCurrentIndex(rows->index(std::min(3, rows->rowCount() - 1), 0));
        Pump(100);
        FeedBusySite(data, 2000);
        Pump(800);
        ctx.Save("loglist-new-rows", "Log list: a row selected while new rows arrive; the bar counts them", zone);
    });

    // Alarms the desk sees itself: two door flags and a host not answering are active, a
    // turnstile's flag cleared before anyone acknowledged it (returned to normal, its text
    // blinking); the band with both counts, then the problems view.
    shoot([&](CLogList& zone, QTableView*) {
        FeedBusySite(data);
        Pump(400);
        remotelog::STATUSALARM front;
        front.host = Host(0);
        front.server = "Head office";
        front.deviceId = 1;
        front.pointId = 1;
        front.device = "Controller 1";
        front.point = "Front door";
        front.mask = (1u << 1) | (1u << 5);  // forced open, held open
        remotelog::STATUSALARM turnstile = front;
        turnstile.host = Host(1);
        turnstile.server = "North gate";
        turnstile.point = "Turnstile 2";
        turnstile.mask = 1u << 3;  // tamper
        remotelog::STATUSALARM host;
        host.kind = remotelog::StatusAlarmKind::host;
        host.host = Host(2);
        host.server = "Car park";
        host.mask = 1u;  // not answering
        RemoteLog_SendStatusAlarms({front, turnstile, host});
        Pump(500);
        turnstile.mask = 0;
        RemoteLog_SendStatusAlarms({turnstile});
        Pump(600);
        ctx.Save("loglist-alarm-states",
                 "Log list: door and host alarms active, one returned to normal and unacknowledged; the band "
                 "with both counts",
                 zone);
        if (auto* problems = zone.findChild<QPushButton*>("RemoteLogProblemsButton")) {
            problems->click();
            Pump(200);
            ctx.Save("loglist-problems", "Log list: the problems view (F9), newest first, with age and state",
                     zone);
        }
    });

    // Priorities and shelving: door flags of each priority, a door whose held-open flag raises
    // and clears three times in seconds (chattering), the band by priority; the medium alarm
    // shelved through the row menu and the shelve dialog; the problems view with the shelved
    // alarm and the chattering door.
    shoot([&](CLogList& zone, QTableView* view) {
        FeedBusySite(data, 3000);
        Pump(400);
        remotelog::STATUSALARM front;
        front.host = Host(0);
        front.server = "Head office";
        front.deviceId = 1;
        front.pointId = 1;
        front.device = "Controller 1";
        front.point = "Front door";
        front.mask = 1u << 1;  // forced open: critical
        remotelog::STATUSALARM turnstile = front;
        turnstile.host = Host(1);
        turnstile.server = "North gate";
        turnstile.point = "Turnstile 2";
        turnstile.mask = 1u << 3;  // tamper: high
        remotelog::STATUSALARM dock = front;
        dock.pointId = 4;
        dock.point = "Dock door";
        RemoteLog_SendStatusAlarms({front, turnstile});
        for (int i = 0; i < 3; ++i) {
            dock.mask = 1u << 5;  // held open
            RemoteLog_SendStatusAlarms({dock});
            Pump(120);
            dock.mask = 0;
            RemoteLog_SendStatusAlarms({dock});
            Pump(120);
        }
        Pump(1300);  // the desk's figures come with its once-a-second tick
        QAbstractItemModel* rows = view->model();
        for (int i = 0; i < 40; ++i) {
            Pump(25);
            if (rows->index(0, 0).data(Qt::BackgroundRole).value<QColor>() == QColor(0xd3, 0x2f, 0x2f)) break;
        }
        ctx.Save("loglist-priorities",
                 "Log list: the band by priority (critical, high, medium, low), each row's priority mark and tint",
                 zone);
        int held = -1;
        for (int r = 0; r < rows->rowCount() && held < 0; ++r)
            if (rows->index(r, 5).data().toString() == "Door held open") held = r;
        if (held < 0) {
            ++ctx.failures;
            return;
        }
        view->setCurrentIndex(rows->index(held, 0));
        // The row menu's "Shelve..." and then the dialog, each answered once it is open.
        QTimer::singleShot(300, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* a : menu->actions())
                if (a->objectName() == "LogListShelve") menu->setActiveAction(a);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(menu, &enter);
        });
        QTimer::singleShot(900, [&ctx] {
            QWidget* dialog = QApplication::activeModalWidget();
            auto* reason = dialog ? dialog->findChild<QLineEdit*>("ShelveReason") : nullptr;
            if (!reason) return;
            reason->setText("Delivery at the dock");
            ctx.Save("loglist-shelve-from-menu", "Log list: \"Shelve...\" from a row's menu, the reason given",
                     *dialog);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(reason, &enter);
        });
        emit view->customContextMenuRequested(view->visualRect(rows->index(held, 0)).center());
        Pump(600);
        if (auto* problems = zone.findChild<QPushButton*>("RemoteLogProblemsButton")) {
            problems->click();
            Pump(300);
            ctx.Save("loglist-problems-shelved",
                     "Log list: the problems view by priority, with a shelved alarm and a chattering door", zone);
        }
    });

    // A damaged store: set aside, the list goes on in memory and says so.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(data + "RemoteLog.db" + suffix);
    std::ofstream(data + "RemoteLog.db", std::ios::binary) << std::string(4096, 'z');
    shoot([&](CLogList& zone, QTableView*) {
        FeedBusySite(data);
        Pump(600);
        ctx.Save("loglist-store-error", "Log list: the store was damaged and set aside", zone);
    });

    // A shared log server that does not answer (nothing listens on its loopback port): the
    // list goes on with the desk's own file and says since when.
    RemoteLogDll_Api().SetOption("LogServerEngine", "postgresql");
    remotelog::CONNECTDATA away;
    away.address = "127.0.0.1";
    away.port = 1;
    away.account = "kyldesk";
    RemoteLog_SetLogServer(away);
    shoot([&](CLogList& zone, QTableView*) {
        FeedBusySite(data);
        Pump(800);
        ctx.Save("loglist-server-away", "Log list: the shared log server is unreachable, logs kept locally", zone);
    });
    RemoteLogDll_Api().SetOption("LogServerEngine", "sqlite");
    RemoteLog_SetLogServer(remotelog::CONNECTDATA{});
}

// The viewer a log's Snapshot link opens: the picture under its log's text, and the line it
// shows when none could be fetched.
KYL_SHOTS(SnapshotViewer) {
    QImage scene(640, 400, QImage::Format_RGB32);
    scene.fill(QColor(70, 84, 96));
    {
        QPainter p(&scene);
        p.fillRect(QRect(0, 260, 640, 140), QColor(110, 110, 104));
        p.fillRect(QRect(250, 90, 140, 200), QColor(150, 110, 70));
        p.setPen(Qt::white);
        p.setFont(QFont("DejaVu Sans", 11));
        p.drawText(QRect(10, 8, 620, 20), Qt::AlignLeft, "CAM 3  2026-11-04 08:15:42");
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    scene.save(&buffer, "JPG");
    KYLSNAPSHOTIMAGE snapshot;
    snapshot.fileName = "s0_alm_12_1.jpg";
    snapshot.title = "Door forced open";
    snapshot.ok = true;
    snapshot.bytes.assign(jpeg.constData(), size_t(jpeg.size()));
    // The list was given three snapshots of this door: the window names the log and can step
    // to the one before and the one after.
    kyl::GUID host{};
    host.Data1 = 0x5A;
    KYLLOGLIST logs;
    for (int id : {11, 12, 13}) {
        KYLALARMLOG a;
        a.log_id = id;
        a.log_controller_id = 1;
        a.log_door_id = 2;
        a.log_door = "Loading dock door";
        a.log_msg = id == 12 ? "Door forced open" : "Door held open";
        a.log_time_start = "202611040815" + std::to_string(30 + id);
        a.log_snapshot1 = "s0_alm_" + std::to_string(id) + "_1.jpg";
        logs.alarm.push_back(a);
    }
    CLogMediaIndex::Global().Remember(host, "Site 1", logs);
    CSnapshotViewer viewer;
    viewer.Show(CSnapshotViewer::Decode(snapshot, host));
    Pump(100);
    ctx.Save("snapshot-viewer", "Snapshot viewer: a log's snapshot under its caption, with the door's previous and next",
             viewer);
    snapshot.ok = false;
    snapshot.bytes.clear();
    viewer.Show(CSnapshotViewer::Decode(snapshot));
    viewer.resize(360, 120);
    Pump(100);
    ctx.Save("snapshot-viewer-failed", "Snapshot viewer: the snapshot could not be downloaded", viewer);
}
