#ifndef CRECORDBAR_H
#define CRECORDBAR_H

#include "crecorder.h"

#include <QToolBar>

class QAction;
class QLabel;

// The scope's recording: the Record action, the dialog that chooses where
// (and in which format) and asks before any file is overwritten, naming
// every one, and beside the action how long it has recorded and how much.
// The window hands it every event and, on its redraw timer, a flush; a
// write that fails stops the recording and comes out of message() with
// the reason, for the status bar.
//
// Main thread only.
class CRecordBar : public QToolBar
{
    Q_OBJECT

public:
    explicit CRecordBar(QWidget *parent = nullptr);

    // Records to CRecorder::filesFor(chosenPath, format), without a dialog.
    bool start(const QString &chosenPath, CRecorder::Format format, QString *error);
    void stop();

    void write(const SHostEvent &event) { m_recorder.write(event); }
    void flush();

    const CRecorder &recorder() const { return m_recorder; }
    QString progressText() const;
    // What the overwrite question says of these files, there already.
    static QString overwriteQuestion(const QStringList &existing);

signals:
    void message(const QString &text, int timeoutMs);

private:
    void choose();
    void showState();

    CRecorder m_recorder;
    QAction *m_action;
    QLabel *m_progress;
};

#endif // CRECORDBAR_H
