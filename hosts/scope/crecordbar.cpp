#include "crecordbar.h"

#include "eventformat.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>

namespace {

constexpr int MessageMs = 5000;

const QString LogFilter = QStringLiteral("Log (*.log)");
const QString JsonFilter = QStringLiteral("JSON lines (*.jsonl)");

QString shown(const QString &path)
{
    return EventFormat::printable(QDir::toNativeSeparators(path));
}

QString sizeText(qint64 bytes)
{
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(bytes / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(bytes / (1024.0 * 1024.0), 0, 'f', 1);
}

} // namespace

CRecordBar::CRecordBar(QWidget *parent)
    : QToolBar(QStringLiteral("Record"), parent)
    , m_action(addAction(QStringLiteral("Record...")))
    , m_progress(new QLabel(this))
{
    setObjectName(QStringLiteral("recordToolBar"));
    m_action->setObjectName(QStringLiteral("record"));
    m_action->setCheckable(true);
    m_action->setToolTip(
        QStringLiteral("Write the events (log or JSON lines) and the frames (CSV) to files, from now on"));
    m_progress->setObjectName(QStringLiteral("recordProgress"));
    addWidget(m_progress);
    connect(m_action, &QAction::triggered, this, [this](bool on) {
        if (on)
            choose();
        else
            stop();
    });
    showState();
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
    const QString chosen = dialog.selectedFiles().first();
    const QStringList there = CRecorder::existing(CRecorder::filesFor(chosen, format));
    if (!there.isEmpty()
        && QMessageBox::question(this, QStringLiteral("Overwrite?"), overwriteQuestion(there),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes) {
        showState();
        return;
    }
    QString error;
    if (!start(chosen, format, &error))
        emit message(error, MessageMs);
}

QString CRecordBar::overwriteQuestion(const QStringList &existing)
{
    QStringList names;
    for (const QString &file : existing)
        names.append(shown(file));
    return QStringLiteral("%1 there already, and the recording would replace %2:\n\n%3")
        .arg(existing.size() == 1 ? QStringLiteral("This file is") : QStringLiteral("These files are"),
             existing.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"), names.join(QLatin1Char('\n')));
}

bool CRecordBar::start(const QString &chosenPath, CRecorder::Format format, QString *error)
{
    const QStringList files = CRecorder::filesFor(chosenPath, format);
    const bool started = m_recorder.start(files.at(0), files.at(1), format, error);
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
    if (m_progress->text() != progress)
        m_progress->setText(progress);
}

QString CRecordBar::progressText() const
{
    if (!m_recorder.isRecording())
        return QString();
    const qint64 seconds = m_recorder.elapsedMs() / 1000;
    return QStringLiteral(" recording %1:%2, %3 to %4 ")
        .arg(seconds / 60)
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(sizeText(m_recorder.bytesWritten()), shown(QFileInfo(m_recorder.eventsPath()).fileName()));
}

void CRecordBar::showState()
{
    const bool recording = m_recorder.isRecording();
    m_action->setChecked(recording);
    m_action->setText(recording ? QStringLiteral("Stop recording") : QStringLiteral("Record..."));
    m_progress->setText(progressText());
}
