// SPDX-License-Identifier: MIT
// The hexadecimal text parser over arbitrary text, and the round trip of
// arbitrary bytes through hexadecimal text.
#include <kestrix/ctransform.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static CTransform transform;
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));

    // Any text parses, to at most one byte per two characters, whether its
    // characters are all Latin-1 or not.
    for (const QString &text : {QString::fromLatin1(bytes), QString::fromUtf8(bytes)}) {
        const QByteArray parsed = transform.hexStringToByteArray(text);
        if (parsed.size() > text.size() / 2)
            std::abort();
        // What was parsed is stable: its own text form parses to itself.
        if (transform.hexStringToByteArray(transform.byteArrayToHexString(parsed)) != parsed)
            std::abort();
    }

    const QString text = transform.byteArrayToHexString(bytes);
    if (text.size() != (bytes.isEmpty() ? 0 : 3 * bytes.size() - 1))
        std::abort();
    if (transform.hexStringToByteArray(text) != bytes)
        std::abort();
    return 0;
}
