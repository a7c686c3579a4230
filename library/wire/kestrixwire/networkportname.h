// SPDX-License-Identifier: MIT
#ifndef KESTRIXWIRE_NETWORKPORTNAME_H
#define KESTRIXWIRE_NETWORKPORTNAME_H

#include <QString>
#include <QtGlobal>

// A port across the network, by name: rfc2217://HOST:PORT (telnet with the
// COM-PORT option, whose server sets the line as the host asks) or
// tcp://HOST:PORT (raw bytes, the line set by the server alone). HOST is an
// IPv4 address, an IPv6 address in brackets ([::1]) or a host name; the
// scheme is read without regard to case. Every other name is a port of this
// machine.
//
// Plain functions of a name, for the library's port and for hosts that treat
// a network port apart (its presence, its reconnect, a list of recent ones).
struct SNetworkPortName
{
    enum class Protocol { Raw, Rfc2217 };

    Protocol protocol = Protocol::Raw;
    QString host; // without the brackets of an IPv6 address
    quint16 port = 0;

    // Whether name is meant as a network port: it starts with one of the two
    // schemes, whether the rest is valid or not.
    static bool isNetworkName(const QString &name);
    // Reads name; false, with why in the words a host prints, when it is not
    // a network port name or not a valid one.
    static bool parse(const QString &name, SNetworkPortName *parsed, QString *why);
    // host:port as a person writes it, [::1]:2217 for IPv6.
    QString endpoint() const;
};

#endif // KESTRIXWIRE_NETWORKPORTNAME_H
