// SPDX-License-Identifier: MIT
#ifndef CRECORDBAR_H
#define CRECORDBAR_H

#include "ccapturerecorder.h"
#include "crecorder.h"

#include <QToolBar>

#include <functional>

class CChannels;
class CKestrixHost;
class QAction;
class QLabel;

// The scope's recordings, side by side: Record writes the events and the
// frames (CRecorder); Capture writes every byte each way, with its time, to
// a capture that can be replayed (CCaptureRecorder). Each has its dialog,
// and both keep one rule for their files: before any file is replaced the
// user is asked once, naming every one there already; the capture being
// replayed is replaced by neither; and the first write that fails stops
// it, with the reason out of message() for the status bar. Beside the
// actions, how long the recording has recorded and how much.
//
// The window hands it every event and, on its redraw timer, a flush; the
// capture takes the host's bytes itself.
//
// Main thread only.
class CRecordBar : public QToolBar
{
    Q_OBJECT

public:
    // What a capture's header names: the port and its baud rate.
    struct SLine
    {
        QString port; // empty while no port is open
        qint32 baudRate = 0;
    };

    explicit CRecordBar(CKestrixHost &host, QWidget *parent = nullptr);

    // The channels a recording's frames file names, as they are at its start.
    void setChannels(const CChannels *channels) { m_channels = channels; }
    // Asked for the line as each capture starts.
    void setLineSource(std::function<SLine()> source);
    // The capture a replay plays from now; empty while none does.
    void setReplayPath(const QString &path);

    // Records to CRecorder::filesFor(chosenPath, format), without a dialog.
    bool start(const QString &chosenPath, CRecorder::Format format, QString *error);
    void stop();

    void write(const SHostEvent &event) { m_recorder.write(event); }
    void flush();

    // Captures to path from now until stopCapture(), without a dialog. False
    // with a one-line reason.
    bool startCapture(const QString &path, QString *error);
    // False with the reason a write failed; the capture has ended either way.
    bool stopCapture(QString *error);

    const CRecorder &recorder() const { return m_recorder; }
    const CCaptureRecorder &capture() const { return m_capture; }
    // For what the window records of the line beside the bytes.
    CCaptureRecorder &capture() { return m_capture; }
    QAction *recordAction() const { return m_action; }
    QAction *captureAction() const { return m_captureAction; }
    QString progressText() const;
    // What the overwrite question says of these files, there already.
    static QString overwriteQuestion(const QStringList &existing);

signals:
    void message(const QString &text, int timeoutMs);

private:
    void choose();
    void chooseCapture();
    // Whether files may be replaced: asked of the user when any is there.
    bool mayReplace(const QStringList &files);
    // Why a recording or a capture may not write to files (the capture
    // being replayed is among them); empty when it may.
    QString whyNotWritten(const QStringList &files, const QString &what) const;
    void captureFailed(const QString &reason);
    void showState();

    CRecorder m_recorder;
    CCaptureRecorder m_capture;
    std::function<SLine()> m_lineSource;
    const CChannels *m_channels = nullptr;
    QString m_replayPath;
    QAction *m_action;
    QAction *m_captureAction;
    QLabel *m_progress;
};

#endif // CRECORDBAR_H
