// SPDX-License-Identifier: MIT
#ifndef KESTRIX_GLOBAL_H
#define KESTRIX_GLOBAL_H

#include <QtCore/qglobal.h>

/// \file
/// The export mark of the library's public classes and functions.

/// Marks everything a host may call; the rest of the library stays hidden.
/// The library's own build defines KESTRIX_LIBRARY, which makes it an export.
#if defined(KESTRIX_LIBRARY)
#define KESTRIX_EXPORT Q_DECL_EXPORT
#else
#define KESTRIX_EXPORT Q_DECL_IMPORT
#endif

#endif // KESTRIX_GLOBAL_H
