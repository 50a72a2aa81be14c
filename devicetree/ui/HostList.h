#pragma once
// The device tree panel: every host of the host list with its devices, their live status,
// alarms and server state, in one owner-drawn tree. The model (plain C++) decides what each
// node shows; this window only shows it.
//
// Threads: hosts are added, refreshed and removed on the session-control thread (with the
// session map's lock held); device lists and connection states arrive on session worker
// threads and are queued to the panel's "HostList" thread, which runs them through the model.
// Every change to the tree reaches the window thread as a queued call carrying the edits by
// value, in the order the model produced them; no thread ever waits for the window thread.
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "alarms/AlarmSettings.h"
#include "devicetree/DeviceOpMenu.h"
#include "devicetree/HostListCallBack.h"
#include "devicetree/HostTreeModel.h"
#include "devicetree/TreeExpansion.h"
#include "devicetree/TreeIndex.h"
#include "devicetree/ui/QnGroupTree.h"
#include "session/TreeHostCallback.h"
#include "webclient/WorkerThread.h"

class QLineEdit;
class QListWidget;
class QToolButton;

class CHostList : public QWidget, public CMyGroupTreeCtrl, public CTreeHostCallback {
    Q_OBJECT

public:
    // Writes the live-view host list from the video devices (any thread but the window's).
    using LiveViewHostsWriter = std::function<void(const std::vector<VIDEODEVICECOPY>&)>;

    explicit CHostList(QWidget* parent = nullptr);
    ~CHostList() override;

    // Reads the tree's skin from the style folder's Skin.ini.
    static bool HostList_LoadSkin(const std::string& styleFolder, QNGROUPTREESKIN& skin);
    bool HostList_Create(QWidget* parent, const std::string& styleFolder, const QNGROUPTREESKIN& skin,
                         CHostListCallBack* callback);
    void SetLiveViewHostsWriter(LiveViewHostsWriter writer) { m_writeLiveViewHosts = std::move(writer); }
    // The rights, the operator and the operator-action entry of the operation menus.
    void SetOpMenuHooks(DEVOPMENUHOOKS hooks) { m_opHooks = std::move(hooks); }
    // The alarm priorities doors and alarm counts are coloured by (the data folder's settings,
    // read once at start; window thread).
    void SetAlarmSettings(kylalarm::ALARMSETTINGS settings);

    // Host list loading (session-control thread).
    bool HostList_AddHost(std::unique_ptr<KYLHOSTINFO> host) override;
    bool HostList_UpdateHost(const KYLHOSTINFO& host) override;
    void HostList_DeleteHost(const kyl::GUID& hostGuid) override;
    void HostList_DeleteHosts(const std::vector<kyl::GUID>& hostGuids) override;

    // Session worker threads: queued to the "HostList" thread.
    void HostList_PushDeviceList(KYLDEVICELIST snapshot, const kyl::GUID& hostGuid);
    void HostList_PushDeviceReset(const kyl::GUID& hostGuid, int deviceKind, int deviceId);
    void HostList_PushConnState(const kyl::GUID& hostGuid, const KYLCONNSTATUS& status);

    // The live-view state of a camera node (0 idle, 1 live, 2 lost); any thread.
    void HostList_SetCameraViewState(int camera, const kyl::GUID& deviceGuid, int state);
    // Stops the "HostList" thread (queued work dropped), then removes every host.
    void Clear();

    // Selects the node an alarm or log row names, expands its branch and scrolls to it (window
    // thread), also in problems-only mode. statusKind: 0 for a log row (category 0 access, 1
    // alarm, 2 event: door by controller and door id, or the controller when pointId is -1;
    // 3 LPR: lane by LPR unit and lane id, or the unit; 5 IO box: the input or else the output
    // by box and point id, or the box; no device id: the host), 1 door (controller, door),
    // 2 host, 3 stream (camera number in deviceId, the video device's GUID). False, with the
    // selection left alone, when no node matches.
    bool SelectDevice(const kyl::GUID& hostGuid, int statusKind, int category, int deviceId, int pointId,
                      const kyl::GUID& deviceGuid);

    // With more hosts than this each host starts collapsed, its row showing its alarm count.
    static constexpr int kCollapseAbove = 20;
    // Match rows listed under the search field (every match is still reached with F3).
    static constexpr int kListedMatches = 200;

    // The search (Ctrl+Shift+F, or typing in the tree): the matches listed with their paths,
    // the first selected; Enter and F3 go to the next one, Shift+F3 to the one before.
    void FindNext(int step);
    const std::vector<uint64_t>& Matches() const { return m_matchIds; }
    // Problems only (the button, Ctrl+Shift+P): only what needs the operator, with its
    // ancestors, their branches expanded; off gives back the operator's own expansion.
    void SetProblemsOnly(bool on);
    bool ProblemsOnly() const { return m_problemsOnly; }
    QLineEdit* SearchField() const { return m_search; }
    QListWidget* MatchList() const { return m_matches; }
    QToolButton* ProblemsButton() const { return m_problemsButton; }
    // The window thread's record of the nodes (window thread).
    const CTreeIndex& Index() const { return m_index; }

    // Any thread: copies taken under the model's lock.
    CHostTreeModel& Model() { return *m_model; }
    CQnGroupTree* Tree() const { return m_tree; }

    // What the window shows of a node (kind, text, door flags, host state, stale): the
    // index's record of it (window thread).
    using NODEVIEW = TREEINDEXNODE;
    const NODEVIEW* View(uint64_t nodeId) const { return m_index.Find(nodeId); }
    // Applies edits at once, however long that takes (benchmarks and tests; window thread).
    void ApplyEditsNow(const TREEEDITS& edits);
    // For the benchmark: queue edits as the HostList thread does, and the slices they took.
    void ApplyEditsQueuedForBench(const TREEEDITS& edits) { ApplyEdits(edits); }
    size_t PendingEdits() const { return m_pending.size(); }
    void ResetSliceStats() {
        m_sliceCount = 0;
        m_longestSliceNs = 0;
    }
    int SliceCount() const { return m_sliceCount; }
    qint64 LongestSliceNs() const { return m_longestSliceNs; }
    // Edits applied so far, for tests and benchmarks.
    uint64_t AppliedEdits() const { return m_appliedEdits; }
    // Runs every queued "HostList" item and every queued edit, for tests: the work queue is
    // empty and the window shows all of it when this returns (window thread only).
    void WaitIdleForTest();

    // Tree callbacks.
    bool QnTree_OnGetInfoTip(int ctrlId, QTreeWidgetItem* item, uint64_t nodeData, QString& text) override;
    void QnTree_OnDropOutside(int ctrlId, QTreeWidgetItem* item, uint64_t nodeData, QPoint globalPos,
                              QWidget* dropWindow) override;
    void QnTree_OnDblClick(int ctrlId, QTreeWidgetItem* item, uint64_t nodeData) override;
    void QnTree_OnEnter(int ctrlId, QTreeWidgetItem* item, uint64_t nodeData) override;
    void QnTree_OnIconClick(int ctrlId, QTreeWidgetItem* item, uint64_t nodeData, bool down) override;
    // A collapsed branch's red count of the doors in alarm below it (a host's counts itself
    // too when its server is down).
    int HiddenAlarmCount(QTreeWidgetItem* item) const;
    void DrawHiddenAlarms(QPainter& painter, QTreeWidgetItem* item, const QRect& area, uint32_t alarmColor);
    // The most urgent alarm a row's count holds: its doors in alarm and, for a host, its own state.
    std::optional<kylalarm::AlarmPriority> BadgePriority(QTreeWidgetItem* item);
    bool QnTree_OnDrawItem(QPainter& painter, QTreeWidgetItem* item, uint64_t nodeData, int depth,
                           const QRect& rect, const QNTREEDRAWCONTEXT& context) override;
    void QnTree_OnItemDeleted(uint64_t nodeData) override;
    // The node's operation menu (right click, the context-menu key, Shift+F10).
    void QnTree_OnRightClick(int ctrlId, QTreeWidgetItem* item, uint64_t nodeData, QPoint globalPos) override;
    void QnTree_OnSelChanged(uint64_t oldData, QTreeWidgetItem* item, uint64_t nodeData) override;

signals:
    // After a batch of edits was applied (window thread).
    void editsApplied();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct WORK;
    static void WorkProc(int kind, void* owner, void* item);
    void DoWork(WORK& work);
    // Runs fn (which produces edits under the model's lock) and queues its edits, both under
    // m_postLock, so edits from different threads reach the window in the model's order.
    // False when fn gave no edits (nothing was posted).
    bool PostEdits(const std::function<TREEEDITS()>& fn);
    void ApplyEdits(TREEEDITS edits);
    void DrainEdits();
    void ScheduleDrain();
    void WriteLiveViewHosts();
    void QueueLiveViewHosts();  // "HostList" thread
    void StopWorker();
    void ReportRect();
    void Command(const HOSTLISTCOMMAND& command);

    // Search, problems filter, kept expansion and selection (HostList_Find.cpp).
    void CreateFindBar();
    void LayoutChildren();
    void AfterInsert(const TREEEDIT& e, QTreeWidgetItem* item);
    void AfterDrain();
    QString AccessibleText(uint64_t id, bool description) const;
    void OnExpansionChanged(QTreeWidgetItem* item, bool expanded);
    void OnSearchChanged();
    void RefreshMatches(bool select);
    bool GoTo(uint64_t id);
    void RefreshFilter();
    void ClearFilter();
    std::string Text(const char* key, const char* fallback) const;

    std::unique_ptr<CHostTreeModel> m_model;
    CQnGroupTree* m_tree = nullptr;
    CHostListCallBack* m_callback = nullptr;   // window thread
    LiveViewHostsWriter m_writeLiveViewHosts;  // set before hosts arrive
    DEVOPMENUHOOKS m_opHooks;                  // window thread
    uint32_t m_band = 0xF3E7DF, m_ring = 0xD7C7BB, m_border = 0xA08C79;

    // Taken alone, and held only while the model computes edits and they are posted (neither
    // waits for the window thread), so any thread may take it, the window thread included.
    std::mutex m_postLock;
    CWorkerThread m_worker;
    kylalarm::ALARMSETTINGS m_alarmSettings;         // window thread
    // The most urgent alarm below each row whose count was painted, worked out at its first paint
    // after a change below it (window thread).
    std::unordered_map<uint64_t, int> m_badgePriority;
    // Edits not yet applied: a batch is applied in slices of at most kSliceMs of window time.
    static constexpr int kSliceMs = 8;
    std::deque<TREEEDIT> m_pending;  // window thread
    bool m_drainScheduled = false;   // window thread
    bool m_liveViewHostsQueued = false;  // the "HostList" thread
    int m_sliceCount = 0;            // window thread
    qint64 m_longestSliceNs = 0;     // window thread
    uint64_t m_appliedEdits = 0;     // window thread
    // The search bar and what the tree shows besides the edits (window thread, all of them).
    QLineEdit* m_search = nullptr;
    QToolButton* m_problemsButton = nullptr;
    QListWidget* m_matches = nullptr;
    CTreeIndex m_index;
    CTreeExpansion m_expansion;
    std::vector<uint64_t> m_matchIds;
    int m_matchPos = -1;
    bool m_applying = false;          // edits are being applied: selection changes are not the operator's
    bool m_structureChanged = false;  // nodes came or went since the queue was last empty
    bool m_problemsOnly = false;
    uint64_t m_filterVersion = 0;  // the index's problems version the filter last showed
    uint64_t m_pinned = 0;         // shown in problems-only mode because the operator went to it
    std::unordered_set<uint64_t> m_filterHidden;    // hidden by the filter
    std::unordered_set<uint64_t> m_filterExpanded;  // expanded by the filter
    bool m_resizeArmed = false;      // window thread
    bool m_resizing = false;
    int m_resizeStartX = 0;
    int m_resizeStartWidth = 0;
};
