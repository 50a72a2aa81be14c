#include "devicetree/ui/HostList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <chrono>
#include <future>

#include "devicetree/DeviceStatus.h"
#include "devicetree/StatusAlarms.h"
#include "devicetree/TreeAlarmPriority.h"
#include "devicetree/ui/HostListOpMenu.h"
#include "devicetree/ui/HostListProbe.h"
#include "language/Language.h"
#include "platform/DebugLog.h"
#include "uikit/Skin.h"
#include "uikit/SkinColors.h"

namespace {

constexpr int kDoorImage = 19;
constexpr int kDoorAlarmImage = 20;
constexpr int kDoorOpenOverlay = 21;
constexpr int kKindHost = 300;
constexpr int kKindDoor = 3;
constexpr int kKindCamera = 13;
// Alarm badges of the eight alarm flags, in flag order.
constexpr int kBadges[8] = {1, 3, 5, 7, 9, 11, 13, 15};

void DrawCell(QPainter& p, const QNIMAGELIST* list, int index, int x, int top, int bottom) {
    if (!list || list->IsNull() || index < 0 || index >= list->Count()) return;
    const int y = top + (bottom - list->cellHeight - top) / 2;
    p.drawImage(QPoint(x, y), list->strip,
                QRect(index * list->cellWidth, 0, list->cellWidth, list->cellHeight));
}

int CellWidth(const QNIMAGELIST* list) { return list && !list->IsNull() ? list->cellWidth : 0; }

bool InAlarm(const DOORFLAGS& f) {
    return f.alarm || f.forcedOpen || f.duress || f.depredation || f.fire || f.heldOpen || f.tailgating ||
           f.urgentCode;
}

}  // namespace

struct CHostList::WORK {
    enum Kind {
        deviceList = 1,
        resetIcon = 2,
        connState = 3,
        barrier = 4,
        liveViewHosts = 5
    } kind = deviceList;
    std::shared_ptr<std::promise<void>> reached;  // barrier
    kyl::GUID host;
    KYLDEVICELIST list;
    KYLCONNSTATUS status;
    int deviceKind = 0;
    int deviceId = -1;
};

CHostList::CHostList(QWidget* parent)
    : QWidget(parent), m_model(std::make_unique<CHostTreeModel>([](const std::string& key) {
          // No language loaded: the model's English texts, never the "??" of a missing language.
          const auto language = GetAppLanguage();
          return language ? language->GetString(key) : std::string();
      })) {
    setObjectName("HostList");
    setMouseTracking(true);
    m_worker.Start("HostList", this, &CHostList::WorkProc, CWorkerThread::kInfinite);
    m_worker.SetEnabled(true);
}

CHostList::~CHostList() {
    // The worker goes first: nothing may run the model while the panel is taken apart.
    StopWorker();
    // The children outlive this object's members (the base class deletes them): nothing they
    // report may reach the index or the kept expansion from here on.
    for (QObject* child : {static_cast<QObject*>(m_tree), static_cast<QObject*>(m_search),
                           static_cast<QObject*>(m_matches), static_cast<QObject*>(m_problemsButton)})
        if (child) disconnect(child, nullptr, this, nullptr);
    if (m_tree) {
        m_tree->SetAccessibleText({});
        m_tree->SetItemTextSource({});
    }
}

void CHostList::StopWorker() {
    // Stop drops queued items without freeing them: the queue is emptied here first, with the
    // thread kept from taking more. By now nothing pushes any longer (the sessions stopped).
    m_worker.SetEnabled(false);
    while (void* item = m_worker.GetWork()) delete static_cast<WORK*>(item);
    m_worker.Stop();
}

bool CHostList::HostList_LoadSkin(const std::string& styleFolder, QNGROUPTREESKIN& skin) {
    QnTree_LoadSkin(styleFolder, skin);
    return true;
}

bool CHostList::HostList_Create(QWidget* parent, const std::string& styleFolder, const QNGROUPTREESKIN& skin,
                                CHostListCallBack* callback) {
    if (parent) setParent(parent);
    m_tree = new CQnGroupTree(this);
    QNGROUPTREESKIN treeSkin = skin;
    QFont font = treeSkin.font;
    font.setPointSize(9);
    treeSkin.font = font;
    if (!m_tree->QnTree_Create(styleFolder, treeSkin, this, rect().adjusted(5, 7, -5, -7))) return false;
    m_tree->QnTree_SetCallback(this);
    // The rows show the index's texts: the items keep no copy of their own.
    m_tree->SetItemTextSource([this](uint64_t id) {
        const TREEINDEXNODE* n = m_index.Find(id);
        return n ? QString::fromStdString(n->Text()) : QString();
    });
    CreateFindBar();
    const auto frame = kyl::ReadSkinColorGroup(styleFolder + "Skin.ini", "FuncForm",
                                               std::array<kyl::COLORREF32, 3>{0, 0, 0});
    m_band = frame[0] ? frame[0] : 0xF3E7DF;
    m_ring = frame[1] ? frame[1] : 0xD7C7BB;
    m_border = frame[2] ? frame[2] : 0xA08C79;
    m_callback = callback;
    show();
    return true;
}

bool CHostList::PostEdits(const std::function<TREEEDITS()>& fn) {
    std::lock_guard<std::mutex> lock(m_postLock);
    TREEEDITS edits = fn();
    if (edits.empty()) return false;
    QMetaObject::invokeMethod(
        this, [this, edits = std::move(edits)]() mutable { ApplyEdits(std::move(edits)); },
        Qt::QueuedConnection);
    return true;
}

bool CHostList::HostList_AddHost(std::unique_ptr<KYLHOSTINFO> host) {
    PostEdits([&] { return m_model->AddHost(std::move(host)); });
    return true;
}

bool CHostList::HostList_UpdateHost(const KYLHOSTINFO& host) {
    bool found = false;
    PostEdits([&] { return m_model->UpdateHost(host, &found); });
    return found;
}

void CHostList::HostList_DeleteHost(const kyl::GUID& hostGuid) {
    // A host that is not there gives no edits, and nothing else happens.
    if (!PostEdits([&] { return m_model->DeleteHost(hostGuid); })) return;
    KYL_LOG("Host[%s] Removed (%p)", kyl::GuidToString(hostGuid).c_str(), static_cast<void*>(this));
    // A removed host's cameras, and the credentials that go with them, leave the live-view
    // programs' host list at once.
    WriteLiveViewHosts();
    QMetaObject::invokeMethod(
        this, [this] { Command(HOSTLISTREBUILT{}); }, Qt::QueuedConnection);
}

void CHostList::HostList_DeleteHosts(const std::vector<kyl::GUID>& hostGuids) {
    bool removed = false;
    for (const kyl::GUID& guid : hostGuids) {
        if (!PostEdits([&] { return m_model->DeleteHost(guid); })) continue;
        KYL_LOG("Host[%s] Removed (%p)", kyl::GuidToString(guid).c_str(), static_cast<void*>(this));
        removed = true;
    }
    if (!removed) return;
    // The live-view programs' host list is written, and read again, once for all of them:
    // once per host made a stop of a thousand hosts write and read it a thousand times.
    WriteLiveViewHosts();
    QMetaObject::invokeMethod(
        this, [this] { Command(HOSTLISTREBUILT{}); }, Qt::QueuedConnection);
}

void CHostList::HostList_PushDeviceList(KYLDEVICELIST snapshot, const kyl::GUID& hostGuid) {
    auto* work = new WORK;
    work->kind = WORK::deviceList;
    work->host = hostGuid;
    work->list = std::move(snapshot);
    if (!m_worker.PushWork(work)) delete work;
}

void CHostList::HostList_PushDeviceReset(const kyl::GUID& hostGuid, int deviceKind, int deviceId) {
    auto* work = new WORK;
    work->kind = WORK::resetIcon;
    work->host = hostGuid;
    work->deviceKind = deviceKind;
    work->deviceId = deviceId;
    if (!m_worker.PushWork(work)) delete work;
}

void CHostList::HostList_PushConnState(const kyl::GUID& hostGuid, const KYLCONNSTATUS& status) {
    auto* work = new WORK;
    work->kind = WORK::connState;
    work->host = hostGuid;
    work->status = status;
    if (!m_worker.PushWork(work)) delete work;
}

void CHostList::WorkProc(int kind, void* owner, void* item) {
    std::unique_ptr<WORK> work(static_cast<WORK*>(item));
    if (kind != CWorkerThread::kWorkItem || !work) return;
    static_cast<CHostList*>(owner)->DoWork(*work);
}

void CHostList::DoWork(WORK& work) {
    switch (work.kind) {
        case WORK::deviceList: {
            bool rebuilt = false;
            PostEdits([&] { return m_model->ApplyDeviceList(work.host, work.list, &rebuilt); });
            if (rebuilt) {
                QueueLiveViewHosts();
                QMetaObject::invokeMethod(
                    this, [this] { Command(HOSTLISTREBUILT{}); }, Qt::QueuedConnection);
            }
            break;
        }
        case WORK::resetIcon:
            PostEdits([&] { return m_model->ResetIcon(work.host, work.deviceKind, work.deviceId); });
            break;
        case WORK::connState:
            PostEdits([&] { return m_model->SetHostConnState(work.host, work.status); });
            break;
        case WORK::barrier:
            if (work.reached) work.reached->set_value();
            break;
        case WORK::liveViewHosts:
            m_liveViewHostsQueued = false;
            WriteLiveViewHosts();
            break;
    }
}

void CHostList::QueueLiveViewHosts() {
    // Written once behind the device lists already queued: the file holds every host's
    // cameras, so writing it (and the live views reading it) per list made a thousand hosts'
    // start-up cost a thousand times the whole file.
    if (m_liveViewHostsQueued) return;
    auto* work = new WORK;
    work->kind = WORK::liveViewHosts;
    m_liveViewHostsQueued = m_worker.PushWork(work);
    if (!m_liveViewHostsQueued) {
        delete work;
        WriteLiveViewHosts();
    }
}

void CHostList::WriteLiveViewHosts() {
    if (m_writeLiveViewHosts) m_writeLiveViewHosts(m_model->VideoDevices());
}

void CHostList::ApplyEdits(TREEEDITS edits) {
    // Moved, not copied: at start-up a thousand sites' edits pass through here at once.
    m_pending.insert(m_pending.end(), std::make_move_iterator(edits.begin()),
                     std::make_move_iterator(edits.end()));
    if (!m_drainScheduled) DrainEdits();
}

void CHostList::ApplyEditsNow(const TREEEDITS& edits) {
    m_pending.insert(m_pending.end(), edits.begin(), edits.end());
    while (!m_pending.empty()) DrainEdits();
}

void CHostList::ScheduleDrain() {
    m_drainScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_drainScheduled = false;
            DrainEdits();
        },
        Qt::QueuedConnection);
}

void CHostList::DrainEdits() {
    if (!m_tree) {
        m_pending.clear();
        return;
    }
    QElapsedTimer timer;
    timer.start();
    ++m_sliceCount;
    m_applying = true;
    struct SliceEnd {
        QElapsedTimer& t;
        qint64& longest;
        bool& applying;
        ~SliceEnd() {
            applying = false;
            longest = std::max(longest, t.nsecsElapsed());
        }
    } sliceEnd{timer, m_longestSliceNs, m_applying};
    // How many devices this slice dimmed or brightened, for whoever reads the debug lines.
    int dimmed = 0, restored = 0;
    auto reportStale = [&] {
        if (dimmed || restored) KYL_LOG("Tree nodes: %d dimmed, %d restored", dimmed, restored);
    };
    while (!m_pending.empty()) {
        if (timer.elapsed() >= kSliceMs) {
            // The rest waits for the next turn of the event loop: the window stays responsive
            // during a large rebuild, and the edits keep their order.
            reportStale();
            ScheduleDrain();
            return;
        }
        const TREEEDIT e = std::move(m_pending.front());
        m_pending.pop_front();
        ++m_appliedEdits;
        QTreeWidgetItem* item = e.op == TREEEDIT::Op::insert ? nullptr : m_tree->ItemOf(e.id);
        switch (e.op) {
            case TREEEDIT::Op::insert: {
                QTreeWidgetItem* parent = e.parent ? m_tree->ItemOf(e.parent) : nullptr;
                if (e.parent && !parent) break;  // its parent went in an earlier edit
                m_index.Apply(e);
                QTreeWidgetItem* added =
                    m_tree->QnTree_InsertItem(QString(), e.image, e.selImage, e.stateImage, parent, e.id);
                // Hosts open with their categories showing, unless there are so many that the
                // open tree would bury the one in alarm: then each host is a single row with its
                // alarm count until the operator opens it.
                if (parent && (e.kind == 2 || e.kind == 5 || e.kind == 8) &&
                    m_index.HostCount() <= static_cast<size_t>(kCollapseAbove))
                    parent->setExpanded(true);
                AfterInsert(e, added);
                break;
            }
            case TREEEDIT::Op::deleteSubtree:
                m_badgePriority.clear();
                if (item) m_tree->QnTree_DeleteSubtree(item);
                m_structureChanged = true;
                break;
            case TREEEDIT::Op::deleteChildren:
                m_badgePriority.clear();
                if (item) m_tree->QnTree_DeleteChildren(item);
                m_structureChanged = true;
                break;
            case TREEEDIT::Op::setText:
                if (item) m_tree->SetItemText(item, QString::fromStdString(e.text));
                if (!e.name.empty()) m_structureChanged = true;  // a renamed host: the search's paths
                break;
            case TREEEDIT::Op::setImage:
                if (item) m_tree->SetItemImage(item, e.image);
                break;
            case TREEEDIT::Op::setDoorFlags:
                if (item) {
                    // The index takes the new flags after this switch.
                    const NODEVIEW* before = View(e.id);
                    const bool wasInAlarm = before && InAlarm(before->flags);
                    m_tree->RepaintItem(item);
                    for (QTreeWidgetItem* p = item->parent(); p; p = p->parent())
                        m_badgePriority.erase(CQnGroupTree::NodeDataOf(p));
                    // A collapsed row above the door shows the count of alarms below it: the
                    // row on screen may be any of them.
                    if (wasInAlarm != InAlarm(e.flags))
                        for (QTreeWidgetItem* p = item->parent(); p; p = p->parent())
                            if (!p->isExpanded()) m_tree->RepaintItem(p);
                    // What the operator now sees of a door, for whoever reads the debug lines.
                    KYL_LOG("Tree door(%s): alarm %d open %d", item->text(0).toUtf8().constData(),
                            InAlarm(e.flags) ? 1 : 0, e.flags.open ? 1 : 0);
                }
                break;
            case TREEEDIT::Op::setHostState:
                if (item) {
                    m_badgePriority.erase(e.id);
                    m_tree->RepaintItem(item);
                    static const char* const kStates[] = {"none",         "connecting", "up",
                                                          "loginRefused", "lost",       "notAnswering"};
                    const auto info = m_model->NodeInfo(e.id);
                    KYL_LOG("Tree host(%s): %s", info ? kyl::GuidToString(info->hostGuid).c_str() : "?",
                            kStates[static_cast<int>(e.hostState)]);
                }
                break;
            case TREEEDIT::Op::setStale:
                if (item) {
                    m_tree->RepaintItem(item);
                    ++(e.stale ? dimmed : restored);
                }
                break;
        }
        if (e.op != TREEEDIT::Op::insert) m_index.Apply(e);
    }
    reportStale();
    m_applying = false;
    AfterDrain();
    emit editsApplied();
}

void CHostList::QnTree_OnItemDeleted(uint64_t) {}

void CHostList::QnTree_OnRightClick(int, QTreeWidgetItem*, uint64_t nodeData, QPoint globalPos) {
    // A copy: a host list reload during the menu's loop may replace the hooks.
    const DEVOPMENUHOOKS hooks = m_opHooks;
    CHostListOpMenu::Open(*this, nodeData, globalPos, hooks, m_callback);
}

void CHostList::HostList_SetCameraViewState(int camera, const kyl::GUID& deviceGuid, int state) {
    PostEdits([&] { return m_model->SetCameraViewState(camera, deviceGuid, state); });
}

void CHostList::Clear() {
    // Join first, then remove: the worker's queued snapshots are dropped and nothing can
    // touch the model or queue edits while the hosts go.
    StopWorker();
    {
        // The tree is emptied below as a whole; the model's own edits for it are not needed.
        std::lock_guard<std::mutex> lock(m_postLock);
        m_model->Clear();
    }
    m_pending.clear();
    if (m_tree) m_tree->clear();
    m_index.Clear();
    m_filterHidden.clear();
    m_filterExpanded.clear();
    m_matchIds.clear();
    m_matchPos = -1;
    m_pinned = 0;
}

void CHostList::WaitIdleForTest() {
    // The worker posts a job's edits before it takes the next job, so once a barrier job has
    // run, every earlier job's edits are queued to this thread; delivering them finishes it.
    // The worker never waits for the window thread, so waiting for it here cannot deadlock.
    auto* work = new WORK;
    work->kind = WORK::barrier;
    auto reached = std::make_shared<std::promise<void>>();
    work->reached = reached;
    std::future<void> done = reached->get_future();
    if (!m_worker.PushWork(work)) {
        delete work;
    } else {
        done.wait_for(std::chrono::seconds(30));
    }
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    while (!m_pending.empty()) DrainEdits();
}

void CHostList::Command(const HOSTLISTCOMMAND& command) {
    if (m_callback) m_callback->OnHostList_Command(command);
}

bool CHostList::QnTree_OnGetInfoTip(int, QTreeWidgetItem*, uint64_t nodeData, QString& text) {
    bool door = false;
    const std::string tip = m_model->Tooltip(nodeData, &door);
    if (tip.empty() && !door) return false;
    text = QString::fromStdString(tip);
    return true;
}

void CHostList::QnTree_OnDropOutside(int, QTreeWidgetItem*, uint64_t nodeData, QPoint globalPos,
                                     QWidget* dropWindow) {
    if (!m_callback || dropWindow == this || (dropWindow && isAncestorOf(dropWindow))) return;
    const auto info = m_model->NodeInfo(nodeData);
    if (!info || info->kind != kKindCamera || !info->camera) return;
    HOSTLISTDROP drop;
    drop.x = globalPos.x();
    drop.y = globalPos.y();
    drop.device = info->camera->deviceGuid;
    drop.camera = info->camera->number;
    Command(drop);
}

void CHostList::QnTree_OnDblClick(int, QTreeWidgetItem*, uint64_t nodeData) {
    const auto info = m_model->NodeInfo(nodeData);
    if (!m_callback || !info || info->kind != kKindCamera || !info->camera) return;
    HOSTLISTVIEW view;
    view.entries[0] = {info->camera->deviceGuid, info->camera->number};
    view.count = 1;
    Command(view);
}

void CHostList::QnTree_OnEnter(int ctrlId, QTreeWidgetItem* item, uint64_t nodeData) {
    QnTree_OnDblClick(ctrlId, item, nodeData);
}

void CHostList::QnTree_OnIconClick(int, QTreeWidgetItem* item, uint64_t, bool down) {
    if (down && item && item->childCount() > 0) item->setExpanded(!item->isExpanded());
}

bool CHostList::QnTree_OnDrawItem(QPainter& p, QTreeWidgetItem* item, uint64_t nodeData, int depth,
                                  const QRect& rect, const QNTREEDRAWCONTEXT& c) {
    const NODEVIEW* view = View(nodeData);
    const int top = rect.top();
    const int bottom = rect.bottom() + 1;
    const int glyphW = CellWidth(c.openClose);
    // Positions are worked out left to right and mirrored for a right-to-left language.
    const bool rtl = m_tree && m_tree->layoutDirection() == Qt::RightToLeft;
    auto X = [&](int x, int w) { return rtl ? rect.left() + rect.right() + 1 - x - w : x; };
    auto R = [&](const QRect& r) {
        return rtl ? QRect(X(r.left(), r.width()), r.top(), r.width(), r.height()) : r;
    };
    // Absolute: the painter of a right-to-left widget would otherwise flip it back.
    const Qt::Alignment side = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
    auto cell = [&](const QNIMAGELIST* list, int index, int x) {
        DrawCell(p, list, index, X(x, CellWidth(list)), top, bottom);
    };

    int x = rect.left();
    QColor textColor = kyl::ColorFromRef(c.colors[0]);
    const bool stale = view && view->stale;
    const bool hostDown =
        view && view->kind == kKindHost &&
        (view->hostState == HOSTNODESTATE::lost || view->hostState == HOSTNODESTATE::loginRefused ||
         view->hostState == HOSTNODESTATE::notAnswering);
    if (hostDown) textColor = QColor(0xB3, 0x26, 0x1E);

    if (glyphW > 0) {
        x += depth == 0 ? 4 : depth == 1 ? 2 * glyphW : (depth + 1) * (glyphW + 2);
        if (item->childCount() > 0) cell(c.openClose, item->isExpanded() ? 1 : 0, x);
        x += glyphW / 2;
    } else if (depth == 0 && c.state && !c.state->IsNull()) {
        x += 4;
        cell(c.state, 1, x);
    }
    x += 10;
    // A device whose server connection failed keeps its last status, dimmed: it is no longer
    // current and must not look it.
    if (stale) {
        p.setOpacity(0.45);
        textColor = QColor(0x80, 0x80, 0x80);
    }
    const int image = m_tree ? m_tree->ItemImage(item) : 0;
    const int imageW = CellWidth(c.images);
    p.setFont(c.font);
    p.setPen(textColor);
    const QString text =
        QString::fromStdString(DisplayLabel(view ? view->Text() : item->text(0).toStdString()));
    const int textLeft = x + imageW + 6;
    const int textWidth = std::max(0, rect.right() + 1 - textLeft);

    if (view && view->kind == kKindDoor) {
        ProbeDoorPainted(m_index, nodeData);
        const bool alarm = InAlarm(view->flags);
        cell(c.images, alarm ? kDoorAlarmImage : (image ? image : kDoorImage), x);
        if (view->flags.open) cell(c.images, kDoorOpenOverlay, x);
        if (alarm) {
            // The name takes the colour of the most urgent flag set; a low one keeps the look
            // every alarm had before.
            if (const auto priority = DoorAlarmPriority(DoorAlarmMask(view->flags), m_alarmSettings);
                priority && !stale)
                p.setPen(kyl::ColorFromRef(AlarmPriorityColor(*priority, kyl::RefFromColor(textColor))));
            const int lineH = p.fontMetrics().height();
            p.drawText(R(QRect(textLeft, top + 4, textWidth, lineH)),
                       side | Qt::AlignTop | Qt::TextSingleLine,
                       p.fontMetrics().elidedText(text, Qt::ElideRight, textWidth));
            const bool flags[8] = {view->flags.alarm,       view->flags.forcedOpen, view->flags.duress,
                                   view->flags.depredation, view->flags.fire,       view->flags.heldOpen,
                                   view->flags.tailgating,  view->flags.urgentCode};
            if (c.alarm && !c.alarm->IsNull()) {
                int bx = textLeft;
                const int by = bottom - c.alarm->cellHeight - 4;
                for (int i = 0; i < 8; ++i) {
                    if (!flags[i]) continue;
                    p.drawImage(
                        QPoint(X(bx, c.alarm->cellWidth), by), c.alarm->strip,
                        QRect(kBadges[i] * c.alarm->cellWidth, 0, c.alarm->cellWidth, c.alarm->cellHeight));
                    bx += c.alarm->cellWidth + 3;
                }
            }
        } else {
            p.drawText(R(QRect(textLeft, top + 4, textWidth, bottom - top - 4)),
                       side | Qt::AlignVCenter | Qt::TextSingleLine,
                       p.fontMetrics().elidedText(text, Qt::ElideRight, textWidth));
        }
    } else {
        cell(c.images, image, x);
        // A long state text ("Not answering since ...") is cut before the alarm count, not under it.
        const bool badge = HiddenAlarmCount(item) > 0 && !item->isExpanded();
        const int room = badge ? std::max(0, textWidth - 44) : textWidth;
        p.drawText(R(QRect(textLeft, top, room, bottom - top)), side | Qt::AlignVCenter | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(text, Qt::ElideRight, room));
        uint32_t countColor = c.colors[5];
        if (badge) {
            const uint32_t present = countColor ? countColor : kyl::RefFromColor(QColor(0xC6, 0x28, 0x28));
            if (const auto priority = BadgePriority(item)) countColor = AlarmPriorityColor(*priority, present);
        }
        DrawHiddenAlarms(p, item, R(QRect(rect.right() - 40, top, 36, bottom - top)), countColor);
    }
    p.setOpacity(1.0);
    return true;
}

int CHostList::HiddenAlarmCount(QTreeWidgetItem* item) const {
    const uint64_t id = CQnGroupTree::NodeDataOf(item);
    const TREEINDEXNODE* n = m_index.Find(id);
    if (!n) return 0;
    return n->kind == kKindHost ? m_index.HostAlarmCount(id) : n->alarmDoorsBelow;
}

void CHostList::SetAlarmSettings(kylalarm::ALARMSETTINGS settings) {
    m_alarmSettings = std::move(settings);
    m_badgePriority.clear();
    if (m_tree) m_tree->viewport()->update();
}

std::optional<kylalarm::AlarmPriority> CHostList::BadgePriority(QTreeWidgetItem* item) {
    const uint64_t id = CQnGroupTree::NodeDataOf(item);
    if (auto it = m_badgePriority.find(id); it != m_badgePriority.end()) {
        if (it->second < 0) return std::nullopt;
        return static_cast<kylalarm::AlarmPriority>(it->second);
    }
    // Walked once after each change below the row, not on every paint.
    std::optional<kylalarm::AlarmPriority> out;
    std::vector<QTreeWidgetItem*> stack{item};
    while (!stack.empty()) {
        QTreeWidgetItem* node = stack.back();
        stack.pop_back();
        if (const NODEVIEW* v = View(CQnGroupTree::NodeDataOf(node))) {
            if (v->kind == kKindDoor)
                out = MoreUrgent(out, DoorAlarmPriority(DoorAlarmMask(v->flags), m_alarmSettings));
            else if (v->kind == kKindHost)
                out = MoreUrgent(out, HostStatePriority(v->hostState, m_alarmSettings));
        }
        for (int i = 0; i < node->childCount(); ++i) stack.push_back(node->child(i));
    }
    m_badgePriority[id] = out ? static_cast<int>(*out) : -1;
    return out;
}

void CHostList::DrawHiddenAlarms(QPainter& p, QTreeWidgetItem* item, const QRect& area, uint32_t alarmColor) {
    // Counted as the edits arrive, never on paint: a host row counts its doors in alarm and
    // itself when its server is down.
    const std::string badge = HiddenAlarmBadge(item->isExpanded(), HiddenAlarmCount(item));
    ProbeAlarmCountPainted(m_index, CQnGroupTree::NodeDataOf(item), badge.empty() ? 0 : HiddenAlarmCount(item));
    if (badge.empty()) return;
    const QString text = QString::fromStdString(badge);
    const int h = std::min(area.height() - 6, p.fontMetrics().height() + 2);
    const int w = std::max(h, p.fontMetrics().horizontalAdvance(text) + 10);
    const QRect pill(area.right() - w, area.center().y() - h / 2, w, h);
    p.save();
    p.setOpacity(1.0);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(alarmColor ? kyl::ColorFromRef(alarmColor) : QColor(0xC6, 0x28, 0x28));
    p.drawRoundedRect(pill, h / 2.0, h / 2.0);
    p.setPen(Qt::white);
    QFont bold = p.font();
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(pill, Qt::AlignCenter, text);
    p.restore();
}

void CHostList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutChildren();
    ReportRect();
    update();
}

void CHostList::ReportRect() {
    if (!m_callback) return;
    const QPoint tl = mapToGlobal(QPoint(0, 0));
    const HOSTLISTRECT r{tl.x(), tl.y(), tl.x() + width(), tl.y() + height()};
    Command(r);
}

void CHostList::paintEvent(QPaintEvent*) {
    if (!m_tree) return;
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, kyl::ColorFromRef(m_border));
    r.adjust(1, 1, -1, -1);
    p.fillRect(r, kyl::ColorFromRef(m_band));
    r.adjust(3, 5, -3, -5);
    p.fillRect(r, kyl::ColorFromRef(m_ring));
}

// The panel's width is changed by dragging its outer edge (the right one, or the left one in a
// right-to-left language).
void CHostList::mouseMoveEvent(QMouseEvent* event) {
    const int x = int(event->position().x());
    if (m_resizing) {
        const int delta = layoutDirection() == Qt::RightToLeft
                              ? m_resizeStartX - int(event->globalPosition().x())
                              : int(event->globalPosition().x()) - m_resizeStartX;
        resize(std::max(120, m_resizeStartWidth + delta), height());
        return;
    }
    const bool onEdge = layoutDirection() == Qt::RightToLeft ? x <= 3 : x >= width() - 3;
    if (onEdge != m_resizeArmed) {
        m_resizeArmed = onEdge;
        if (onEdge)
            setCursor(Qt::SizeHorCursor);
        else
            unsetCursor();
    }
    QWidget::mouseMoveEvent(event);
}

void CHostList::mousePressEvent(QMouseEvent* event) {
    if (m_resizeArmed && event->button() == Qt::LeftButton) {
        m_resizing = true;
        m_resizeStartX = int(event->globalPosition().x());
        m_resizeStartWidth = width();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CHostList::mouseReleaseEvent(QMouseEvent* event) {
    if (m_resizing) {
        m_resizing = false;
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
