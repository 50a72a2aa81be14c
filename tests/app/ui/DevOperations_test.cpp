// Device operations through the main window off screen, against a simulated server on
// loopback: a door's menu choice reaches the server with its arguments, writes one
// operator-action entry and is confirmed beside the tree; a refused operation shows the
// server's reason there (no modal box) and is audited; with the setting, a command that opens
// asks first in the skinned message dialog; the rights file decides what the menus allow and
// whether the window may close.
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "app/FolderSet.h"
#include "app/ui/KylMgrAssistantDlg.h"
#include "language/Language.h"
#include "session/HostListCipher.h"
#include "session/HostListKey.h"
#include "tools/kylweb-sim/Simulator.h"
#include "uikit/ColorEdit.h"
#include "uikit/FeedbackStrip.h"
#include "uikit/MsgDlg.h"
#include "uikit/NoticeBar.h"

namespace fs = std::filesystem;

namespace {

const char* const kHostGuid = "6FA459EA-EE8A-3CA4-894E-DB77E1603550";
const char* const kUserGuid = "4B594C41-0000-4000-8000-0000000000AB";

class CTestDlg : public CKylMgrAssistantDlg {
public:
    using CKylMgrAssistantDlg::CKylMgrAssistantDlg;
    std::vector<QString> messages;
    std::vector<DEVOPRECORD> records;
    std::vector<QString> questions;
    bool realQuestions = false;  // the skinned message dialog itself asks
    bool answer = false;

protected:
    bool AskOperator(const QString& question) override {
        questions.push_back(question);
        return realQuestions ? CKylMgrAssistantDlg::AskOperator(question) : answer;
    }
    void ShowMessage(const QString& text, uint32_t) override { messages.push_back(text); }
    void WriteOperatorAction(const DEVOPRECORD& record) override {
        records.push_back(record);
        CKylMgrAssistantDlg::WriteOperatorAction(record);
    }
};

// Picks item `id` of the next pop-up (0: closes it) and notes whether each item was enabled.
void PickNext(std::vector<std::pair<int, bool>>& seen, int id) {
    QTimer::singleShot(0, [&seen, id] {
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr);
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            seen.emplace_back(a->data().toInt(), a->isEnabled());
            if (a->data().toInt() == id) menu->setActiveAction(a);
        }
        QTest::keyClick(menu, id ? Qt::Key_Return : Qt::Key_Escape);
        if (menu->isVisible()) menu->close();
    });
}

std::string Arg(const kylsim::OperationRecord& op, const std::string& name) {
    for (const auto& [k, v] : op.args)
        if (k == name) return v;
    return "?";
}

}  // namespace

class DevOperationsTest : public QObject {
    Q_OBJECT

private:
    std::string m_root;
    std::string m_data;
    std::unique_ptr<kylsim::CSimulator> m_sim;

    void WriteRights(const std::string& text, mode_t mode = 0600) {
        const std::string path = m_root + "rights.txt";
        std::ofstream(path, std::ios::trunc) << text;
        ::chmod(path.c_str(), mode);
        ::setenv("KYLMA_RIGHTS_FILE", path.c_str(), 1);
    }

    void WriteHostList() {
        const std::string json = std::string("{\"HostList\":[{\"HostGUID\":\"") + kHostGuid +
                                 "\",\"HostName\":\"North\",\"Address\":\"127.0.0.1\",\"LoginID\":\"admin\","
                                 "\"LoginPW\":\"admin\",\"wWebPort\":" +
                                 std::to_string(m_sim->Port(0)) + "}]}";
        std::vector<uint8_t> cipher;
        QVERIFY(HostListFile_Encrypt(json, HostListKey_Default(), cipher));
        std::ofstream(m_data + "KylMgrAssistant.rec", std::ios::binary)
            .write(reinterpret_cast<const char*>(cipher.data()), std::streamsize(cipher.size()));
        std::ofstream(m_data + "Monitor-Desk1.ini")
            << "[Monitor]\nNum=1\nName=Front desk\n[0]\nGUID=" << kHostGuid << "\nEnable=1\n";
    }

    // Runs the window until the server's doors are in the tree and the operation client may send.
    static void BringUp(CTestDlg& dlg, kylsim::CSimulator& sim) {
        QVERIFY(dlg.OnCreate() == 0 && dlg.OnInitDialog());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTRY_VERIFY_WITH_TIMEOUT(Door(dlg) != nullptr, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!sim.ClientGuids(0).empty(), 15000);
    }

    static QTreeWidgetItem* Door(CTestDlg& dlg) {
        QTreeWidgetItemIterator it(dlg.HostList()->Tree());
        for (; *it; ++it) {
            const auto* v = dlg.HostList()->View(CQnGroupTree::NodeDataOf(*it));
            if (v && v->kind == 3) return *it;
        }
        return nullptr;
    }

    static void RightClick(CTestDlg& dlg, QTreeWidgetItem* item) {
        dlg.HostList()->QnTree_OnRightClick(CQnGroupTree::kCtrlId, item, CQnGroupTree::NodeDataOf(item),
                                            QPoint(60, 60));
    }

private slots:
    void initTestCase() {
        auto language = std::make_shared<CLanguage>();
        QVERIFY(language->Load(KYL_TEST_LANGUAGE_FILE));
        SetAppLanguage(language);
    }

    void init() {
        char dir[] = "/tmp/kyldevopXXXXXX";
        QVERIFY(::mkdtemp(dir));
        m_root = std::string(dir) + "/";
        m_data = m_root + "data/";
        fs::create_directories(m_data);
        fs::create_directories(m_root + "ipc");
        fs::permissions(m_root + "ipc", fs::perms::owner_all);
        ::setenv("KYLMA_IPC_DIR", (m_root + "ipc").c_str(), 1);
        fs::create_directories(m_root + "prog/KylMgrAssistant");
        fs::copy(KYL_TEST_STYLE_DIR, m_root + "prog/KylMgrAssistant/Style1", fs::copy_options::recursive);
        // The program loads the log-list module from its own folder.
        fs::copy(KYL_TEST_MODULE_FILE, m_root + "prog/RemoteLogDll.so");
        // The live-view child is started from the program folder.
        fs::create_symlink(KYL_TEST_LUMBOX_EXE, m_root + "prog/lumbox");
        CFolderSet folders;
        QVERIFY(folders.Build(m_root + "prog/", m_data, 1));
        SetFolderSet(folders);

        kylsim::Scenario sc;
        sc.server.logRates.fill(0);
        sc.server.statusChangesPerSecond = 0;
        sc.server.controllers = 1;
        sc.server.lprUnits = 0;
        sc.server.ioboxes = 0;
        sc.server.dvrsPerType = 0;
        m_sim = std::make_unique<kylsim::CSimulator>(sc);
        QVERIFY(m_sim->Start());
        WriteHostList();
        WriteRights(std::string("user=") + kUserGuid + "\nrights=22,23\n");
    }

    void cleanup() {
        m_sim.reset();
        ::unsetenv("KYLMA_RIGHTS_FILE");
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    void aDoorChoiceReachesTheServerAndARefusalShowsTheNotice() {
        CTestDlg dlg("Desk1", 1, 0);
        BringUp(dlg, *m_sim);
        if (QTest::currentTestFailed()) return;
        QTreeWidgetItem* door = Door(dlg);
        const TREENODEINFO info = *dlg.HostList()->Model().NodeInfo(CQnGroupTree::NodeDataOf(door));

        std::vector<std::pair<int, bool>> seen;
        PickNext(seen, 1);  // unlock
        RightClick(dlg, door);
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->Operations(0).size(), size_t(1), 10000);
        const kylsim::OperationRecord op = m_sim->Operations(0)[0];
        QCOMPARE(op.action, std::string("DOOR_OPERATION"));
        QCOMPARE(Arg(op, "ctrl_id"), std::to_string(info.deviceId));
        QCOMPARE(Arg(op, "dr_id"), std::to_string(info.subId));
        QCOMPARE(Arg(op, "operation"), std::string("UNLOCK_DOOR"));
        QVERIFY(op.accepted);
        QCOMPARE(int(dlg.records.size()), 1);
        const DEVOPRECORD& r = dlg.records[0];
        QCOMPARE(r.action, GetLanguageString("IDS_KYLMGR_DOOROP_UNLOCK_DOOR"));
        QCOMPARE(r.hostName, std::string("North"));
        QCOMPARE(QString::fromStdString(r.device2), door->text(0));
        QCOMPARE(kyl::GuidToString(r.user), std::string(kUserGuid));  // from the rights file
        // Carried out: a short line beside the tree, inside the tree panel, away from the views.
        CFeedbackStrip* strip = dlg.OpFeedback();
        QTRY_VERIFY_WITH_TIMEOUT(strip->isVisible(), 10000);
        QCOMPARE(int(strip->Lines().size()), 1);
        QVERIFY(!strip->Lines()[0].failure);
        const QString doorName = door->text(0).section("  [", 0, 0);
        QCOMPARE(
            strip->Lines()[0].text,
            doorName + " of North: " + QString::fromStdString(GetLanguageString("IDS_KYLMGR_OPDONE_OPENED")));
        QVERIFY(dlg.HostList()->geometry().contains(strip->geometry()));
        QVERIFY(!strip->geometry().intersects(
            QRect(dlg.CurrentLayout().zone.left, dlg.CurrentLayout().zone.top,
                  dlg.CurrentLayout().zone.Width(), dlg.CurrentLayout().zone.Height())));
        QVERIFY(!dlg.OpFailNotice()->isVisible());

        // The server refuses the next one: the line names server, door, operation and why.
        kylsim::FaultSettings refuse;
        refuse.refuseOperations = true;
        m_sim->SetFaults(0, refuse);
        PickNext(seen, 1);  // unlock again
        RightClick(dlg, door);
        // (The confirmation above may have faded meanwhile on a slow machine.)
        const auto refusal = [strip] {
            for (const CFeedbackStrip::LINE& l : strip->Lines())
                if (l.failure) return l;
            return CFeedbackStrip::LINE{};
        };
        QTRY_VERIFY_WITH_TIMEOUT(refusal().failure, 10000);
        QCOMPARE(m_sim->Operations(0).size(), size_t(2));
        QVERIFY(!m_sim->Operations(0)[1].accepted);
        const CFeedbackStrip::LINE line = refusal();
        QVERIFY2(line.text.startsWith(doorName + " of North (127.0.0.1): "), qPrintable(line.text));
        QVERIFY2(
            line.text.contains(QString::fromStdString(GetLanguageString("IDS_KYLMGR_DOOROP_UNLOCK_DOOR"))),
            qPrintable(line.text));
        QVERIFY2(line.text.endsWith(QString::fromStdString(GetLanguageString("IDS_KYLMGR_OPERR_REFUSED"))),
                 qPrintable(line.text));
        QVERIFY(dlg.messages.empty());  // no modal box
        QVERIFY(!dlg.OpFailNotice()->isVisible());
        // The menu's entry, then the failure's entry.
        QTRY_COMPARE(int(dlg.records.size()), 3);
        QCOMPARE(dlg.records[2].action, GetLanguageString("IDS_KYLMGR_OP_FAIL_MSG"));
        QCOMPARE(QString::fromStdString(dlg.records[2].device1), door->text(0));
        // The window stays usable: the refusal closes with its button.
        strip->findChild<QAbstractButton*>("FeedbackClose")->click();
        QTRY_VERIFY(!refusal().failure);
        // With the tree panel hidden the lines move to the log list's corner, still clear of
        // the live views.
        dlg.HeaderButton(CKylMgrAssistantDlg::kIdTreeToggle)->click();
        QTRY_VERIFY(!dlg.IsTreeShown());
        strip->AddFailure("a line to place");
        const kylma::KYLRECT& list = dlg.CurrentLayout().logList;
        QVERIFY(QRect(list.left, list.top, list.Width(), list.Height()).contains(strip->geometry()));
        QVERIFY(strip->isVisible());
    }

    void withTheSettingADoorOpensOnlyAfterYes() {
        std::ofstream(m_data + "KylMgrAssistant.ini") << "[Operations]\nConfirmOpen=1\n";
        CTestDlg dlg("Desk1", 1, 0);
        BringUp(dlg, *m_sim);
        if (QTest::currentTestFailed()) return;
        QTreeWidgetItem* door = Door(dlg);
        const QString doorName = door->text(0).section("  [", 0, 0);
        std::vector<std::pair<int, bool>> seen;

        // The skinned message dialog asks, No has the focus; No sends nothing and records nothing.
        dlg.realQuestions = true;
        QString shown;
        bool noFocused = false;
        // Watches for the dialog from the menu's and the dialog's own loops.
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* box = qobject_cast<CMsgDlg*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            watch.stop();
            shown = box->MessageBox()->toPlainText();
            noFocused = box->Layout().focus == kyl::MsgDlgResult::no;
            box->Button(kyl::MsgDlgResult::no)->click();
        });
        watch.start();
        PickNext(seen, 1);  // unlock
        RightClick(dlg, door);
        QCOMPARE(int(dlg.questions.size()), 1);
        QVERIFY(noFocused);
        QCOMPARE(shown, dlg.questions[0]);
        QVERIFY2(dlg.questions[0].contains(doorName + " of North"), qPrintable(dlg.questions[0]));
        QVERIFY(dlg.questions[0].contains(
            QString::fromStdString(GetLanguageString("IDS_KYLMGR_DOOROP_UNLOCK_DOOR"))));
        QTest::qWait(300);
        QVERIFY(m_sim->Operations(0).empty());
        QVERIFY(dlg.records.empty());

        // Yes sends it; a command that does not open never asks.
        dlg.realQuestions = false;
        dlg.answer = true;
        PickNext(seen, 1);
        RightClick(dlg, door);
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->Operations(0).size(), size_t(1), 10000);
        QCOMPARE(Arg(m_sim->Operations(0)[0], "operation"), std::string("UNLOCK_DOOR"));
        PickNext(seen, 2);  // lock down
        RightClick(dlg, door);
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->Operations(0).size(), size_t(2), 10000);
        QCOMPARE(int(dlg.questions.size()), 2);
        QCOMPARE(int(dlg.records.size()), 2);
    }

    void withoutTheOperationRightDoorCommandsAreGreyed() {
        WriteRights(std::string("user=") + kUserGuid + "\nrights=22\n");
        CTestDlg dlg("Desk1", 1, 0);
        BringUp(dlg, *m_sim);
        if (QTest::currentTestFailed()) return;
        std::vector<std::pair<int, bool>> seen;
        PickNext(seen, 1);
        RightClick(dlg, Door(dlg));
        QCOMPARE(int(seen.size()), 15);
        for (int i = 0; i < 5; ++i) QVERIFY(!seen[i].second);
        QTest::qWait(200);
        QVERIFY(m_sim->Operations(0).empty());
        QVERIFY(dlg.records.empty());
    }

    void closingNeedsRight22() {
        // Missing, malformed or open to others: no operator, no right; the window stays.
        const std::pair<std::string, mode_t> refused[] = {
            {std::string("user=") + kUserGuid + "\nrights=23\n", 0600},
            {std::string("user=") + kUserGuid + "\nrights=22,x\n", 0600},
            {std::string("user=") + kUserGuid + "\nrights=22\n", 0644},
        };
        for (const auto& [text, mode] : refused) {
            WriteRights(text, mode);
            CTestDlg dlg("Desk1", 1, 0);
            QSignalSpy finished(&dlg, &QDialog::finished);
            QVERIFY(dlg.OnCreate() == 0 && dlg.OnInitDialog());
            dlg.RequestClose();
            QCOMPARE(int(dlg.messages.size()), 1);
            QCOMPARE(dlg.messages[0], QString::fromStdString(GetLanguageString("IDS_NO_PRIVILEGE")));
            QTest::qWait(50);
            QCOMPARE(finished.count(), 0);
        }
        WriteRights(std::string("user=") + kUserGuid + "\nrights=22\n");
        CTestDlg dlg("Desk1", 1, 0);
        QSignalSpy finished(&dlg, &QDialog::finished);
        QVERIFY(dlg.OnCreate() == 0 && dlg.OnInitDialog());
        dlg.RequestClose();
        QVERIFY(finished.wait(10000));
        QVERIFY(dlg.messages.empty());
    }
};

QTEST_MAIN(DevOperationsTest)
#include "DevOperations_test.moc"
