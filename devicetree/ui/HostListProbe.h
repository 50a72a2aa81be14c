#pragma once
// Benchmark builds only (KYL_BENCH_PROBES): debug lines a driver reads to time and check the
// tree in the running program. Other builds compile empty functions.
#include <cstdint>

class CTreeIndex;
class CQnGroupTree;

// A door drawn in alarm: one line the first time each new set of flags is painted.
void ProbeDoorPainted(const CTreeIndex& index, uint64_t nodeId);
// A collapsed row's count of the alarms below it, drawn: one line each time it grows (the line
// names the row's site, with controller and door -1).
void ProbeAlarmCountPainted(const CTreeIndex& index, uint64_t nodeId, int count);
// What the tree shows: rows visible, rows expanded, and the doors in alarm among the rows
// visible ("<site>/<controller>/<door>", comma-separated).
void ProbeTreeShown(const CTreeIndex& index, const CQnGroupTree* tree);
