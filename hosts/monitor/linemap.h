// SPDX-License-Identifier: MIT
#ifndef LINEMAP_H
#define LINEMAP_H

#include <QByteArray>
#include <QString>

// What a terminal does to line ends and erase keys on one path (from the
// device to the screen, from the keyboard to the device, or to the local
// echo), as picocom names it: crlf, crcrlf, igncr, lfcr, lfcrlf, ignlf,
// delbs, bsdel. Each byte is mapped once: a CR turned into LF by crlf is not
// then turned into CR LF by lfcrlf.
//
// Plain code: no thread, no I/O.
class CLineMap
{
public:
    enum Flag : unsigned {
        CrToLf = 1u << 0, // crlf
        CrToCrLf = 1u << 1, // crcrlf
        IgnoreCr = 1u << 2, // igncr
        LfToCr = 1u << 3, // lfcr
        LfToCrLf = 1u << 4, // lfcrlf
        IgnoreLf = 1u << 5, // ignlf
        DelToBs = 1u << 6, // delbs
        BsToDel = 1u << 7, // bsdel
    };

    CLineMap() = default;
    explicit CLineMap(unsigned flags)
        : m_flags(flags)
    {
    }

    // "crlf,delbs" (empty: no map); false with the reason for a name it does
    // not know.
    static bool parse(const QString &names, CLineMap *map, QString *error);
    // The names it knows, for messages and the help.
    static QString names();

    bool isIdentity() const { return m_flags == 0; }
    unsigned flags() const { return m_flags; }
    // Whether this byte comes out as something other than itself.
    bool changes(char byte) const;
    // bytes mapped, appended to out.
    void apply(const char *bytes, int size, QByteArray &out) const;
    QByteArray apply(const QByteArray &bytes) const;

private:
    unsigned m_flags = 0;
};

#endif // LINEMAP_H
