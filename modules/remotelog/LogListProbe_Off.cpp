/*
 * Supplies the empty probe, so the window's paint code needs no condition.
 */
#include "modules/remotelog/LogListProbe.h"

void ProbeRowsPainted(const QTableView*, const QAbstractProxyModel*, const CLogTableModel*) {}
