/*
 * Leads an export through three pages: the form, the progress and the result. StartExport builds a
 * job from the form and starts it on its own thread; the job's callbacks queue their values to the
 * window thread, where OnProgress moves the bar and OnEnded shows the result and calls m_finished.
 * m_job stays set after the export ends, so one dialog runs at most one export, while m_ended
 * tells a finished one from a running one. Closing during a run goes through reject, which cancels
 * and leaves the closing to OnEnded.
 */
#include "playback/ui/ExportDialog.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <ctime>

#include "language/Language.h"

namespace {

QString Text(const char* key, const char* english) {
    const std::string text = GetLanguageString(key);
    return QString::fromStdString(text.empty() || text == "??" ? std::string(english) : text);
}

// Replaces rather than formats, so other percent signs in a translated text or a file name do no
// harm.
QString With(QString text, const QString& value) { return text.replace(QLatin1String("%s"), value); }

QString FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace

CExportDialog::CExportDialog(EXPORTSUBJECT subject, const std::string& defaultFolder,
                             std::string operatorGuid, FINISHED finished, QWidget* parent)
    : QDialog(parent),
      m_subject(std::move(subject)),
      m_operatorGuid(std::move(operatorGuid)),
      m_finished(std::move(finished)) {
    setObjectName("ExportDialog");
    setWindowTitle(Text("IDS_EXPORT_TITLE", "Export recording"));
    // The dialog deletes itself when closed, also through accept and reject, so it must be created
    // with new and no pointer to it may be used after that.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* layout = new QVBoxLayout(this);
    const PLAYBACK_REQUEST& r = m_subject.request;
    char time[64];
    std::snprintf(time, sizeof time, "%04u-%02u-%02u %02u:%02u:%02u", r.start.year, r.start.month,
                  r.start.day, r.start.hour, r.start.minute, r.start.second);
    auto* subjectText =
        new QLabel(QString::fromStdString(m_subject.serverName + "\n" + m_subject.recorderName + " " +
                                          m_subject.cameraName + "\n" + time),
                   this);
    subjectText->setObjectName("ExportSubject");
    layout->addWidget(subjectText);

    m_form = new QWidget(this);
    auto* form = new QFormLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    m_before = new QSpinBox(m_form);
    m_before->setObjectName("ExportBefore");
    m_before->setRange(0, EXPORTCHOICE::kMaxSideS);
    m_before->setValue(EXPORTCHOICE::kDefaultBeforeS);
    m_after = new QSpinBox(m_form);
    m_after->setObjectName("ExportAfter");
    m_after->setRange(0, EXPORTCHOICE::kMaxSideS);
    m_after->setValue(EXPORTCHOICE::kDefaultAfterS);
    form->addRow(Text("IDS_EXPORT_BEFORE", "Seconds before the log:"), m_before);
    form->addRow(Text("IDS_EXPORT_AFTER", "Seconds after the log:"), m_after);
    auto* folderRow = new QHBoxLayout;
    m_folder = new QLineEdit(QString::fromStdString(defaultFolder), m_form);
    m_folder->setObjectName("ExportFolder");
    m_folder->setMinimumWidth(260);
    auto* choose = new QPushButton(Text("IDS_EXPORT_CHOOSE", "Choose..."), m_form);
    choose->setObjectName("ExportChoose");
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(choose);
    form->addRow(Text("IDS_EXPORT_FOLDER", "Folder:"), folderRow);
    layout->addWidget(m_form);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName("ExportProgress");
    // Thousandths of the range, the same scale OnProgress computes.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(true);
    layout->addWidget(m_progress);
    m_status = new QLabel(this);
    m_status->setObjectName("ExportStatus");
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_status);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_start = new QPushButton(Text("IDS_EXPORT_START", "Export"), this);
    m_start->setObjectName("ExportStart");
    m_start->setDefault(true);
    m_cancel = new QPushButton(Text("IDS_CANCEL", "Cancel"), this);
    m_cancel->setObjectName("ExportCancel");
    m_close = new QPushButton(Text("IDS_CLOSE", "Close"), this);
    m_close->setObjectName("ExportClose");
    buttons->addWidget(m_start);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);

    connect(choose, &QPushButton::clicked, this, &CExportDialog::ChooseFolder);
    connect(m_start, &QPushButton::clicked, this, [this] { StartExport(); });
    connect(m_cancel, &QPushButton::clicked, this, &CExportDialog::reject);
    // Close goes straight to accept, past the reject override; ShowPage shows it only on the
    // result page, when nothing is left to cancel.
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    // Comes after all widgets are built, since ShowPage touches the form, the bar and the three
    // buttons.
    ShowPage(true, false);
    m_before->setFocus();
}

CExportDialog::~CExportDialog() {
    // Cancels without waiting for the job's thread and cuts its reports off; those already
    // queued to this dialog go with it.
    m_job.reset();
}

void CExportDialog::CloseForExit() {
    m_job.reset();
    // Makes progress reports that are still queued return without touching the bar.
    m_ended = true;
    QDialog::reject();
}

// The form page is (true, false), the progress page (false, true) and the result page (false,
// false). Cancel belongs to the first two, Close to the last.
void CExportDialog::ShowPage(bool form, bool progress) {
    m_form->setVisible(form);
    m_start->setVisible(form);
    m_progress->setVisible(progress);
    m_cancel->setVisible(form || progress);
    m_close->setVisible(!form && !progress);
    if (!form && !progress) m_close->setFocus();
}

QString CExportDialog::StatusText() const { return m_status->text(); }

void CExportDialog::ChooseFolder() {
    const QString folder =
        QFileDialog::getExistingDirectory(this, Text("IDS_EXPORT_FOLDER", "Folder:"), m_folder->text());
    // A dismissed folder dialog returns an empty string, and the folder already entered stays.
    if (!folder.isEmpty()) m_folder->setText(folder);
}

bool CExportDialog::StartExport() {
    if (m_job) return false;
    EXPORTCHOICE choice;
    choice.beforeS = m_before->value();
    choice.afterS = m_after->value();
    choice.folder = m_folder->text().trimmed().toStdString();
    std::string error;
    kylvideo::MP4EXPORTRESULT::Failure failure = kylvideo::MP4EXPORTRESULT::Failure::none;
    // When this fails, m_job is still null and the form still shown, so the operator can correct
    // the entries and press Export again.
    if (!BuildExportJob(m_subject, choice, m_operatorGuid, static_cast<int64_t>(std::time(nullptr)),
                        m_exportJob, &error, &failure)) {
        ShowFailure(failure, error);
        return false;
    }
    ShowProgress(0, m_exportJob.spanMs, FileNameOf(m_exportJob.path));
    m_job = std::make_unique<CExportJob>();
    // Both run on "ExportJob" and carry values only.
    auto progress = [this](int64_t doneMs, int64_t totalMs) {
        const int permille = totalMs > 0 ? int(doneMs * 1000 / totalMs) : 0;
        // Queues a report only when the thousandth changes, which keeps the window's event queue
        // short. For a 60000 ms range, 30000 and 30030 ms both give 500, so the second is dropped;
        // 30060 gives 501 and is sent.
        if (m_lastPermille.exchange(permille) == permille) return;
        QMetaObject::invokeMethod(
            this, [this, doneMs, totalMs] { OnProgress(doneMs, totalMs); }, Qt::QueuedConnection);
    };
    auto done = [this](const kylvideo::MP4EXPORTRESULT& result) {
        QMetaObject::invokeMethod(
            this, [this, result] { OnEnded(result); }, Qt::QueuedConnection);
    };
    m_job->Start(m_exportJob, std::move(progress), std::move(done));
    return true;
}

void CExportDialog::ShowProgress(qint64 doneMs, qint64 totalMs, const QString& file) {
    ShowPage(false, true);
    m_status->setText(With(Text("IDS_EXPORT_PROGRESS", "Exporting %s..."), file));
    OnProgress(doneMs, totalMs);
}

void CExportDialog::OnProgress(qint64 doneMs, qint64 totalMs) {
    if (m_ended) return;
    // Held to 1000 because QProgressBar ignores a value beyond its maximum, which would leave the
    // bar standing short of its end.
    m_progress->setValue(totalMs > 0 ? int(std::min<qint64>(1000, doneMs * 1000 / totalMs)) : 0);
    // Seconds of the recording written, of the range's.
    m_progress->setFormat(QStringLiteral("%1 / %2 s").arg(doneMs / 1000).arg((totalMs + 999) / 1000));
}

void CExportDialog::OnEnded(const kylvideo::MP4EXPORTRESULT& result) {
    // Set before anything else, so Running() is already false when m_finished is called and a
    // reject from here on closes the dialog.
    m_ended = true;
    using Status = kylvideo::MP4EXPORTRESULT::Status;
    if (result.status == Status::done)
        m_status->setText(With(Text("IDS_EXPORT_DONE", "Saved %s and its manifest."),
                               QString::fromStdString(m_exportJob.path)));
    else if (result.status == Status::cancelled)
        m_status->setText(Text("IDS_EXPORT_CANCELLED", "The export was cancelled; no file was kept."));
    else
        ShowFailure(result.failure, result.error);
    ShowPage(false, false);
    if (m_finished) m_finished(m_subject, m_exportJob, result);
    // Set by reject when the operator closed a running export. It comes last, after the caller has
    // been given the result.
    if (m_closeWhenEnded) QDialog::reject();
}

// Serves both a job that could not be built, with the form still showing, and an export that
// failed while running. Only the status line and its tooltip change here; the page is the caller's
// choice.
void CExportDialog::ShowFailure(kylvideo::MP4EXPORTRESULT::Failure failure, const std::string& error) {
    // The operator reads why in their language; the technical words stay at hand in the tooltip
    // (and whole when there are no words of our own for it).
    const char* key = ExportFailureKey(failure);
    QString reason = *key ? Text(key, ExportFailureEnglish(failure)) : QString::fromStdString(error);
    // A write failure also shows the technical error in the text itself, in brackets after the
    // reason.
    if (failure == kylvideo::MP4EXPORTRESULT::Failure::write)
        reason += QStringLiteral(" (%1)").arg(QString::fromStdString(error));
    m_status->setText(With(Text("IDS_EXPORT_FAILED", "The export failed: %s"), reason));
    m_status->setToolTip(QString::fromStdString(error));
}

// Cancel, Escape and the window's close button all arrive here.
void CExportDialog::reject() {
    // Closing a running export cancels it; the dialog goes once the job says it removed its file.
    if (Running()) {
        // Set before Cancel, so that OnEnded finds it and closes the dialog. Until then the dialog
        // stays open, with its button greyed to show that the request was taken.
        m_closeWhenEnded = true;
        m_cancel->setEnabled(false);
        m_job->Cancel();
        return;
    }
    QDialog::reject();
}
