// SPDX-License-Identifier: MIT
#include "linemap.h"

#include <QStringList>

namespace {

// Translates CR, LF, DEL and BS bytes by a set of flags. One table ties the option names to the
// flags and serves both the parser and the list of names in its error message. Mapping keeps no
// state between calls, so a CR LF pair split over two of them comes out the same.
struct SMapName
{
    const char *name;
    CLineMap::Flag flag;
};

// Names must be in lower case here, as parse() lowers what it is given before comparing.
constexpr SMapName MapNames[] = {
    {"crlf", CLineMap::CrToLf},   {"crcrlf", CLineMap::CrToCrLf}, {"igncr", CLineMap::IgnoreCr},
    {"lfcr", CLineMap::LfToCr},   {"lfcrlf", CLineMap::LfToCrLf}, {"ignlf", CLineMap::IgnoreLf},
    {"delbs", CLineMap::DelToBs}, {"bsdel", CLineMap::BsToDel},
};

constexpr char Del = '\x7f';

} // namespace

bool CLineMap::parse(const QString &names, CLineMap *map, QString *error)
{
    unsigned flags = 0;
    // Flags add up and *map is set only after the last name, so a bad one leaves it as it was.
    for (const QString &given : names.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = given.trimmed().toLower();
        bool known = false;
        for (const SMapName &entry : MapNames) {
            if (name == QLatin1String(entry.name)) {
                flags |= entry.flag;
                known = true;
            }
        }
        if (!known) {
            *error = QStringLiteral("\"%1\" is no map: %2").arg(given.trimmed(), CLineMap::names());
            return false;
        }
    }
    *map = CLineMap(flags);
    return true;
}

QString CLineMap::names()
{
    QStringList all;
    for (const SMapName &entry : MapNames)
        all.append(QLatin1String(entry.name));
    return all.join(QStringLiteral(", "));
}

bool CLineMap::changes(char byte) const
{
    switch (byte) {
    case '\r':
        return m_flags & (CrToLf | CrToCrLf | IgnoreCr);
    case '\n':
        return m_flags & (LfToCr | LfToCrLf | IgnoreLf);
    case Del:
        return m_flags & DelToBs;
    case '\b':
        return m_flags & BsToDel;
    default:
        return false;
    }
}

void CLineMap::apply(const char *bytes, int size, QByteArray &out) const
{
    if (m_flags == 0) {
        out.append(bytes, size);
        return;
    }
    // With crlf, "a\rb" appends "a" and then "\n" at i = 1, sets run to 2, and the last append
    // adds "b".
    int run = 0; // bytes before this one that pass as they are
    for (int i = 0; i < size; ++i) {
        const char byte = bytes[i];
        if (!changes(byte))
            continue;
        out.append(bytes + run, i - run);
        run = i + 1;
        // Ignoring wins over a replacement, a single byte over a pair.
        if (byte == '\r') {
            if (m_flags & IgnoreCr)
                continue;
            // changes() was true and IgnoreCr is not set, so without CrToLf it must be CrToCrLf.
            out.append((m_flags & CrToLf) ? "\n" : "\r\n");
        } else if (byte == '\n') {
            if (m_flags & IgnoreLf)
                continue;
            out.append((m_flags & LfToCr) ? "\r" : "\r\n");
        } else if (byte == Del) {
            out.append('\b');
        } else {
            // Only BS gets here, as changes() is false for every other byte.
            out.append(Del);
        }
    }
    out.append(bytes + run, size - run);
}

QByteArray CLineMap::apply(const QByteArray &bytes) const
{
    if (m_flags == 0)
        return bytes;
    QByteArray out;
    // A first guess only: pairs can make the result longer, and it then grows.
    out.reserve(bytes.size());
    apply(bytes.constData(), bytes.size(), out);
    return out;
}
