// SPDX-License-Identifier: MIT
#ifndef KESTRIX_H
#define KESTRIX_H

#include <kestrix/ikestrix.h>

/// \file
/// The library's two entry points, exported under their plain names so that a
/// host can resolve them at run time (QLibrary::resolve, GetProcAddress).
/// The header a host includes: it brings IKestrix and SComFrame with it.
extern "C" {

/// A new tool, port closed, workers running; null when it cannot be made for
/// want of memory, with nothing left behind. The caller owns it and hands it
/// back to SerialPortDelete.
KESTRIX_EXPORT IKestrix *SerialPortCreate();

/// Closes and destroys a tool from SerialPortCreate; null is ignored.
KESTRIX_EXPORT void SerialPortDelete(IKestrix *tool);
}

/// SerialPortCreate's type, for a host that resolves it at run time.
using SerialPortCreateFunction = IKestrix *(*)();
/// SerialPortDelete's type, for a host that resolves it at run time.
using SerialPortDeleteFunction = void (*)(IKestrix *);

#endif // KESTRIX_H
