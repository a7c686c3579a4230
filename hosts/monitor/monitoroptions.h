// SPDX-License-Identifier: MIT
#ifndef MONITOROPTIONS_H
#define MONITOROPTIONS_H

#include "eventformat.h"
#include "mqttsettings.h"
#include "sendcommand.h"
#include "terminaloptions.h"
#include "writablefile.h"

#include <kestrix/ikestrixline.h>

#include <QString>
#include <QStringList>
#include <QVector>

// A --send-* option: what it sends, and how it was given, for messages.
struct SGivenSend
{
    QString given; // "--send-frame 16,1,2"
    SSendCommand command;
};

// What the command line asks of the monitor.
struct SMonitorOptions
{
    // About 23 days: a run's end is one timer, whose interval is a number of
    // milliseconds that must fit 31 bits.
    static constexpr int MaxDurationSeconds = 2000000;

    QString libraryPath; // empty: the library built beside the monitor
    QString portName; // empty: start the simulated device
    qint32 baudRate = 115200;
    // The line beyond its rate (--databits, --parity, --stopbits, --flow),
    // and the control lines set at open (--dtr, --rts): IKestrixLine bits,
    // those in outputsMask raised where outputsOn has them.
    SLineSettings line;
    bool lineGiven = false; // any of the four was given
    int outputsMask = 0;
    int outputsOn = 0;
    bool listPorts = false;
    bool hex = false; // the raw bytes as hex
    bool text = false; // the raw bytes as lines of text
    EventFormat::Timestamp timestamps = EventFormat::Timestamp::Time;
    bool json = false;
    bool quiet = false;
    QString logPath; // empty: no log
    bool logAppend = false; // append to the log instead of replacing it
    QString csvPath; // empty: no CSV file of frames
    double durationSeconds = 0; // 0: until interrupted
    int repeatMs = 0; // 0: the --send-* commands go out once
    bool reconnect = false;
    double simulatorRate = 25; // frames per second; 0: as fast as the line takes
    QVector<SGivenSend> sends; // in command-line order
    bool mqtt = false; // publish the events to a broker
    SMqttSettings mqttSettings;

    // Record and replay.
    QString capturePath; // empty: no capture
    QString replayPath; // empty: no replay
    double replaySpeed = 1; // times the recorded pace; 0: as fast as the line takes
    bool replayLoop = false;
    double replayFromSeconds = 0;

    // The terminal view, the pace of what is sent, and the profile the
    // options came from.
    STerminalOptions terminal;
    SSendPacing pacing;
    QString profile; // empty: none
};

struct SParsedCommandLine
{
    enum class Outcome { Run, Help, Version, Error };

    Outcome outcome = Outcome::Error;
    SMonitorOptions options;
    QString error; // Outcome::Error: what is wrong, one line
    QString usage; // the help text, for Help and Error
};

// arguments as QCoreApplication::arguments() gives them, program name first.
SParsedCommandLine parseMonitorCommandLine(const QStringList &arguments);

// The run's files other than the one of `option` ("--log"), each by the
// option that names it: what that file, once opened, must not be.
QVector<WritableFile::SOtherFile> otherFilesThan(const SMonitorOptions &options, const QString &option);

#endif // MONITOROPTIONS_H
