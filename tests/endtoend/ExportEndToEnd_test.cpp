// Evidence export of an LPR log in the running program: the operator opens the row menu of the
// log's row (a real right click on the private Xvfb server), chooses "Export recording...",
// sets no extra seconds around the log and presses Enter; the recording of the log's range is
// written to the data folder's Export/ as an MP4 FFmpeg opens, with its manifest beside it whose
// digest is the file's, and the export is an operator action in the system log.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/MainDlgLayout.h"
#include "tests/support/EndToEndTest.h"
#include "tests/support/PlaybackScene.h"
#include "video/Sha256.h"

using namespace std::chrono_literals;
using kyltest::Eventually;
using kyltest::MakeOneLprLog;
namespace fs = std::filesystem;

namespace {

class ExportEndToEnd : public kyltest::CPlaybackEndToEndTest {
protected:
    // The middle of the list's top row, in its plain-text columns: the list lies 6, 7 in from
    // the log zone's top left, its first row 91 below that (under the alarm band, its line of
    // figures, the filters and the table's header, as in tests/support/ProgramScreen.cpp), 44 high.
    static constexpr int kFirstRowTop = 91;
    std::pair<int, int> TopRowPoint() const {
        const std::string info = X("xwininfo -id " + kyltest::Hex(m_wnd));
        auto field = [&](const std::string& name) {
            const size_t at = info.find(name);
            return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + name.size());
        };
        kylma::MAINDLGLAYOUTINPUT in;
        in.client = {0, 0, field("Width:"), field("Height:")};
        const kylma::MAINDLGLAYOUT layout = kylma::ComputeMainDlgLayout(in);
        return {field("Absolute upper-left X:") + layout.logList.left + 6 + 60,
                field("Absolute upper-left Y:") + layout.logList.top + 7 + kFirstRowTop + 22};
    }
    std::string Shots() const {
        const char* shots = std::getenv("KYL_EXPORT_SHOTS");
        return shots ? std::string(shots) : std::string();
    }
};

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(ExportEndToEnd, AnLprLogsRecordingIsExportedWithItsManifest) {
    ASSERT_NE(Launch(), 0u) << m_caller->Text() << ProgramLog();
    ASSERT_TRUE(ResizeMain(1600, 1000));
    ASSERT_TRUE(Eventually([&] { return LogHas(std::string("Tree host(") + kHost0 + "): up"); }, 20s))
        << ProgramLog();
    // The recorders are in the tree (the export looks the log's recorder up there).
    ASSERT_TRUE(Eventually([&] { return LogHas("OnMsgUpdateHost(1, 0)"); }, 20s)) << ProgramLog();

    const int logId = MakeOneLprLog(*m_sim);
    ASSERT_GT(logId, 0);
    const std::string db = m_dir + "data/RemoteLog.db";
    ASSERT_TRUE(Eventually([&] {
        return !kyltest::QueryRows(db,
                                   "SELECT id FROM logs WHERE category=3 AND log_id=" + std::to_string(logId))
                    .empty();
    })) << ProgramLog();
    std::this_thread::sleep_for(500ms);  // the row's first paint

    // The row menu, and its export entry: the one above the last (Up from none is the last).
    const auto [x, y] = TopRowPoint();
    X("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 3");
    std::this_thread::sleep_for(500ms);
    X("xdotool key --delay 60 Up Up Return");
    std::string dialog;
    ASSERT_TRUE(Eventually(
        [&] {
            dialog = X("xdotool search --name 'Export recording' 2>/dev/null");
            return !dialog.empty();
        },
        10s))
        << "no export dialog\n"
        << ProgramLog();
    const std::string id = dialog.substr(0, dialog.find('\n'));
    // No seconds before or after: the log's own range, as the server gives it (15 s).
    X("xdotool windowfocus --sync " + id);
    X("xdotool key --delay 60 ctrl+a 0 Tab ctrl+a 0 Return");
    if (!Shots().empty()) {
        std::this_thread::sleep_for(2s);
        X("import -window " + id + " " + Shots() + "/export-progress.png");
    }

    const fs::path folder = m_dir + "data/Export";
    fs::path mp4;
    ASSERT_TRUE(Eventually(
        [&] {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(folder, ec))
                if (e.path().extension() == ".txt") mp4 = e.path().parent_path() / e.path().stem();
            return !mp4.empty();
        },
        60s, 200ms))
        << "no export in " << folder << "\n"
        << ProgramLog();
    if (!Shots().empty()) X("import -window " + id + " " + Shots() + "/export-done.png");

    // Its name: the server, the recorder and camera and the log's time, nothing else.
    EXPECT_EQ(mp4.filename().string().find(' '), std::string::npos) << mp4;
    EXPECT_EQ(mp4.extension(), ".mp4");
    const std::string manifest = Slurp(mp4.string() + ".txt");
    std::string digest;
    ASSERT_TRUE(kylvideo::CSha256::OfFile(mp4.string(), digest, nullptr));
    EXPECT_NE(manifest.find("SHA-256: " + digest + "\n"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("File: " + mp4.filename().string() + "\n"), std::string::npos) << manifest;
    AVFormatContext* f = nullptr;
    ASSERT_EQ(avformat_open_input(&f, mp4.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(f, nullptr), 0);
    // The recorder sends in real time: the pictures are timed as they came.
    EXPECT_NEAR(double(f->duration) / AV_TIME_BASE, 15.0, 1.5);
    avformat_close_input(&f);

    // An operator action naming the file, written through the module to its store.
    EXPECT_TRUE(Eventually([&] {
        for (const auto& row :
             kyltest::QueryRows(db, "SELECT target FROM actions WHERE message='Export recording'"))
            if (!row.empty() && row[0].find(mp4.filename().string()) != std::string::npos) return true;
        return false;
    })) << ProgramLog();
    EXPECT_TRUE(Exit());
}

}  // namespace
