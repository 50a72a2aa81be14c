/*
 * Empty bodies for the probe functions, so callers need no conditional code.
 */
#include "modules/remotelog/LogListProbe.h"

void ProbeRowsPainted(const QTableView*, const QAbstractProxyModel*, const CLogTableModel*) {}
void ProbeBand(long long, long long) {}
void ProbeAlarmSelected(const char*, int, int) {}
void ProbeMqttPublish(size_t, double) {}
