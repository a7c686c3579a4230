/*
 * Keeps a tool's new and delete together in the library.
 */
#include "interface/kestrix.h"

#include "tool/cmyserialport.h"

#include <new>

extern "C" {

IKestrix *SerialPortCreate()
{
    return new (std::nothrow) CMySerialPort;
}

void SerialPortDelete(IKestrix *tool)
{
    // The virtual destructor reaches CMySerialPort.
    delete tool;
}

}
