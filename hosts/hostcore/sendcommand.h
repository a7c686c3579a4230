// SPDX-License-Identifier: MIT
#ifndef SENDCOMMAND_H
#define SENDCOMMAND_H

#include <kestrix/scomframe.h>

#include <QByteArray>
#include <QString>

// One thing the user asks a host to send, from the command line or from
// a line typed on standard input:
//
//   hex     "CA 01 00 14"       raw bytes: pairs of hex digits, spaces between pairs optional
//   frame   "D0,W1,...,W8"      a 24-byte frame: data byte and up to eight words, decimal
//                               or 0x-hex; missing words are 0
//   packet  "CODE:HEX"          a CRC-8 packet: 16-bit code in hex, payload in hex (may be empty)
//   text    "AT\r\n"            text, with C escapes (\r \n \t \\ \xHH \NNN ...)
//   file    "PATH"              the bytes of a file
struct SSendCommand
{
    enum class Kind { Bytes, Frame, Packet, Text, File };

    Kind kind = Kind::Bytes;
    QByteArray bytes; // Bytes, Text: the bytes; Packet: the payload
    SComFrame frame {}; // Frame: data byte and words in host order
    quint16 code = 0; // Packet
    QString path; // File
    // Bytes: a piece of something reported as a whole (a file), with no
    // event of its own.
    bool piece = false;
};

// Each returns false with a one-line reason in *error when the text is not
// of its form.
bool parseSendHex(const QString &text, SSendCommand *command, QString *error);
bool parseSendFrame(const QString &text, SSendCommand *command, QString *error);
bool parseSendPacket(const QString &text, SSendCommand *command, QString *error);
bool parseSendText(const QString &text, SSendCommand *command, QString *error);
// A file that can be read now; it is read as it is sent.
bool parseSendFile(const QString &path, SSendCommand *command, QString *error);

// Whether a line may name a file on this machine. A line from afar may not:
// it is refused before the path is looked at, so that its reply does not
// tell whether the file exists.
enum class SendFiles { Allowed, Refused };

// A typed line: "hex ...", "frame ...", "packet ...", "text ..." or
// "file ...", the word also with the option's spelling ("--send-frame ...").
// Text and a path are the rest of the line after one blank, kept as typed.
bool parseSendLine(const QString &line, SSendCommand *command, QString *error, SendFiles files = SendFiles::Allowed);

#endif // SENDCOMMAND_H
