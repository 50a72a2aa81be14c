// The log list's times in the operator's locale and its columns at the widths a desk kept,
// in English and in Japanese: logs of today, this week and older, a plate crop beside its
// text, and the whole time with the server's zone as the tooltip shows it.
#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <set>

#include "language/Language.h"
#include "platform/HandleTable.h"
#include "remotelog/RemoteLog.h"
#include "remotelog/RemoteLogModule.h"
#include "tools/screenshots/ShotRegistry.h"
#include "uikit/LogList.h"

namespace {

void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

std::string Time14(const QDateTime& t) { return t.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString(); }

QByteArray PlateJpeg(const QString& plate) {
    // Wider than the picture box, as a real crop is.
    QImage img(220, 48, QImage::Format_RGB32);
    img.fill(QColor(0x50, 0x50, 0x50));
    QPainter p(&img);
    p.fillRect(QRect(6, 5, 208, 38), QColor(0xf4, 0xd0, 0x3f));
    p.setPen(Qt::black);
    p.setFont(QFont("DejaVu Sans Mono", 20, QFont::Bold));
    p.drawText(QRect(6, 5, 208, 38), Qt::AlignCenter, plate);
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", 85);
    return bytes;
}

kyl::GUID Host(int i) {
    kyl::GUID g;
    kyl::GuidFromString("7FA459EA-EE8A-3CA4-894E-DB77E160356" + std::to_string(i), g);
    return g;
}

// Logs of a server an hour east of UTC at today's, this week's and older times; the oldest
// gives no UTC time.
void FeedTimes() {
    const QDateTime now = QDateTime::currentDateTime();
    // The server's clock is the desk's wall clock, an hour east of UTC.
    const auto at = [&](int days, int secs) {
        const QDateTime t = now.addDays(-days).addSecs(-secs);
        return std::pair{Time14(t), Time14(t.addSecs(-3600))};
    };
    const struct {
        int days;
        int secs;
        const char* door;
        const char* person;
        bool withUtc;
    } rows[] = {{20, 4000, "Archive", "Ines Moreau", false},
                {3, 600, "Loading bay", "Kenji Sato", true},
                {1, 7200, "Front door", "Ann Lee", true},
                {0, 900, "Server room", "Omar Haddad", true},
                {0, 30, "Front door", "Mia Novak", true}};
    int id = 5000;
    for (const auto& r : rows) {
        KYLLOGLIST logs;
        KYLACCESSLOG a;
        a.log_id = ++id;
        const auto [local, utc] = at(r.days, r.secs);
        a.log_time = local;
        if (r.withUtc) a.log_utc = utc;
        a.log_door = r.door;
        a.ch_name = r.person;
        a.c_no = std::to_string(40210 + id % 7);
        a.log_msg = "Access granted";
        logs.access.push_back(a);
        RemoteLog_UpdateLogs(Host(0), "Headquarters east wing", "127.0.0.21", logs);
    }
    KYLLOGLIST lpr;
    KYLLPRLOG l;
    l.log_id = ++id;
    const auto [local, utc] = at(0, 10);
    l.log_time = local;
    l.log_utc = utc;
    l.log_lane = "Lane 1 in";
    l.log_plateno_recog = "KYL 4178";
    l.log_msg = "Vehicle in";
    lpr.lpr.push_back(l);
    RemoteLog_UpdateLogs(Host(1), "Car park", "127.0.0.22", lpr);
    const QByteArray jpeg = PlateJpeg(QStringLiteral("KYL 4178"));
    RemoteLog_UpdateLPRCarPlate(Host(1), "Car park", "", l.log_id, l.log_time, "s.jpg",
                                reinterpret_cast<const uint8_t*>(jpeg.data()), uint32_t(jpeg.size()));
    RemoteLog_Flush();
}

}  // namespace

KYL_SHOTS(LogListTimes) {
    QTemporaryDir dir;
    std::string error;
    const std::string module = KYL_REMOTELOG_MODULE;
    if (!dir.isValid() || !RemoteLogDll_Load(module.substr(0, module.rfind('/') + 1), &error)) {
        std::fprintf(stderr, "kyl-screenshots: no log-list module: %s\n", error.c_str());
        ++ctx.failures;
        return;
    }
    const std::string file = QDir(QString::fromStdString(ctx.styleFolder))
                                 .absoluteFilePath("../KylMgrAssistant.xml")
                                 .toStdString();
    // Every text of the list, as the program hands them over under their keys.
    std::set<std::string> keys;
    {
        QFile xml(QString::fromStdString(file));
        if (xml.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(xml.readAll());
            for (const auto& m : QRegularExpression(QStringLiteral("<(IDS_LOGLIST_\\w+)>")).globalMatch(text))
                keys.insert(m.captured(1).toStdString());
        }
    }
    const REMOTELOGDLL_API& api = RemoteLogDll_Api();
    for (auto [code, langId] : {std::pair{"EN", uint16_t(0x0409)}, std::pair{"JPN", uint16_t(0x0411)}}) {
        auto language = std::make_shared<CLanguage>(langId, std::string("/nonexistent/"));
        if (!language->Load(file)) {
            std::fprintf(stderr, "kyl-screenshots: no %s texts in %s\n", code, file.c_str());
            ++ctx.failures;
            continue;
        }
        for (const std::string& key : keys) api.SetOption(key.c_str(), language->GetString(key).c_str());
        api.SetOption("LanguageCode", code);
        // A desk that widened its door and person columns, in a data folder of its own.
        const std::string data = dir.path().toStdString() + "/" + code + "/";
        QDir().mkpath(QString::fromStdString(data));
        std::ofstream(data + "RemoteLogLayout.ini") << "[Columns]\nServer=150\nPlace=110\nSubject=190\n";
        api.SetOption("DataFolder", data.c_str());
        api.SetOption("StyleFolder", ctx.styleFolder.c_str());

        CLogList zone;
        zone.resize(900, 330);
        kyl::CScopedHandle handle(kyl::HandleKind::window, static_cast<QWidget*>(&zone));
        if (!RemoteLog_Create()) {
            ++ctx.failures;
            continue;
        }
        zone.Create(nullptr, 1, [&](CLogList*, int value) {
            return kyl::CHandleTable::Global().LookupAs<QWidget>(kyl::HandleKind::window,
                                                                 RemoteLog_CreateUI(handle.Key(), value));
        });
        zone.show();
        Pump(300);
        FeedTimes();
        Pump(800);
        const QString lower = QString::fromLatin1(code).toLower();
        ctx.Save(
            "loglist-times-" + lower,
            QStringLiteral("Log list in %1: times of today, this week and older in the locale, kept column "
                           "widths, a plate crop beside its text")
                .arg(QLatin1String(code)),
            zone);
        if (auto* view = zone.findChild<QTableView*>("RemoteLogView")) {
            // The tooltips of the newest log with the server's zone and the oldest without it.
            QLabel tip;
            tip.setText(
                view->model()->index(1, 0).data(Qt::ToolTipRole).toString() + QLatin1Char('\n') +
                view->model()->index(view->model()->rowCount() - 1, 0).data(Qt::ToolTipRole).toString());
            tip.setMargin(6);
            tip.setStyleSheet(QStringLiteral("background: #ffffdc; border: 1px solid #777;"));
            tip.adjustSize();
            ctx.Save("loglist-time-tooltip-" + lower,
                     QStringLiteral("Log list in %1: the time tooltips, with the server's zone and without")
                         .arg(QLatin1String(code)),
                     tip);
        }
        RemoteLog_Destroy();
        Pump(100);
    }
    // The shots after these see the module's own words again.
    for (const std::string& key : keys) api.SetOption(key.c_str(), "");
    api.SetOption("LanguageCode", "");
}
