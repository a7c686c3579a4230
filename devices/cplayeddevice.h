// SPDX-License-Identifier: MIT
#ifndef CPLAYEDDEVICE_H
#define CPLAYEDDEVICE_H

#include "isessiondevice.h"

#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class CPtyDevice;

// A device played on the far end of a pseudo-terminal pair, on a thread of
// its own: the front that the simulated device and the replay share, and
// what a host's session drives (ISessionDevice). The host opens portName()
// like any serial port; start() runs the device's loop (run()) on its thread
// until stop().
//
// A class derived from it plays the device: it implements run() and the
// stream's state, and stops the thread in its own destructor, before the
// state the thread uses goes.
//
// Threads: construct, start, pause, stop and unplug on one thread; counts()
// from any thread. POSIX only.
class CPlayedDevice : public ISessionDevice
{
public:
    ~CPlayedDevice() override;

    CPlayedDevice(const CPlayedDevice &) = delete;
    CPlayedDevice &operator=(const CPlayedDevice &) = delete;

    bool isValid() const;
    QString errorString() const;
    QString portName() const override;

    // Starts the device thread, unless it runs (or there is no line). Start
    // it once the host has the port open, so that the first bytes are not
    // waiting in the line before anyone reads. After stop(), it starts again.
    void start() override;
    // Ends the thread; the line stays open and the counts readable.
    void stop() override;
    // Ends the thread and closes both ends of the line: the device is gone.
    void unplug();

protected:
    CPlayedDevice();

    CPtyDevice &pty() { return *m_pty; }
    bool isRunning() const { return m_thread.joinable(); }

    // On the starting thread, just before the device thread starts.
    virtual void prepareToRun() { }
    // The device thread: plays until stopping becomes true, which it looks at
    // often (a write that waits for the line included).
    virtual void run(const std::atomic<bool> &stopping) = 0;

private:
    std::unique_ptr<CPtyDevice> m_pty;
    std::atomic<bool> m_stopping {false};
    std::thread m_thread;
};

#endif // CPLAYEDDEVICE_H
