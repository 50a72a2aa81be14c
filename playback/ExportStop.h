#pragma once
// The process's hold on evidence exports whose owner went away before they ended (a window
// closed mid-export). Such an export is cancelled and its thread left to end on its own, so
// no window waits on a file being finalised; the process's end gives them a bounded wait and
// removes the partial files of any still running.
#include <string>
#include <thread>

// Counts an export thread from its start; its partial files are removed if the process ends
// first. Returns the id to end it with.
int ExportThreadStarted(const std::string& path);
// From the export's own thread, as its last step.
void ExportThreadEnded(int id);
// The owner lets go of a cancelled export's thread: it is detached and ends on its own.
void HandOverExportThread(std::thread thread);
int ExportsStillRunning();
// At the process's end, off any window: waits up to timeoutMs for the exports still running,
// then removes the partial files (`<path>.part`, its manifest's) of those that did not end.
// Returns how many still run.
int FinishExports(int timeoutMs);
