// SPDX-License-Identifier: MIT
#ifndef IREPLAYCONTROLS_H
#define IREPLAYCONTROLS_H

#include <QString>

// What a host may do with a replay while it plays (ISessionDevice::replay()).
// Paused and played on with ISessionDevice::setStreamPaused(). Threads as
// ISessionDevice's.
class IReplayControls
{
public:
    // Where it is and how long the capture is, in the capture's time.
    virtual qint64 positionUs() const = 0;
    virtual qint64 lengthUs() const = 0;
    // Times the recorded pace; 0: as fast as the line takes.
    virtual void setSpeed(double speed) = 0;
    virtual double speed() const = 0;
    // Plays on from the first chunk at or after timeUs.
    virtual void seek(qint64 timeUs) = 0;
    // Whether the end leads back to where it started.
    virtual void setLoop(bool loop) = 0;
    virtual bool loops() const = 0;
    // Times it reached the end.
    virtual int passes() const = 0;
    // A chunk that could not be read again, which stopped it: why; empty
    // otherwise.
    virtual QString failure() const = 0;

protected:
    ~IReplayControls() = default;
};

#endif // IREPLAYCONTROLS_H
