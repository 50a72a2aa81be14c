#pragma once
// The live-view child's window: embedded into the title window it is given, it shows the
// cameras the program opens in it as tiles (one fills the window, up to four in a grid), talks
// to the program over the copy-data channel, and ends on EXIT or when the program is gone.
#include <QTimer>
#include <QWidget>
#include <vector>

#include "abi/lumbox/LumboxCommandLine.h"
#include "abi/lumbox/LumboxHostList.h"
#include "abi/lumbox/LumboxMsg.h"
#include "platform/CopyDataChannel.h"
#include "tools/lumbox/VideoTile.h"

class CLumboxWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxTiles = 4;

    CLumboxWindow(lumbox::CHILDARGS args, std::string hostFile);
    ~CLumboxWindow() override;

    // Reads the host list, embeds the window, opens the endpoint and reports READY.
    bool Start();
    uint32_t Handle() const { return m_handle; }
    // RTSP cameras opened from now on come over UDP instead of inside the RTSP connection.
    void SetRtspUdp(bool udp) { m_rtspUdp = udp; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OnRecord(const std::vector<uint8_t>& record);
    void LoadHosts();
    void OpenCamera(const lumbox::LUMBOXDROP& drop);
    void CloseTile(CVideoTile* tile);
    void LayoutTiles();
    void Report(int code, const kyl::GUID& host, int camera);
    void SendToOwner(const lumbox::Record& record);
    void Leave(bool tellOwner);

    const lumbox::CHILDARGS m_args;
    const std::string m_hostFile;
    uint32_t m_handle = 0;
    std::vector<lumbox::LUMBOXHOST> m_hosts;
    std::vector<CVideoTile*> m_tiles;
    lumbox::OptionBlock m_options{};
    lumbox::LUMBOXREADY m_ready;
    kyl::CCopyDataEndpoint m_endpoint;
    QTimer m_ownerWatch;
    bool m_leaving = false;
    bool m_rtspUdp = false;
};
