#pragma once
// One evidence export running on a thread of its own ("ExportJob"), so the window thread never
// waits on the recorder. Progress and the outcome are reported on that thread; the owner
// brings them to its window. Cancel asks it to stop; the destructor cancels and joins, which
// is quick: a cancel ends the recorder's read at once.
#include <functional>
#include <memory>
#include <thread>

#include "modules/videocore/Mp4Export.h"

class CExportJob {
public:
    using PROGRESS = kylvideo::CMp4Export::PROGRESS;
    using DONE = std::function<void(const kylvideo::MP4EXPORTRESULT& result)>;

    CExportJob() = default;
    ~CExportJob();
    CExportJob(const CExportJob&) = delete;
    CExportJob& operator=(const CExportJob&) = delete;

    // False when a job already ran on this object.
    bool Start(kylvideo::MP4EXPORTJOB job, PROGRESS progress, DONE done);
    void Cancel();

private:
    kylvideo::CMp4Export m_export;  // Cancel from any thread; the rest on "ExportJob"
    std::thread m_thread;           // started and joined by the owner's thread
};
