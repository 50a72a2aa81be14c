#include "playback/ExportJob.h"

#include <pthread.h>

CExportJob::~CExportJob() {
    Cancel();
    if (m_thread.joinable()) m_thread.join();
}

bool CExportJob::Start(kylvideo::MP4EXPORTJOB job, PROGRESS progress, DONE done) {
    if (m_thread.joinable()) return false;
    m_thread =
        std::thread([this, job = std::move(job), progress = std::move(progress), done = std::move(done)] {
            pthread_setname_np(pthread_self(), "ExportJob");
            const kylvideo::MP4EXPORTRESULT result = m_export.Run(job, progress);
            if (done) done(result);
        });
    return true;
}

void CExportJob::Cancel() { m_export.Cancel(); }
