// SPDX-License-Identifier: MIT
#ifndef CCHANNELS_H
#define CCHANNELS_H

#include "schannel.h"

#include <QObject>

#include <array>

// The eight channels' names, units and scales, which every view of the
// values reads, and the channel file a team shares them in.
//
// The channel file is JSON, at most MaxFileBytes:
//
//   {
//     "format": "kestrix-scope channels",
//     "version": 1,
//     "channels": [
//       {"word": 2, "name": "Supply", "unit": "V", "scale": 0.001, "offset": 0, "signed": true}
//     ]
//   }
//
// Each entry names its word (1 to 8, each once) and may give any of the
// other fields; a word without an entry, or a field left out, is as a new
// scope has it (Wn, no unit, scale 1, offset 0, unsigned). The file comes
// from elsewhere: every field is checked as an edit in the window is, a
// key that is not known is refused rather than ignored (a misspelt "scale"
// would otherwise pass unseen), and nothing of a file that fails is taken.
//
// Main thread only.
class CChannels : public QObject
{
    Q_OBJECT

public:
    static constexpr int Count = 8;
    static constexpr qint64 MaxFileBytes = 64 * 1024;
    static const QString FileFormat; // "kestrix-scope channels"
    static constexpr int FileVersion = 1;

    using Set = std::array<SChannel, Count>;

    explicit CChannels(QObject *parent = nullptr);

    const SChannel &at(int channel) const { return m_channels[static_cast<size_t>(channel)]; }
    const Set &all() const { return m_channels; }
    // False, changing nothing, when the channel does not pass SChannel::check().
    bool set(int channel, const SChannel &value, QString *error = nullptr);
    void setAll(const Set &channels);
    static Set standard();

    // The file's text, and back: false with a one-line reason, leaving
    // *channels as it was, for text that is not a channel file as above.
    static QByteArray toJson(const Set &channels);
    static bool fromJson(const QByteArray &json, Set *channels, QString *error);

    // Read and write a channel file; false with a one-line reason.
    bool load(const QString &path, QString *error);
    bool save(const QString &path, QString *error) const;

signals:
    void changed(int channel);

private:
    Set m_channels;
};

#endif // CCHANNELS_H
