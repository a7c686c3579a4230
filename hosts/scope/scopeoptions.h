// SPDX-License-Identifier: MIT
#ifndef SCOPEOPTIONS_H
#define SCOPEOPTIONS_H

#include "cbuiltindevice.h"
#include "cworkerinbox.h"

#include <QString>
#include <QStringList>

// How one kestrix-scope starts.
struct SScopeOptions
{
    // About 23 days: the run's end is one timer, whose interval is a number
    // of milliseconds that must fit 31 bits.
    static constexpr int MaxDurationSeconds = 2000000;

    QString libraryPath; // empty: the library beside the program
    QString portName; // empty: the one remembered, else the simulated device
    qint32 baudRate = 0; // 0: the one remembered, else 115200
    int historyFrames = 1 << 21; // frames the plot holds
    int tableRows = 1000; // rows each table keeps
    int inboxEvents = CWorkerInbox::DefaultCapacity; // frames and packets waiting for the window
    CBuiltInDevice::Settings simulator;
    QString settingsPath; // empty: the user's settings
    QString replayPath; // replay this capture at the start, instead of opening a port
    QString grabPath; // write a picture of the window here ...
    double durationSeconds = 0; // ... and end after this long (0: run until closed)
};

struct SParsedScopeCommandLine
{
    enum class Outcome { Run, Help, Version, Error };
    Outcome outcome = Outcome::Run;
    SScopeOptions options;
    QString error;
    QString usage;
};

SParsedScopeCommandLine parseScopeCommandLine(const QStringList &arguments);

#endif // SCOPEOPTIONS_H
