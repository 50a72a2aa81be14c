#pragma once
// The exports of the single-player module libQnSinglePlayerV2.so. The module's definitions and
// every caller see these declarations, so a change of a signature on one side fails to compile
// instead of calling through the wrong type.
#define QNSP_EXPORT __attribute__((visibility("default")))

extern "C" {
// Runs one command record of abi/singleplayer/QnspRecords.h; 1 when the module carried it out,
// 0 for a null, unknown or refused record.
QNSP_EXPORT int QnSinglePlayer_Command(void* record);
// How many event queries the player has had answered; -1 for an unknown player.
QNSP_EXPORT long long QnSinglePlayer_QueriesAnswered(unsigned long long player);
}
