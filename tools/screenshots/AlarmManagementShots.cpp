// The alarm management widgets in English and Japanese, fed with the data a desk would give
// them: the shelve dialog (the form with a reason, and a refusal), the shelved list, the
// instructions and journal of a forced door, and the report of the last shift and 30 days.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QPalette>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <memory>

#include "alarms/AlarmReport.h"
#include "alarms/AlarmSettings.h"
#include "alarms/AlarmShelving.h"
#include "language/Language.h"
#include "modules/remotelog/AlarmDetailPane.h"
#include "modules/remotelog/AlarmReportWindow.h"
#include "modules/remotelog/ShelveDialog.h"
#include "modules/remotelog/ShelvedListView.h"
#include "tools/screenshots/ShotRegistry.h"

namespace {

// Times in this file are int64_t epoch milliseconds and these constants are spans of them, so 47 *
// kMin is 2,820,000 ms.
constexpr int64_t kMin = 60000;
constexpr int64_t kHour = 60 * kMin;
constexpr int64_t kDay = 24 * kHour;

using LOOKUP = std::function<QString(const char*, const char*)>;

// Chooses between an English and a Japanese literal for the invented data. Pick hands back one of
// the two pointers it was given, so nothing is copied or owned.
struct WORDS {
    bool ja = false;
    const char* Pick(const char* en, const char* ja_) const { return ja ? ja_ : en; }
};

// Builds one report, either for 30 days or for a shift. Only perDay and total depend on from; the
// remaining figures are constants or offsets back from now, chosen by days30.
kylalarm::ALARMREPORT Report(int64_t now, int64_t from, bool days30, const WORDS& w) {
    kylalarm::ALARMREPORT r;
    r.fromMs = from;
    r.toMs = now;
    // A week-day rhythm with a busy Monday and a flood one afternoon.
    const QDate first = QDateTime::fromMSecsSinceEpoch(from).date();
    // Both ends are local dates and the loop includes both, so a period of 30 days normally gives
    // 31 entries, with i = 30 for today. A shift that runs over midnight gives two entries.
    const QDate last = QDateTime::fromMSecsSinceEpoch(now).date();
    int i = 0;
    for (QDate d = first; d <= last; d = d.addDays(1), ++i) {
        // (i * 37) % 23 scatters the counts without random numbers, so the same dates give the
        // same bars. For i = 1 it is 14: 32 alarms on a Tuesday, 57 on a Monday, 20 on a Saturday.
        // The lowest possible result is 18 - 12 = 6, so a count cannot turn negative. A shift has
        // a flat 31 for each date it touches.
        int64_t count =
            days30 ? 18 + (i * 37) % 23 + (d.dayOfWeek() == 1 ? 25 : 0) - (d.dayOfWeek() > 5 ? 12 : 0) : 31;
        // The formula reaches at most 18 + 22 + 25 = 65, so 96 stands out from every other day.
        // Index 17 is normally 13 days before today.
        if (days30 && i == 17) count = 96;
        // Each entry is keyed by local midnight of its day, and total is summed from the same
        // counts, so the two agree.
        r.perDay.emplace_back(QDateTime(d, QTime(0, 0)).toMSecsSinceEpoch(), count);
        r.total += count;
    }
    // The rates, the peak and the flood figures are typed in, not worked out from perDay. Whoever
    // changes the day counts above has to adjust them by hand.
    r.per10MinMean = days30 ? 0.21 : 0.65;
    r.per10MinPeak = days30 ? 14 : 6;
    // For 30 days this is 13 days and 5 hours back, which falls on the day with 96 alarms once the
    // local time is past five in the morning.
    r.peakAtMs = days30 ? now - 13 * kDay - 5 * kHour : now - 3 * kHour;
    // The flood time and the number of flood periods go together: 50 minutes in 5 periods is ten
    // minutes each, and a shift has zero for both.
    r.floodMs = days30 ? 50 * kMin : 0;
    r.floodPeriods = days30 ? 5 : 0;
    // The English name comes first and the Japanese second. The rows run parallel to counts below,
    // and the 30-day report reads all ten, so both arrays must keep at least ten entries.
    const char* doors[][2] = {{"Back door", "通用口"},       {"Loading bay", "搬入口"},
                              {"Server room", "サーバー室"}, {"Front door", "正面玄関"},
                              {"Roof hatch", "屋上ハッチ"},  {"Car park gate", "駐車場ゲート"},
                              {"Lab 2", "ラボ 2"},           {"Archive", "書庫"},
                              {"Stairwell B", "B 階段"},     {"Cafeteria", "食堂"}};
    // In falling order, so the rows are added with the noisiest door first and need no sorting
    // here.
    const int counts[] = {148, 97, 64, 51, 40, 33, 21, 17, 12, 9};
    // A shift takes the first four doors with scaled counts: 148 / 12 + 1 = 13, then 9, 6 and 5.
    // The integer division rounds down and the + 1 keeps a small count from becoming zero. Indexes
    // 2, 5 and 8 are placed at the second site.
    for (int d = 0; d < (days30 ? 10 : 4); ++d)
        r.noisiest.push_back({"k" + std::to_string(d), w.Pick(doors[d][0], doors[d][1]),
                              d % 3 == 2 ? w.Pick("North gate", "北門") : w.Pick("Head office", "本社"),
                              days30 ? counts[d] : counts[d] / 12 + 1});
    // This alarm has been standing for 51 hours and appears in both reports; the 26-hour one below
    // is added for 30 days only.
    r.standing = {{w.Pick("North gate", "北門"),
                   w.Pick("Controller 2 / Roof hatch", "コントローラー 2 / 屋上ハッチ"),
                   w.Pick("Door held open", "扉開放継続"), now - 2 * kDay - 3 * kHour}};
    if (days30)
        r.standing.push_back({w.Pick("Car park", "駐車場"), w.Pick("Lane 2 out", "レーン 2 出口"),
                              w.Pick("Tamper alarm", "いたずら警報"), now - 26 * kHour});
    r.ackCount = days30 ? 702 : 29;
    // The acknowledgement times are milliseconds. The 90th percentile must not be below the
    // median: 380 s against 52 s for 30 days, 160 s against 38 s for the shift.
    r.ackMedianMs = days30 ? 52000 : 38000;
    r.ackP90Ms = days30 ? 6 * kMin + 20000 : 2 * kMin + 40000;
    // Each row is the person, the number of shelvings and their total time in milliseconds, with
    // the highest number first.
    if (days30)
        r.shelving = {{"Ann Lee", 14, 9 * kHour + 40 * kMin},
                      {"Omar Haddad", 6, 3 * kHour + 15 * kMin},
                      {"Kenji Sato", 2, 30 * kMin}};
    else
        r.shelving = {{"Ann Lee", 1, kHour}};
    return r;
}

// A dark desk's palette: the widgets paint with the palette alone, so they must read on it.
QPalette DarkPalette() {
    // A setColor call without a colour group sets the role for the active, inactive and disabled
    // groups alike.
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    p.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
    p.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    p.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x8e, 0xd8));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x6c, 0xb4, 0xff));
    p.setColor(QPalette::Mid, QColor(0x55, 0x55, 0x55));
    // These two must come after the general WindowText and ButtonText calls, which would otherwise
    // overwrite the disabled greys with the normal text colour.
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x90, 0x90, 0x90));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return p;
}

}  // namespace

// Takes the whole set of images once in each language. The file names end in the lower-case
// language code, which keeps the two passes from overwriting each other.
KYL_SHOTS(AlarmManagement) {
    const std::string file = QDir(QString::fromStdString(ctx.styleFolder))
                                 .absoluteFilePath("../KylMgrAssistant.xml")
                                 .toStdString();
    // Default settings; they decide where the shift starts and ends for the dialog, the list and
    // the report.
    const kylalarm::ALARMSETTINGS settings;
    // Read once, so the times in all images are measured from the same moment. It is the real
    // clock, so the pictured dates change from run to run.
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    for (auto [code, langId] : {std::pair{"EN", uint16_t(0x0409)}, std::pair{"JPN", uint16_t(0x0411)}}) {
        // The folder does not exist, so no brand file is found and the language id passed here
        // decides the language.
        auto language = std::make_shared<CLanguage>(langId, std::string("/nonexistent/"));
        // A language that cannot be loaded counts as one failure, and the loop still goes on to
        // the other one.
        if (!language->Load(file)) {
            std::fprintf(stderr, "kyl-screenshots: no %s texts in %s\n", code, file.c_str());
            ++ctx.failures;
            continue;
        }
        // Looks up a widget text by key and falls back to the English text when the language has
        // none. The lambda holds its own shared_ptr, so the language lives as long as any copy of
        // the lambda.
        const LOOKUP text = [language](const char* key, const char* english) {
            const std::string t = language->GetString(key);
            return t.empty() ? QString::fromUtf8(english) : QString::fromStdString(t);
        };
        const WORDS w{std::string(code) == "JPN"};
        const QString lower = QString::fromLatin1(code).toLower();
        const QString lang = QString::fromLatin1(code);

        // The shelve dialog with the operator's reason, and refused for a critical alarm.
        CShelveDialog::TARGET target;
        target.server = w.Pick("Head office", "本社");
        target.place = w.Pick("Controller 1 / Loading bay", "コントローラー 1 / 搬入口");
        target.condition = w.Pick("Door held open", "扉開放継続");
        target.nowMs = now;
        // Worked out from the same now as the rest of the target. The second row of the shelved
        // list uses this value again as its end time.
        target.shiftEndMs = kylalarm::ShelveUntilMs(settings, kylalarm::ShelvePeriod::endOfShift, now);
        {
            CShelveDialog dialog(target, CShelveDialog::TEXTS::FromLanguage(text));
            dialog.SetPeriod(kylalarm::ShelvePeriod::hour1);
            // The field is found by its object name. findChild returns null when no child matches,
            // so the name must stay the one the dialog gives its line edit.
            dialog.findChild<QLineEdit*>("ShelveReason")
                ->setText(QString::fromUtf8(
                    w.Pick("Delivery until 11:00, door wedged", "11:00 まで搬入のため扉を固定")));
            ctx.Save("alarm-shelve-" + lower,
                     "Shelve dialog in " + lang + ": period, end of the shift, reason", dialog);
        }
        {
            // A copy of the first target with only place, condition and refusal changed; the
            // server, the clock and the shift end carry over.
            CShelveDialog::TARGET refused = target;
            refused.place = w.Pick("Controller 1 / Server room", "コントローラー 1 / サーバー室");
            refused.condition = w.Pick("Door forced open", "扉こじ開け");
            refused.refusal = w.Pick("Critical alarms cannot be shelved", "緊急アラームは保留できません");
            CShelveDialog dialog(refused, CShelveDialog::TEXTS::FromLanguage(text));
            ctx.Save("alarm-shelve-refused-" + lower,
                     "Shelve dialog in " + lang + ": a critical alarm refused", dialog);
        }

        // The shelved list: three shelvings, one about to end.
        {
            CShelvedListView view(CShelvedListView::TEXTS::FromLanguage(text));
            view.resize(1000, 200);
            // Row a is the alarm of the dialog above. Rows b and c start as copies of it, so a
            // field they do not set, such as the server in c, keeps the value from a.
            CShelvedListModel::ROW a;
            a.key = "a";
            a.server = target.server;
            a.place = target.place;
            a.condition = target.condition;
            a.priority = kylalarm::AlarmPriority::medium;
            a.user = "Ann Lee";
            a.reason = w.Pick("Delivery until 11:00, door wedged", "11:00 まで搬入のため扉を固定");
            a.untilMs = now + 47 * kMin;
            CShelvedListModel::ROW b = a;
            b.key = "b";
            b.server = w.Pick("North gate", "北門");
            b.place = w.Pick("Controller 2 / Roof hatch", "コントローラー 2 / 屋上ハッチ");
            b.condition = w.Pick("Tamper alarm", "いたずら警報");
            b.priority = kylalarm::AlarmPriority::high;
            b.user = "Omar Haddad";
            b.reason = w.Pick("Sensor replaced tomorrow, ticket 4411", "明日センサー交換 (チケット 4411)");
            b.untilMs = target.shiftEndMs;
            CShelvedListModel::ROW c = a;
            c.key = "c";
            c.place = w.Pick("Lane 1 in", "レーン 1 入口");
            c.condition = w.Pick("Stream lost", "映像喪失");
            c.priority = kylalarm::AlarmPriority::low;
            c.user = "Kenji Sato";
            c.reason = w.Pick("Camera being cleaned", "カメラ清掃中");
            // Forty seconds left, against 47 minutes for row a, to show a shelving that is about
            // to end.
            c.untilMs = now + 40000;
            // The rows get the same now from which their end times were built, so the time left is
            // not shifted by the time spent on earlier images.
            view.SetRows({a, b, c}, now);
            // Selects the second row so that the image shows the selection colours as well.
            view.View()->selectRow(1);
            ctx.Save("alarm-shelved-list-" + lower,
                     "Shelved list in " + lang + ": who, why, until and the time left", view);
            // A fresh view that never receives rows, which gives the empty state without clearing
            // the filled one.
            CShelvedListView empty(CShelvedListView::TEXTS::FromLanguage(text));
            empty.resize(600, 120);
            ctx.Save("alarm-shelved-empty-" + lower, "Shelved list in " + lang + ": none shelved", empty);
        }

        // The instructions (Markdown) and the journal of a forced door.
        {
            CAlarmDetailPane pane(CAlarmDetailPane::TEXTS::FromLanguage(text));
            pane.resize(460, 560);
            // The sample uses a heading, a numbered list, bold text, a quote and a link, so one
            // image covers each of these Markdown forms. The link also puts the palette's Link
            // colour to use in the dark image.
            const char* instructions =
                w.ja ? "## こじ開け\n\n1. **巡回員を呼ぶ** (内線 2100)\n2. カメラ 3 で通用口を確認する\n"
                       "3. 最後に通行したカードの番号を記録する\n\n> 一人で現場に入らないこと。\n\n"
                       "[警備計画](https://intranet.example/plan)"
                     : "## Forced open\n\n1. **Call the patrol** (ext. 2100)\n2. Check camera 3 on the back "
                       "door\n"
                       "3. Note the badge of the last access\n\n> Do not go in alone.\n\n"
                       "[Site security plan](https://intranet.example/plan)";
            pane.SetAlarm(
                w.Pick("Head office, Controller 1 / Back door: Door forced open",
                       "本社、コントローラー 1 / 通用口: 扉こじ開け"),
                instructions,
                {{"Ann Lee", now - 12 * kMin, w.Pick("Patrol on the way", "巡回員が向かっています")},
                 {"Omar Haddad", now - 4 * kMin,
                  w.Pick("Camera 3: nobody at the door. Last badge 40217 (J. Berg)",
                         "カメラ 3: 扉付近に人なし。最後のカード 40217 (J. Berg)")}});
            ctx.Save("alarm-detail-" + lower,
                     "Instructions and journal in " + lang + ": Markdown and two notes", pane);
            // The dark image is taken in the English pass only, so its fixed file name is written
            // once. The pane is destroyed at the end of this block, so the palette need not be put
            // back.
            if (!w.ja) {
                pane.setPalette(DarkPalette());
                ctx.Save("alarm-detail-dark-en", "Instructions and journal on a dark palette", pane);
            }
        }

        // The report with both periods.
        {
            CAlarmReportWindow window(CAlarmReportWindow::TEXTS::FromLanguage(text));
            window.resize(960, 760);
            const int64_t shiftStart = kylalarm::ShiftStartMs(settings, now);
            // The shift report goes first and the 30-day report second, matching tab 0 and tab 1
            // selected below.
            window.ShowReport(Report(now, shiftStart, false, w), Report(now, now - 30 * kDay, true, w));
            window.Tabs()->setCurrentIndex(1);
            ctx.Save("alarm-report-" + lower, "Alarm report in " + lang + ": the last 30 days", window);
            if (!w.ja) {
                window.setPalette(DarkPalette());
                ctx.Save("alarm-report-dark-en", "Alarm report on a dark palette: the last 30 days", window);
                // An empty palette drops the dark colours and lets the window inherit again.
                // Without it the English shift and error images below would be dark too.
                window.setPalette(QPalette());
            }
            window.Tabs()->setCurrentIndex(0);
            ctx.Save("alarm-report-shift-" + lower, "Alarm report in " + lang + ": the last shift", window);
            // Comes last because the images before it need the reports on show. The message is the
            // same in both languages; only the text around it comes from the language file.
            window.ShowError(w.Pick("database is locked", "database is locked"));
            ctx.Save("alarm-report-error-" + lower,
                     "Alarm report in " + lang + ": the store could not be read", window);
        }
    }
}
