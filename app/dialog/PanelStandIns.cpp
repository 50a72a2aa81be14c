#include "app/dialog/PanelStandIns.h"

#include <QPainter>

#include "language/Language.h"
#include "platform/DebugLog.h"
#include "uikit/Skin.h"

CHostListStandIn::CHostListStandIn(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CHostListStandIn::HostList_AddHost(std::unique_ptr<KYLHOSTINFO> host) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const std::string key = kyl::GuidToString(host->guid);
        HOSTROW& row = m_rows[key];
        row.guid = key;
        row.name = host->HostName;
        row.address = host->Address;
        m_order.push_back(key);
        m_hosts.push_back(std::move(host));
    }
    QueueRepaint();
    return true;
}

bool CHostListStandIn::HostList_UpdateHost(const KYLHOSTINFO& host) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_rows.find(kyl::GuidToString(host.guid));
        if (it == m_rows.end()) return false;
        it->second.name = host.HostName;
        it->second.address = host.Address;
    }
    QueueRepaint();
    return true;
}

void CHostListStandIn::HostList_DeleteHost(const kyl::GUID& hostGuid) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const std::string key = kyl::GuidToString(hostGuid);
        m_rows.erase(key);
        std::erase(m_order, key);
        std::erase_if(m_hosts, [&](const auto& h) { return h->guid == hostGuid; });
    }
    QueueRepaint();
}

void CHostListStandIn::QueueDeviceList(const kyl::GUID& hostGuid, size_t devices) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_rows.find(kyl::GuidToString(hostGuid));
        if (it == m_rows.end()) return;
        it->second.devices = devices;
    }
    QueueRepaint();
}

void CHostListStandIn::QueueConnState(const kyl::GUID& hostGuid, KYLCONNSTATE state) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_rows.find(kyl::GuidToString(hostGuid));
        if (it == m_rows.end() || it->second.state == state) return;
        it->second.state = state;
    }
    QueueRepaint();
}

void CHostListStandIn::Clear() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_rows.clear();
        m_order.clear();
        m_hosts.clear();
    }
    update();
}

std::vector<CHostListStandIn::HOSTROW> CHostListStandIn::Rows() const {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<HOSTROW> rows;
    for (const std::string& key : m_order) {
        auto it = m_rows.find(key);
        if (it != m_rows.end()) rows.push_back(it->second);
    }
    return rows;
}

void CHostListStandIn::QueueRepaint() {
    // Never a blocking call: the window thread may be waiting for the thread that calls this.
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

void CHostListStandIn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kyl::ColorFromRef(kyl::GetSkinColor("Dlg1_LogZone")));
    p.setPen(kyl::ColorFromRef(kyl::GetSkinColor("Dlg1_LogZoneEdgeLine")));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(QColor(0x1E, 0x1E, 0x1E));
    int y = 12;
    for (const HOSTROW& row : Rows()) {
        const char* state = row.state == KYLCONNSTATE::loggedIn           ? ""
                            : row.state == KYLCONNSTATE::loginRefused     ? " [refused]"
                            : row.state == KYLCONNSTATE::connectionFailed ? " [lost]"
                                                                          : " [...]";
        const QString text =
            QString::fromStdString(row.name) + QString::fromLatin1(state) + QString(" (%1)").arg(row.devices);
        p.drawText(QRect(12, y, width() - 24, 24), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   text);
        y += 28;
        if (y > height()) break;
    }
}

void CSystemLogStandIn::WriteQuitApp(const kyl::GUID& userGuid) {
    KYL_LOG("System log: %s (user %s)", GetLanguageString("IDS_QUITAPP").c_str(),
            kyl::GuidToString(userGuid).c_str());
}

bool CPlaybackStandIn::Load(int) { return true; }

bool CLumboxMgrStandIn::Launch(int) { return true; }

void CLumboxMgrStandIn::MoveView(int index, const kylma::KYLRECT& area) { m_areas[index & 1] = area; }

void CLumboxMgrStandIn::SendExit(int) {}

namespace kylrights {
int CheckPrivilegeEx(int, int) { return 1; }
kyl::GUID GetCurrentUserGUID() { return {}; }
}  // namespace kylrights
