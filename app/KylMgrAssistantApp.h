#pragma once
// The application object: prepares the process, reads the command line, lays out the
// folder set, loads the language file and runs the main dialog. Nothing here needs a
// window; the executable supplies the dialog through RunMainDialog.
#include <cstdint>
#include <memory>
#include <string>

#include "app/ChildProcessJob.h"
#include "app/CommandLineHelper.h"
#include "app/MetricsEndpoint.h"

class CLanguage;

class CKylMgrAssistantApp {
public:
    CKylMgrAssistantApp();
    virtual ~CKylMgrAssistantApp();
    CKylMgrAssistantApp(const CKylMgrAssistantApp&) = delete;
    CKylMgrAssistantApp& operator=(const CKylMgrAssistantApp&) = delete;

    // Start-up; always false: the process ends once the main dialog has returned (or
    // start-up ended early), and there is no message loop of the application's own.
    bool InitInstance(int argc, const char* const* argv);
    // Closes the child-process job (ending any child still running) and releases the
    // language object. Returns the process exit status.
    int ExitInstance();

    // Values read by start-up.
    const std::string& GetInstanceName() const { return m_instanceName; }
    int GetStyleNumber() const { return m_styleNumber; }
    uint32_t GetCallerWnd() const { return m_callerWnd; }
    CChildProcessJob& GetChildProcessJob() { return m_childProcessJob; }
    // The metrics server of the settings file's [Metrics] section (off by default).
    const CMetricsEndpoint& GetMetrics() const { return m_metrics; }

    // The process-wide application object while one exists (for the live-view manager's
    // access to the child-process job); nullptr otherwise.
    static CKylMgrAssistantApp* GetApp();

protected:
    // Runs the main dialog modally with the start-up values and returns when it ends.
    // This window-free version only notes that start-up has finished.
    virtual void RunMainDialog(const std::string& instanceName, int styleNumber, uint32_t callerWnd);

private:
    void CreateChildProcessJob();
    void StartMetrics();
    bool InitXml();
    void PrintUsage() const;

    std::unique_ptr<CCommandLineHelper> m_commandLine;  // lives only while start-up reads it
    std::string m_instanceName;
    std::string m_dataFolderArg;
    int m_styleNumber = 1;
    uint32_t m_callerWnd = 0;
    CChildProcessJob m_childProcessJob;
    CMetricsEndpoint m_metrics;  // main thread
};
