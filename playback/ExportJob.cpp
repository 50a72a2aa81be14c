/*
 * Runs one export on a thread that shares ownership of the exporter and the report gate, so both
 * outlive the owner if needed. Reports run under the gate's lock, so the destructor waits for one
 * in progress and none follows it. The thread's id is registered before the thread starts.
 */
#include "playback/ExportJob.h"

#include <pthread.h>

#include <system_error>

#include "playback/ExportStop.h"

CExportJob::CExportJob() : m_shared(std::make_shared<SHARED>()) {}

CExportJob::~CExportJob() {
    Cancel();
    {
        // Whatever the thread reports from here on has no one to go to.
        std::lock_guard<std::mutex> lock(m_shared->reportLock);
        // A callback must not destroy this object, since it runs with reportLock held.
        m_shared->reportsOpen = false;
    }
    HandOverExportThread(std::move(m_thread));
}

bool CExportJob::Start(kylvideo::MP4EXPORTJOB job, PROGRESS progress, DONE done) {
    // A finished but unjoined thread is still joinable.
    if (m_thread.joinable()) return false;
    const int id = ExportThreadStarted(job.path);
    try {
        m_thread = std::thread([shared = m_shared, id, job = std::move(job), progress = std::move(progress),
                                done = std::move(done)] {
            pthread_setname_np(pthread_self(), "ExportJob");
            const auto report = [&shared](const auto& fn) {
                std::lock_guard<std::mutex> lock(shared->reportLock);
                if (shared->reportsOpen) fn();
            };
            const kylvideo::MP4EXPORTRESULT result =
                shared->exporter.Run(job, [&](int64_t doneMs, int64_t totalMs) {
                    if (progress) report([&] { progress(doneMs, totalMs); });
                });
            if (done) report([&] { done(result); });
            ExportThreadEnded(id);
        });
    } catch (const std::system_error&) {
        // No thread exists to end the registration.
        ExportThreadEnded(id);
        return false;
    }
    return true;
}

void CExportJob::Cancel() { m_shared->exporter.Cancel(); }
