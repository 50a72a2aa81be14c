#pragma once
// The evidence export's dialog: the log it is of, the seconds before and after it and the
// folder, then the progress with Cancel, then what became of it. Non-modal, so the operator
// keeps watching while a recording is written. The export runs on its own thread
// (CExportJob); the dialog only shows what it reports, brought over as values.
#include <QDialog>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "playback/ExportJob.h"
#include "playback/ExportRequest.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QWidget;

class CExportDialog : public QDialog {
    Q_OBJECT

public:
    // On the window thread, once the export ended (done, failed or cancelled).
    using FINISHED = std::function<void(const EXPORTSUBJECT& subject, const kylvideo::MP4EXPORTJOB& job,
                                        const kylvideo::MP4EXPORTRESULT& result)>;

    CExportDialog(EXPORTSUBJECT subject, const std::string& defaultFolder, std::string operatorGuid,
                  FINISHED finished, QWidget* parent = nullptr);
    ~CExportDialog() override;

    // What the Export button does; false (and the reason shown) when nothing was started.
    bool StartExport();
    bool Running() const { return m_job != nullptr && !m_ended; }
    QString StatusText() const;
    const kylvideo::MP4EXPORTJOB& Job() const { return m_exportJob; }
    // The program is closing: a running export is cancelled and its thread handed to the
    // process's stop without a wait, and the dialog closes at once, reporting nothing.
    void CloseForExit();
    // The progress page as an export shows it, without one running (screenshots).
    void ShowProgress(qint64 doneMs, qint64 totalMs, const QString& file);

public slots:
    void reject() override;

private:
    void OnProgress(qint64 doneMs, qint64 totalMs);
    void OnEnded(const kylvideo::MP4EXPORTRESULT& result);
    void ChooseFolder();
    void ShowFailure(kylvideo::MP4EXPORTRESULT::Failure failure, const std::string& error);
    void ShowPage(bool form, bool progress);

    EXPORTSUBJECT m_subject;
    std::string m_operatorGuid;
    FINISHED m_finished;
    kylvideo::MP4EXPORTJOB m_exportJob;
    std::unique_ptr<CExportJob> m_job;  // window thread; its thread reports through queued calls
    bool m_ended = false;
    bool m_closeWhenEnded = false;
    std::atomic<int> m_lastPermille{-1};  // "ExportJob": progress posted only as it moves

    QWidget* m_form = nullptr;
    QSpinBox* m_before = nullptr;
    QSpinBox* m_after = nullptr;
    QLineEdit* m_folder = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_close = nullptr;
};
