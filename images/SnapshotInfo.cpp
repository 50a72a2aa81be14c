/*
 * Resets a slot so nothing carries over to its next request.
 */
#include "images/SnapshotInfo.h"

void SNAPSHOTINFO::Clear() {
    inUse = 0;
    filePath.clear();
    imageName.clear();
    logTime.clear();
    logId = -1;
    left = right = top = bottom = -1;
}
