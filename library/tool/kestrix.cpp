// SPDX-License-Identifier: MIT
#include <kestrix/kestrix.h>

#include "tool/cmyserialport.h"

extern "C" {

IKestrix *SerialPortCreate()
{
    // Nothing may be thrown into the host, which may not even be C++: a tool
    // that cannot be made, for want of memory anywhere in its construction,
    // is a null result. The constructor stops what it started before it
    // failed.
    try {
        return new CMySerialPort;
    } catch (...) {
        return nullptr;
    }
}

void SerialPortDelete(IKestrix *tool)
{
    delete tool;
}
}
