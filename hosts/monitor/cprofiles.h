// SPDX-License-Identifier: MIT
#ifndef CPROFILES_H
#define CPROFILES_H

#include <QString>
#include <QStringList>
#include <QVector>

// The monitor's profiles: the named sections of its configuration file
// ($XDG_CONFIG_HOME/kestrix/monitor.conf, ~/.config/kestrix/monitor.conf
// without it), each holding long options of the command line, one a line:
//
//   # the board on the bench
//   [lab]
//   port = /dev/ttyUSB0
//   baud = 9600
//   terminal
//   imap = crlf
//   send-text = "ATZ\r"
//
// An option without a value stands alone or is "= yes" ("= no" leaves it
// out); a value may be put in double quotes, which are taken off (and then
// never read as yes or no). Blank lines and lines starting with # or ; are
// comments. Options may repeat where the command line repeats them.
//
// The file is the user's own, but read with bounds as anything from outside
// is: its size, a line's length, names made of letters, digits, '.', '_'
// and '-'.
//
// Plain code: reads one file, no thread.
class CProfiles
{
public:
    static constexpr qint64 MaxFileBytes = 1 << 20;
    static constexpr int MaxLineLength = 4096;

    struct SEntry
    {
        QString option; // its long name
        QString value;
        bool hasValue = false;
        int line = 0;
    };

    struct SProfile
    {
        QString name;
        QVector<SEntry> entries;
        int line = 0; // of its [name]
        // The value of its last "port" entry, as the monitor would open it.
        QString port() const;
    };

    // Where the file is looked for.
    static QString defaultPath();
    // Reads the file; one that is not there holds no profiles. False with a
    // one-line reason naming the file and the line.
    bool load(const QString &path, QString *error);

    QString path() const { return m_path; }
    bool exists() const { return m_exists; }
    const QVector<SProfile> &profiles() const { return m_profiles; }
    const SProfile *find(const QString &name) const;

    // Could this be a profile's name at all.
    static bool isName(const QString &text);
    // Its options as command-line arguments ("--baud=9600", "--terminal"),
    // but for those in skip (long names); false with the reason for an
    // option that a profile cannot hold.
    static bool arguments(const SProfile &profile, const QStringList &skip, QStringList *arguments, QString *error);

    // A port given on its own (kestrix-monitor ttyUSB0): a bare name that
    // names no file here but one in /dev is that one, as the terminal
    // programs take it; anything else is taken as given.
    static QString portFromArgument(const QString &given);
    // Two port names for one device (a link and its target).
    static bool samePort(const QString &a, const QString &b);
    // The profiles whose port is this one.
    QStringList matching(const QString &port) const;

private:
    QString m_path;
    bool m_exists = false;
    QVector<SProfile> m_profiles;
};

#endif // CPROFILES_H
