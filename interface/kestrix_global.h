#ifndef KESTRIX_GLOBAL_H
#define KESTRIX_GLOBAL_H

#include <QtCore/qglobal.h>

// Everything a host may call is marked with KESTRIX_EXPORT; the rest of the
// library stays hidden. The library's own build defines KESTRIX_LIBRARY.
#if defined(KESTRIX_LIBRARY)
#define KESTRIX_EXPORT Q_DECL_EXPORT
#else
#define KESTRIX_EXPORT Q_DECL_IMPORT
#endif

#endif // KESTRIX_GLOBAL_H
