// SPDX-License-Identifier: MIT
#include "crecordbar.h"

#include "cchannels.h"
#include "eventformat.h"
#include "fileidentity.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>

namespace {

// For passing notices; a recording or capture that fails while running is reported with 0 instead.
constexpr int MessageMs = 5000;

const QString LogFilter = QStringLiteral("Log (*.log)");
const QString JsonFilter = QStringLiteral("JSON lines (*.jsonl)");

QString shown(const QString &path)
{
    return EventFormat::printable(QDir::toNativeSeparators(path));
}

QString sizeText(qint64 bytes)
{
    // Whole units of 1024 with one decimal: 1536 bytes read 1.5 KB, and 1048576 are the first to
    // read 1.0 MB.
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(bytes / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(bytes / (1024.0 * 1024.0), 0, 'f', 1);
}

} // namespace

CRecordBar::CRecordBar(CKestrixHost &host, QWidget *parent)
    : QToolBar(QStringLiteral("Record"), parent)
    , m_capture(host)
    , m_action(addAction(QStringLiteral("Record...")))
    , m_captureAction(nullptr)
    , m_progress(new QLabel(this))
{
    setObjectName(QStringLiteral("recordToolBar"));
    m_action->setObjectName(QStringLiteral("record"));
    m_action->setCheckable(true);
    m_action->setToolTip(
        QStringLiteral("Write the events (log or JSON lines) and the frames (CSV) to files, from now on"));
    m_progress->setObjectName(QStringLiteral("recordProgress"));
    addWidget(m_progress);
    m_captureAction = addAction(QStringLiteral("Capture..."));
    m_captureAction->setObjectName(QStringLiteral("capture"));
    m_captureAction->setCheckable(true);
    m_captureAction->setToolTip(QStringLiteral(
        "Write every byte received and sent, with its time, to a capture that can be replayed, from now on"));
    // Connected to triggered, not toggled: triggered comes from the user's action and not from
    // setChecked(), so showState() can set the check mark without starting or stopping anything.
    connect(m_action, &QAction::triggered, this, [this](bool on) {
        if (on)
            choose();
        else
            stop();
    });
    connect(m_captureAction, &QAction::triggered, this, [this](bool on) {
        if (on) {
            // The action has already checked itself by now. Each way out of chooseCapture()
            // therefore has to end in showState(), or a cancelled dialog would leave it looking
            // active.
            chooseCapture();
            return;
        }
        QString error;
        if (!stopCapture(&error))
            emit message(QStringLiteral("capture stopped: %1").arg(EventFormat::printable(error)), 0);
    });
    connect(&m_capture, &CCaptureRecorder::failed, this, &CRecordBar::captureFailed);
    showState();
}

void CRecordBar::setLineSource(std::function<SLine()> source)
{
    // Kept as a function and called when a capture starts, so the capture gets the port and baud
    // rate of that moment.
    m_lineSource = std::move(source);
}

void CRecordBar::setReplayPath(const QString &path)
{
    m_replayPath = path;
}

// True without asking when none of the files exist. No is the default button, so a hasty Enter
// replaces nothing.
bool CRecordBar::mayReplace(const QStringList &files)
{
    const QStringList there = CRecorder::existing(files);
    return there.isEmpty()
           || QMessageBox::question(this, QStringLiteral("Overwrite?"), overwriteQuestion(there),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                  == QMessageBox::Yes;
}

// Returns an empty string if the files may be written, otherwise the reason. Opening the capture
// being replayed for writing would destroy the input that is still being read.
QString CRecordBar::whyNotWritten(const QStringList &files, const QString &what) const
{
    if (m_replayPath.isEmpty())
        return QString();
    for (const QString &file : files) {
        if (FileIdentity::same(file, m_replayPath))
            return QStringLiteral("not %1: %2 is the capture being replayed").arg(what, shown(file));
    }
    return QString();
}

void CRecordBar::choose()
{
    QFileDialog dialog(this, QStringLiteral("Record events to"), QStringLiteral("kestrix"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({LogFilter, JsonFilter});
    // The question below names every file a recording writes, not one.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        showState();
        return;
    }
    const CRecorder::Format format =
        dialog.selectedNameFilter() == JsonFilter ? CRecorder::Format::JsonLines : CRecorder::Format::Log;
    // One chosen name stands for two files, events and frames, so the checks below are made on the
    // whole list.
    const QString chosen = dialog.selectedFiles().first();
    const QStringList files = CRecorder::filesFor(chosen, format);
    // A refusal comes before the question: there is no point in asking to replace a file that will
    // not be written.
    QString error = whyNotWritten(files, QStringLiteral("recorded"));
    if (error.isEmpty() && !mayReplace(files)) {
        showState();
        return;
    }
    // An error found above skips start() and is the one reported; otherwise start() fills in its
    // own.
    if (!error.isEmpty() || !start(chosen, format, &error)) {
        showState();
        emit message(error, MessageMs);
    }
}

void CRecordBar::chooseCapture()
{
    QFileDialog dialog(this, QStringLiteral("Capture every byte to"), QStringLiteral("kestrix-capture.jsonl"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("Captures (*.jsonl)")});
    // Asked below, as for a recording.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        showState();
        return;
    }
    const QString path = dialog.selectedFiles().first();
    QString error = whyNotWritten({path}, QStringLiteral("captured"));
    // What cannot be written is said before the user is asked to replace it.
    if (error.isEmpty() && CCaptureRecorder::canOpen(path, &error) && !mayReplace({path})) {
        showState();
        return;
    }
    if (!error.isEmpty() || !startCapture(path, &error)) {
        showState();
        emit message(EventFormat::printable(error), MessageMs);
    }
}

QString CRecordBar::overwriteQuestion(const QStringList &existing)
{
    QStringList names;
    for (const QString &file : existing)
        names.append(shown(file));
    // The three texts are filled in by one arg() call, so a percent sign and digit in a file name
    // are not taken for a placeholder.
    return QStringLiteral("%1 there already, and the recording would replace %2:\n\n%3")
        .arg(existing.size() == 1 ? QStringLiteral("This file is") : QStringLiteral("These files are"),
             existing.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"), names.join(QLatin1Char('\n')));
}

// Starts a recording without any dialog or question about existing files; choose() asks before it
// calls. error must not be null, as it is written even on success.
bool CRecordBar::start(const QString &chosenPath, CRecorder::Format format, QString *error)
{
    const QStringList files = CRecorder::filesFor(chosenPath, format);
    *error = whyNotWritten(files, QStringLiteral("recorded"));
    // Checked here as well as in choose(), so a call that does not come through the dialog cannot
    // overwrite the replayed capture either.
    if (!error->isEmpty())
        return false;
    if (m_channels)
        m_recorder.setChannels(m_channels->all());
    const bool started = m_recorder.start(files.at(0), files.at(1), format, error);
    // Called on failure too, which unchecks the action the user has just checked.
    showState();
    if (started)
        emit message(QStringLiteral("recording to %1 and %2")
                         .arg(shown(m_recorder.eventsPath()), shown(m_recorder.framesPath())),
                     MessageMs);
    return started;
}

void CRecordBar::stop()
{
    m_recorder.stop();
    showState();
}

bool CRecordBar::startCapture(const QString &path, QString *error)
{
    QString unused;
    // One recorder serves all captures, so a running one is closed first, even if the new path is
    // then refused.
    m_capture.stop(&unused);
    *error = whyNotWritten({path}, QStringLiteral("captured"));
    // Without a line source the capture starts with the port and baud rate of a default SLine.
    const SLine line = m_lineSource ? m_lineSource() : SLine();
    // The recorder is not started if the path was refused, so the reason already in error stays.
    const bool started = error->isEmpty() && m_capture.start(path, line.port, line.baudRate, error);
    showState();
    if (started)
        emit message(QStringLiteral("capturing every byte each way to %1").arg(shown(path)), MessageMs);
    return started;
}

bool CRecordBar::stopCapture(QString *error)
{
    // Nothing to stop counts as success, and error is left as it was.
    if (!m_capture.isRecording())
        return true;
    const bool written = m_capture.stop(error);
    showState();
    // The totals and the path are read from the writer after stop(), so they cover the finished
    // file. The path is filled in last, so nothing in it can be taken for a placeholder.
    if (written)
        emit message(QStringLiteral("captured %1 bytes in, %2 out to %3")
                         .arg(m_capture.writer().receivedBytes())
                         .arg(m_capture.writer().sentBytes())
                         .arg(shown(m_capture.writer().path())),
                     MessageMs);
    return written;
}

void CRecordBar::captureFailed(const QString &reason)
{
    // Stopped: a full disk must not look like a capture.
    QString unused;
    // The error from stopping is dropped, because reason already tells what ended the capture.
    m_capture.stop(&unused);
    showState();
    emit message(QStringLiteral("capture stopped: %1").arg(EventFormat::printable(reason)), 0);
}

void CRecordBar::flush()
{
    if (!m_recorder.isRecording())
        return;
    QString error;
    if (!m_recorder.flush(&error)) {
        // Stopped: a full disk must not look like a recording.
        showState();
        emit message(QStringLiteral("recording stopped: %1").arg(error), 0);
        return;
    }
    const QString progress = progressText();
    // The text counts in seconds and tenths of a unit, so many calls find it unchanged and leave
    // the label alone.
    if (m_progress->text() != progress)
        m_progress->setText(progress);
}

QString CRecordBar::progressText() const
{
    if (!m_recorder.isRecording())
        return QString();
    // Minutes are not carried into hours: 125000 ms show as 2:05 and 3725000 ms as 62:05.
    const qint64 seconds = m_recorder.elapsedMs() / 1000;
    return QStringLiteral(" recording %1:%2, %3 to %4 ")
        .arg(seconds / 60)
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(sizeText(m_recorder.bytesWritten()), shown(QFileInfo(m_recorder.eventsPath()).fileName()));
}

void CRecordBar::showState()
{
    // Asks the recorders afresh and remembers nothing, so it may be called at any time and more
    // than once. progressText() is empty when no recording runs, which clears the label.
    const bool recording = m_recorder.isRecording();
    m_action->setChecked(recording);
    m_action->setText(recording ? QStringLiteral("Stop recording") : QStringLiteral("Record..."));
    m_progress->setText(progressText());
    const bool capturing = m_capture.isRecording();
    m_captureAction->setChecked(capturing);
    m_captureAction->setText(capturing ? QStringLiteral("Stop capture") : QStringLiteral("Capture..."));
}
