#ifndef SENDCOMMAND_H
#define SENDCOMMAND_H

#include "interface/scomframe.h"

#include <QByteArray>
#include <QString>

// One thing the user asks a host to send, from the command line or from
// a line typed on standard input:
//
//   hex     "CA 01 00 14"       raw bytes: pairs of hex digits, spaces between pairs optional
//   frame   "D0,W1,...,W8"      a 24-byte frame: data byte and up to eight words, decimal
//                               or 0x-hex; missing words are 0
//   packet  "CODE:HEX"          a CRC-8 packet: 16-bit code in hex, payload in hex (may be empty)
struct SSendCommand
{
    enum class Kind { Bytes, Frame, Packet };

    Kind kind = Kind::Bytes;
    QByteArray bytes;       // Bytes: the bytes; Packet: the payload
    SComFrame frame {};     // Frame: data byte and words in host order
    quint16 code = 0;       // Packet
};

// Each returns false with a one-line reason in *error when the text is not
// of its form.
bool parseSendHex(const QString &text, SSendCommand *command, QString *error);
bool parseSendFrame(const QString &text, SSendCommand *command, QString *error);
bool parseSendPacket(const QString &text, SSendCommand *command, QString *error);

// A typed line: "hex ...", "frame ..." or "packet ...", the word also with
// the option's spelling ("--send-frame ...").
bool parseSendLine(const QString &line, SSendCommand *command, QString *error);

#endif // SENDCOMMAND_H
