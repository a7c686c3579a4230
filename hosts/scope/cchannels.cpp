// SPDX-License-Identifier: MIT
#include "cchannels.h"

#include "eventformat.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

// Keeps the set of channel settings, tells listeners which channel changed, and turns a set into
// JSON text and back. A change passes through set(), which checks the value first; setAll() and
// load() end there too. Reading goes from load() through fromJson() to readEntry(), filling a
// local set that replaces the kept one only once the whole text has passed. Failures come back as
// one-line reasons, to which load() and save() add the path.
const QString CChannels::FileFormat = QStringLiteral("kestrix-scope channels");

namespace {

const QString FormatKey = QStringLiteral("format");
const QString VersionKey = QStringLiteral("version");
const QString ChannelsKey = QStringLiteral("channels");
const QString WordKey = QStringLiteral("word");
const QString NameKey = QStringLiteral("name");
const QString UnitKey = QStringLiteral("unit");
const QString ScaleKey = QStringLiteral("scale");
const QString OffsetKey = QStringLiteral("offset");
const QString SignedKey = QStringLiteral("signed");

QString shownPath(const QString &path)
{
    return EventFormat::printable(QDir::toNativeSeparators(path));
}

// A key of the file, as its text may be shown: the file is not ours.
QString shownKey(const QString &key)
{
    // Cut to 40 characters before escaping, so that a very long key cannot swell the one-line
    // reason.
    return QStringLiteral("\"%1\"").arg(EventFormat::printable(key.left(40)));
}

// JSON has one number type, so a whole number is told by its value: 2 and 2.0 pass, 2.5 does not.
// A missing key gives an undefined value, which fails at isDouble().
bool isWholeNumber(const QJsonValue &value)
{
    return value.isDouble() && std::isfinite(value.toDouble()) && std::floor(value.toDouble()) == value.toDouble();
}

// One entry of "channels" into *channel; the reason why not otherwise.
QString readEntry(const QJsonObject &entry, SChannel *channel)
{
    // Fields are stored as they pass, so after a failure *channel may hold some of them. The
    // caller must therefore hand in a copy it can throw away, as fromJson() does.
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        const QString &key = it.key();
        const QJsonValue &value = it.value();
        // fromJson() has checked the word already, as it needs it to choose the channel to fill.
        if (key == WordKey)
            continue;
        if (key == NameKey || key == UnitKey) {
            if (!value.isString())
                return QStringLiteral("%1 is not text").arg(shownKey(key));
            const QString text = value.toString();
            const QString reason = key == NameKey ? SChannel::checkName(text) : SChannel::checkUnit(text);
            if (!reason.isEmpty())
                return reason;
            (key == NameKey ? channel->name : channel->unit) = text;
        } else if (key == ScaleKey || key == OffsetKey) {
            if (!value.isDouble())
                return QStringLiteral("%1 is not a number").arg(shownKey(key));
            const double number = value.toDouble();
            const QString reason = key == ScaleKey ? SChannel::checkScale(number) : SChannel::checkOffset(number);
            if (!reason.isEmpty())
                return reason;
            (key == ScaleKey ? channel->scale : channel->offset) = number;
        } else if (key == SignedKey) {
            if (!value.isBool())
                return QStringLiteral("%1 is not true or false").arg(shownKey(key));
            channel->isSigned = value.toBool();
        } else {
            // This also catches a key that differs only in case, such as "Scale", since keys are
            // compared exactly.
            return QStringLiteral("%1 is not a field of a channel").arg(shownKey(key));
        }
    }
    return QString();
}

} // namespace

CChannels::CChannels(QObject *parent)
    : QObject(parent)
    , m_channels(standard())
{
}

CChannels::Set CChannels::standard()
{
    Set channels;
    for (int c = 0; c < Count; ++c)
        channels[static_cast<size_t>(c)] = SChannel::standard(c);
    return channels;
}

// The channel must be from 0 to Count - 1: it indexes the array unchecked. Unlike in fromJson(),
// load() and save(), error may be null here.
bool CChannels::set(int channel, const SChannel &value, QString *error)
{
    const QString reason = value.check();
    if (!reason.isEmpty()) {
        if (error)
            *error = reason;
        return false;
    }
    SChannel &current = m_channels[static_cast<size_t>(channel)];
    // An equal value is accepted without a signal, so listeners that must redraw after an
    // unchanged set() have to do so themselves.
    if (current != value) {
        current = value;
        emit changed(channel);
    }
    return true;
}

void CChannels::setAll(const Set &channels)
{
    // Each channel is set and reported on its own, so a listener called for channel 0 still finds
    // the old values of channels 1 to 7. A value that fails its check leaves that one channel as
    // it was, and the rest are still set.
    for (int c = 0; c < Count; ++c)
        set(c, channels[static_cast<size_t>(c)]);
}

QByteArray CChannels::toJson(const Set &channels)
{
    QJsonArray entries;
    for (int c = 0; c < Count; ++c) {
        const SChannel &channel = channels[static_cast<size_t>(c)];
        // Words count from 1 in the file and channels from 0 in the code: channel 0 is written as
        // word 1. Every field is written, even where it equals the standard, so the file does not
        // depend on the defaults of its reader.
        entries.append(QJsonObject {{WordKey, c + 1},
                                    {NameKey, channel.name},
                                    {UnitKey, channel.unit},
                                    {ScaleKey, channel.scale},
                                    {OffsetKey, channel.offset},
                                    {SignedKey, channel.isSigned}});
    }
    const QJsonObject file {{FormatKey, FileFormat}, {VersionKey, FileVersion}, {ChannelsKey, entries}};
    return QJsonDocument(file).toJson(QJsonDocument::Indented);
}

bool CChannels::fromJson(const QByteArray &json, Set *channels, QString *error)
{
    // Gives every refusal the same form. The reason is written without a null check, so callers
    // must pass an error string.
    const auto fail = [error](const QString &reason) {
        *error = reason;
        return false;
    };
    // Comes before parsing, so that an oversized text costs no parse; a text of exactly
    // MaxFileBytes still passes.
    if (json.size() > MaxFileBytes)
        return fail(QStringLiteral("larger than a channel file can be (%1 KiB)").arg(MaxFileBytes / 1024));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("not JSON: %1 at byte %2").arg(parseError.errorString()).arg(parseError.offset));
    if (!document.isObject())
        return fail(QStringLiteral("not a JSON object"));
    const QJsonObject file = document.object();
    for (auto it = file.begin(); it != file.end(); ++it) {
        if (it.key() != FormatKey && it.key() != VersionKey && it.key() != ChannelsKey)
            return fail(QStringLiteral("%1 is not a field of a channel file").arg(shownKey(it.key())));
    }
    // Compares type as well as value: a missing "format" is undefined and fails here, just as a
    // "version" given as the text "1" fails below.
    if (file.value(FormatKey) != QJsonValue(FileFormat))
        return fail(QStringLiteral("not a channel file: \"format\" is not \"%1\"").arg(FileFormat));
    if (file.value(VersionKey) != QJsonValue(FileVersion))
        return fail(QStringLiteral("a channel file of a version this scope does not know (it reads version %1)")
                        .arg(FileVersion));
    if (!file.value(ChannelsKey).isArray())
        return fail(QStringLiteral("\"channels\" is not a list"));
    const QJsonArray entries = file.value(ChannelsKey).toArray();
    if (entries.size() > Count)
        return fail(QStringLiteral("more than %1 channels").arg(Count));

    // Starting from the standard set is what gives words without an entry, and fields left out,
    // their defaults. An empty list therefore reads as the standard channels.
    Set read = standard();
    std::array<bool, Count> seen {};
    for (int i = 0; i < entries.size(); ++i) {
        const QString where = QStringLiteral("entry %1 of \"channels\"").arg(i + 1);
        if (!entries.at(i).isObject())
            return fail(QStringLiteral("%1 is not an object").arg(where));
        const QJsonObject entry = entries.at(i).toObject();
        const QJsonValue word = entry.value(WordKey);
        // The range is tested on the double, before toInt(), so that a huge number is refused
        // rather than converted.
        if (!isWholeNumber(word) || word.toDouble() < 1 || word.toDouble() > Count)
            return fail(QStringLiteral("%1: \"word\" is not a number from 1 to %2").arg(where).arg(Count));
        const int channel = word.toInt() - 1;
        // A second entry would otherwise quietly override fields of the first: with word 2 listed
        // twice, the one at index 1 is refused.
        if (seen[static_cast<size_t>(channel)])
            return fail(QStringLiteral("%1: word %2 has an entry already").arg(where).arg(channel + 1));
        seen[static_cast<size_t>(channel)] = true;
        const QString reason = readEntry(entry, &read[static_cast<size_t>(channel)]);
        if (!reason.isEmpty())
            return fail(QStringLiteral("word %1: %2").arg(channel + 1).arg(reason));
    }
    *channels = read;
    return true;
}

bool CChannels::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(shownPath(path), file.errorString());
        return false;
    }
    // One byte beyond the limit tells a file that is too large, however large.
    const QByteArray json = file.read(MaxFileBytes + 1);
    Set read;
    QString reason;
    if (!fromJson(json, &read, &reason)) {
        *error = QStringLiteral("%1: %2").arg(shownPath(path), reason);
        return false;
    }
    // Reached only with a complete, checked set, so a file that fails leaves the current channels
    // untouched and sends no signal.
    setAll(read);
    return true;
}

bool CChannels::save(const QString &path, QString *error) const
{
    QSaveFile file(path);
    // The order matters: QSaveFile writes to a temporary file, and only commit() puts it in place
    // of the old one. A failure at any of the three steps leaves an existing file at path as it
    // was.
    if (!file.open(QIODevice::WriteOnly) || file.write(toJson(m_channels)) < 0 || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(shownPath(path), file.errorString());
        return false;
    }
    return true;
}
