#pragma once
// The system log: what the operator does in this program (device operations, live-view
// events, quitting), written as operator-action records through the log-list module over a
// client handle of its own.
//
// Threads: SystemLog_Initialize and SystemLog_Close run on the window thread while no writer
// runs. The writers run on the window thread and on the live-view log thread; each builds its
// own record and calls the module directly.
#include <cstdint>
#include <string>

#include "abi/remotelog/QnCmd.h"
#include "platform/Guid.h"

// The callback object of the system log's client handle: notes the log server's status.
class CDataBaseLog final : public QN_CMD_CALLBACK {
public:
    int OnQnCmdCallback(const uint8_t* cmd) override;
};

bool SystemLog_Initialize();
void SystemLog_Close();
// The open handle, 0 when none.
int SystemLog_Handle();

void SystemLog_WriteText(const std::string& text, const kyl::GUID& user);
void SystemLog_WriteAction(const std::string& action, const std::string& hostName, const std::string& hostAddress,
                           const std::string& device, const kyl::GUID& user);
void SystemLog_WriteActionEx(const std::string& action, const std::string& hostName,
                             const std::string& hostAddress, const std::string& device1,
                             const std::string& device2, const kyl::GUID& user);
void SystemLog_WriteLiveView(const std::string& text1, const std::string& text2, const std::string& text3,
                             const std::string& text4, const kyl::GUID& user);
void SystemLog_WriteLiveViewEx(const std::string& text1, const std::string& text2, const std::string& text3,
                               const std::string& text4, const std::string& text5, const kyl::GUID& user);
