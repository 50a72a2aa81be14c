#pragma once
// The running program's windows as the X server shows them: where the log list's rows and the
// playback window lie, a real click on a row's "Playback" link, and the recorded time a
// screenshot of the playback window shows (its frames' time blocks).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "video/CameraBlocks.h"

namespace kyltest {

struct XWINDOW {
    uint32_t id = 0;
    int depth = 0;           // nesting under the window the tree was asked for
    int x = 0, y = 0;        // relative to the parent
    int absX = 0, absY = 0;  // on the screen
    int w = 0, h = 0;
};

// Every window under root as `xwininfo -tree` lists it.
std::vector<XWINDOW> WindowTree(const std::string& display, uint32_t root);

class CProgramScreen {
public:
    CProgramScreen(std::string display, uint32_t mainWnd) : m_display(std::move(display)), m_main(mainWnd) {}

    // Finds the log list's zone and the playback window; false (see Error) when either is missing.
    bool Find();
    const std::string& Error() const { return m_error; }
    // Clicks the right half ("Playback") of the links cell of the list's top row.
    void ClickTopRowPlayback() const;
    // Clicks the playback window at (x, y) of its own; and its Retry button, shown with a failure.
    void ClickPlayback(int x, int y) const;
    void ClickPlaybackRetry() const;
    // Double-clicks the list's top row outside its links cell: the row's cameras.
    void DoubleClickTopRow() const;
    // Types text into the list's search field (the filter row under the band), so the rows
    // that match are the top ones whatever else arrives.
    void SearchList(const std::string& text) const;
    // The recorded time the playback window's picture shows; nullopt while it shows none.
    std::optional<uint32_t> ReadFrameTime() const;
    // The recorder and camera the playback window's picture comes from; nullopt while none shows.
    std::optional<kylvideo::CAMERAMARK> ReadFrameCamera() const;
    uint32_t PlaybackWindow() const { return m_playback.id; }

private:
    std::string m_display;
    uint32_t m_main;
    XWINDOW m_zone;      // the log list's zone; the module's list lies in it
    XWINDOW m_playback;  // the playback window
    std::string m_error;
};

}  // namespace kyltest
