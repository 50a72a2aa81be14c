#pragma once
// One request slot of an image client: what to download, for which log, and where the file
// went. Slots are owned by the client's pool; a request only borrows one.

#include <cstdint>
#include <string>

struct SNAPSHOTINFO {
    int32_t inUse = 0;      // 1 while a request owns the slot
    std::string filePath;   // the saved file, set by the save step
    std::string imageName;  // the file name on the server
    std::string logTime;    // the log's log_time text
    int32_t logId = -1;
    // Plate rectangle in thousandths of the snapshot (car plate client only); -1 when absent.
    int32_t left = -1;
    int32_t right = -1;
    int32_t top = -1;
    int32_t bottom = -1;

    // Back to the state of a new slot, in-use mark included.
    void Clear();
};
using PSNAPSHOTINFO = SNAPSHOTINFO*;
