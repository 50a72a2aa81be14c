#include "tests/support/ProgramScreen.h"

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "app/MainDlgLayout.h"
#include "tests/support/EndToEndTest.h"
#include "video/TimeBlocks.h"

namespace kyltest {

namespace {

// The module's list window under the Fusion style on the test's X server: the alarm band, its line of figures,
// the filter row and the table's header stand above the first row; rows are 44 pixels high and
// the links cell ("Snapshot  Playback") is at least the last 112 pixels of the table, inside its frame.
constexpr int kFirstRowTop = 91;
constexpr int kRowHeight = 44;
constexpr int kLinksWidth = 112;
constexpr int kTableFrame = 1;
// The playback window's title bar above its picture, and the picture's 4-pixel margin below.
constexpr int kPlaybackTitle = 20;
constexpr int kPlaybackBottomMargin = 4 + 28;  // the margin and the row of controls

std::string HexId(uint32_t id) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", id);
    return buf;
}

}  // namespace

std::vector<XWINDOW> WindowTree(const std::string& display, uint32_t root) {
    const std::string text =
        RunShell("DISPLAY=" + display + " xwininfo -tree -id " + HexId(root) + " 2>/dev/null");
    std::vector<XWINDOW> out;
    // "     0x1a0000b (has no name): ()  400x300+10+20  +270+69"
    const std::regex line(
        R"re(^(\s+)(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)\s*$)re");
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        std::smatch m;
        if (!std::regex_search(l, m, line)) continue;
        XWINDOW w;
        w.depth = int(m[1].str().size());
        w.id = uint32_t(std::stoul(m[2].str(), nullptr, 16));
        w.w = std::stoi(m[3].str());
        w.h = std::stoi(m[4].str());
        w.x = std::stoi(m[5].str());
        w.y = std::stoi(m[6].str());
        w.absX = std::stoi(m[7].str());
        w.absY = std::stoi(m[8].str());
        out.push_back(w);
    }
    return out;
}

bool CProgramScreen::Find() {
    const std::string info =
        RunShell("DISPLAY=" + m_display + " xwininfo -id " + HexId(m_main) + " 2>/dev/null");
    auto field = [&](const std::string& name) {
        const size_t at = info.find(name);
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + name.size());
    };
    const int left = field("Absolute upper-left X:"), top = field("Absolute upper-left Y:");
    const int width = field("Width:"), height = field("Height:");
    if (width <= 0 || height <= 0) {
        m_error = "no main window " + HexId(m_main) + "\n" + info;
        return false;
    }
    kylma::MAINDLGLAYOUTINPUT in;
    in.client = {0, 0, width, height};
    const kylma::MAINDLGLAYOUT layout = kylma::ComputeMainDlgLayout(in);
    m_zone = XWINDOW{0,
                     1,
                     layout.logList.left,
                     layout.logList.top,
                     left + layout.logList.left,
                     top + layout.logList.top,
                     layout.logList.Width(),
                     layout.logList.Height()};
    // The playback window is a native window of its own: the one of the playback area's size.
    const kylma::KYLRECT& p = layout.playback;
    m_playback = XWINDOW{0, 1, p.left, p.top, left + p.left, top + p.top, p.Width(), p.Height()};
    for (const XWINDOW& w : WindowTree(m_display, m_main))
        if (std::abs(w.w - p.Width()) <= 2 && std::abs(w.h - p.Height()) <= 2 &&
            std::abs(w.x - p.left) <= 2) {
            m_playback = w;
            break;
        }
    if (m_playback.id == 0) {
        m_error = "no playback window of " + std::to_string(p.Width()) + "x" + std::to_string(p.Height()) +
                  "\n" + RunShell("DISPLAY=" + m_display + " xwininfo -tree -id " + HexId(m_main));
        return false;
    }
    return true;
}

void CProgramScreen::ClickTopRowPlayback() const {
    // The list lies 6, 7 in from the zone's top left and 6 in from its right edge.
    const int listLeft = m_zone.absX + 6, listTop = m_zone.absY + 7;
    const int listRight = m_zone.absX + m_zone.w - 6;
    (void)listLeft;
    const int x = listRight - kTableFrame - kLinksWidth / 4;
    const int y = listTop + kFirstRowTop + kRowHeight / 2;
    RunShell("DISPLAY=" + m_display + " xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
             " click 1 2>&1");
}

void CProgramScreen::ClickPlayback(int x, int y) const {
    RunShell("DISPLAY=" + m_display + " xdotool mousemove " + std::to_string(m_playback.absX + x) + " " +
             std::to_string(m_playback.absY + y) + " click 1 2>&1");
}

void CProgramScreen::ClickPlaybackRetry() const {
    // Retry lies just below the middle of the video area, centred.
    const int videoHeight = m_playback.h - kPlaybackBottomMargin - kPlaybackTitle;
    ClickPlayback(m_playback.w / 2, kPlaybackTitle + videoHeight / 2 + 4 + 12);
}

void CProgramScreen::DoubleClickTopRow() const {
    // The first columns (time, server) are plain text: any point in them activates the row.
    const int x = m_zone.absX + 6 + 60;
    const int y = m_zone.absY + 7 + kFirstRowTop + kRowHeight / 2;
    RunShell("DISPLAY=" + m_display + " xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
             " click --repeat 2 --delay 80 1 2>&1");
}

void CProgramScreen::SearchList(const std::string& text) const {
    // The search field starts the filter row, below the band.
    const int x = m_zone.absX + 6 + 60;
    const int y = m_zone.absY + 7 + kFirstRowTop - 34;
    RunShell("DISPLAY=" + m_display + " xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
             " click 1 key --clearmodifiers ctrl+a type --delay 20 '" + text + "' 2>&1");
}

std::optional<kylvideo::CAMERAMARK> CProgramScreen::ReadFrameCamera() const {
    const int w = m_playback.w, h = m_playback.h;
    std::string raw = RunShell("DISPLAY=" + m_display + " import -window " + HexId(m_playback.id) +
                               " -depth 8 rgb:- 2>/dev/null");
    if (w <= 0 || h <= 0 || raw.size() != size_t(w) * size_t(h) * 3) return std::nullopt;
    return kylvideo::ReadCameraBlocks({reinterpret_cast<uint8_t*>(raw.data()), w, h, w * 3, 3}, 0,
                                      kPlaybackTitle, w, h - kPlaybackBottomMargin - kPlaybackTitle);
}

std::optional<uint32_t> CProgramScreen::ReadFrameTime() const {
    const int w = m_playback.w, h = m_playback.h;
    std::string raw = RunShell("DISPLAY=" + m_display + " import -window " + HexId(m_playback.id) +
                               " -depth 8 rgb:- 2>/dev/null");
    if (w <= 0 || h <= 0 || raw.size() != size_t(w) * size_t(h) * 3) return std::nullopt;
    return kylvideo::ReadTimeBlocks({reinterpret_cast<uint8_t*>(raw.data()), w, h, w * 3, 3}, 0,
                                    kPlaybackTitle, w, h - kPlaybackBottomMargin - kPlaybackTitle);
}

}  // namespace kyltest
