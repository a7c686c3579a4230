// SPDX-License-Identifier: MIT
#ifndef CLINESIGNALS_H
#define CLINESIGNALS_H

#include <QObject>

// The object IKestrixLine::lineSignals() gives a host: the line's signals,
// apart from the tool's own meta-object, which carries IKestrix's signals
// and nothing else. Hosts connect to them by signature.
//
// Emitted on the port's I/O thread; the object lives as long as its tool.
class CLineSignals : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // CTS, DSR, DCD or RI changed; lines holds all six (IKestrixLine bits).
    void controlLinesChanged(int lines);
    // The open port closed itself: its device or its connection went away.
    void portLost(const QString &why);
};

#endif // CLINESIGNALS_H
