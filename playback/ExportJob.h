#pragma once
// One evidence export running on a thread of its own ("ExportJob"), so the window thread never
// waits on the recorder or the disk. Progress and the outcome are reported on that thread;
// the owner brings them to its window. Cancel asks it to stop; the destructor cancels, cuts
// the reports off and hands the thread to the process's stop (playback/ExportStop.h) without
// waiting: a file being finalised is not interrupted by a cancel.
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "video/Mp4Export.h"

class CExportJob {
public:
    using PROGRESS = kylvideo::CMp4Export::PROGRESS;
    using DONE = std::function<void(const kylvideo::MP4EXPORTRESULT& result)>;

    CExportJob();
    ~CExportJob();
    CExportJob(const CExportJob&) = delete;
    CExportJob& operator=(const CExportJob&) = delete;

    // False when a job already ran on this object.
    bool Start(kylvideo::MP4EXPORTJOB job, PROGRESS progress, DONE done);
    void Cancel();

private:
    // Shared with the thread, which may outlive this object.
    struct SHARED {
        kylvideo::CMp4Export exporter;  // Cancel from any thread; the rest on "ExportJob"
        std::mutex reportLock;          // held by "ExportJob" only while it posts a report
        bool reportsOpen = true;        // guarded by reportLock; false once the owner is gone
    };
    std::shared_ptr<SHARED> m_shared;
    std::thread m_thread;  // started by the owner's thread, handed over at the end
};
