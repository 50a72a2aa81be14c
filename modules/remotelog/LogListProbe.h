#pragma once
// Benchmark builds only (KYL_BENCH_PROBES): a debug line for each row the list paints for the
// first time, with the moment (CLOCK_REALTIME, comparable with the server's creation time of the
// log) and the log's server, category and id, so a driver can measure log created on the
// server → row painted through the running program. Other builds compile an empty probe.
#include <cstddef>

class QAbstractProxyModel;
class QTableView;
class CLogTableModel;

// Called by the list's viewport as it is about to paint.
void ProbeRowsPainted(const QTableView* view, const QAbstractProxyModel* filter, const CLogTableModel* model);
// The band's counts as it shows them, and an alarm the operator went to (F8, the band, the
// problems view), each with the moment.
void ProbeBand(long long active, long long returned);
void ProbeAlarmSelected(const char* server, int category, int logId);
// One turn's alarm transitions handed to the MQTT outbox on the window thread: how many, and
// how long the call held the thread.
void ProbeMqttPublish(size_t transitions, double micros);
