// SPDX-License-Identifier: MIT
#ifndef ISESSIONDEVICE_H
#define ISESSIONDEVICE_H

#include <QString>

// What a CHostSession needs of a device its host plays itself (a simulated
// device on a pseudo-terminal): the line to open, and its stream started once
// that line is open and stopped when it closes. The host makes it (see
// CHostSession::setDeviceMaker); the session owns it from then on.
//
// Main thread only, as the session.
class ISessionDevice
{
public:
    virtual ~ISessionDevice() = default;

    // The port the host opens.
    virtual QString portName() const = 0;
    // Once the host has the port open, so that the first frames are read.
    virtual void start() = 0;
    // The stream ends; the line stays open and the counts stay readable.
    virtual void stop() = 0;
};

#endif // ISESSIONDEVICE_H
