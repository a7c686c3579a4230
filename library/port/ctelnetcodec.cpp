// SPDX-License-Identifier: MIT
#include "port/ctelnetcodec.h"

#include <cstring>

namespace {

constexpr char Cr = '\r';
constexpr char Nul = '\0';

} // namespace

CTelnetCodec::CTelnetCodec(SubnegotiationHandler handler)
    : m_handler(std::move(handler))
{
    m_sb.reserve(MaxSubnegotiation);
}

void CTelnetCodec::reset()
{
    m_local.fill(State::No);
    m_remote.fill(State::No);
    m_localRefused.fill(false);
    m_decoding = Decoding::Data;
    m_verb = 0;
    m_sbOption = 0;
    m_sbOverflow = false;
    m_afterCr = false;
    m_replies = 0;
    m_sb.clear();
    m_output.clear();
}

void CTelnetCodec::begin()
{
    const auto ask = [this](quint8 verb, quint8 option) {
        std::array<State, 256> &states = verb == Will ? m_local : m_remote;
        if (states[option] != State::No)
            return;
        states[option] = State::WantYes;
        m_output.append(static_cast<char>(Iac)).append(static_cast<char>(verb)).append(static_cast<char>(option));
    };
    ask(Will, Binary);
    ask(Do, Binary);
    ask(Will, SuppressGoAhead);
    ask(Do, SuppressGoAhead);
    ask(Will, ComPort);
}

bool CTelnetCodec::localSupported(quint8 option)
{
    return option == Binary || option == SuppressGoAhead || option == ComPort;
}

bool CTelnetCodec::remoteSupported(quint8 option)
{
    return option == Binary || option == SuppressGoAhead;
}

void CTelnetCodec::decode(const char *bytes, qint64 size, QByteArray *data)
{
    const char *const end = bytes + size;
    const char *at = bytes;
    while (at < end) {
        switch (m_decoding) {
        case Decoding::Data: {
            if (isRemoteOn(Binary)) {
                // The common case: a run of plain bytes, up to the next IAC.
                const void *iac = std::memchr(at, Iac, static_cast<size_t>(end - at));
                const char *stop = iac ? static_cast<const char *>(iac) : end;
                if (stop > at)
                    data->append(at, static_cast<int>(stop - at));
                at = stop;
                if (at < end) {
                    m_decoding = Decoding::Iac;
                    ++at;
                }
                m_afterCr = false;
                break;
            }
            const char c = *at++;
            if (static_cast<quint8>(c) == Iac) {
                m_decoding = Decoding::Iac;
                break;
            }
            // Outside BINARY a CR is sent as CR NUL (or CR LF): the NUL is padding.
            if (!(m_afterCr && c == Nul))
                data->append(c);
            m_afterCr = c == Cr;
            break;
        }
        case Decoding::Iac: {
            const quint8 c = static_cast<quint8>(*at++);
            if (c == Iac) {
                // An escaped 0xFF: one data byte.
                data->append(static_cast<char>(Iac));
                m_afterCr = false;
                m_decoding = Decoding::Data;
            } else {
                command(c);
            }
            break;
        }
        case Decoding::Negotiation:
            negotiate(m_verb, static_cast<quint8>(*at++));
            m_decoding = Decoding::Data;
            break;
        case Decoding::SbOption:
            m_sbOption = static_cast<quint8>(*at++);
            m_sb.clear();
            m_sbOverflow = false;
            m_decoding = Decoding::SbData;
            break;
        case Decoding::SbData: {
            const void *iac = std::memchr(at, Iac, static_cast<size_t>(end - at));
            const char *stop = iac ? static_cast<const char *>(iac) : end;
            // Bounded before it is copied: what does not fit marks the
            // subnegotiation as too long, and it is dropped at its end.
            const qint64 room = MaxSubnegotiation - m_sb.size();
            const qint64 run = stop - at;
            if (run > room)
                m_sbOverflow = true;
            if (room > 0 && run > 0)
                m_sb.append(at, static_cast<int>(qMin(run, room)));
            at = stop;
            if (at < end) {
                m_decoding = Decoding::SbIac;
                ++at;
            }
            break;
        }
        case Decoding::SbIac: {
            const quint8 c = static_cast<quint8>(*at++);
            if (c == Iac) {
                if (m_sb.size() < MaxSubnegotiation)
                    m_sb.append(static_cast<char>(Iac));
                else
                    m_sbOverflow = true;
                m_decoding = Decoding::SbData;
            } else if (c == Se) {
                m_decoding = Decoding::Data;
                endSubnegotiation();
            } else {
                // A command inside a subnegotiation: the subnegotiation was
                // broken off, and the command stands on its own.
                m_sb.clear();
                command(c);
            }
            break;
        }
        }
    }
}

void CTelnetCodec::command(quint8 byte)
{
    switch (byte) {
    case Will:
    case Wont:
    case Do:
    case Dont:
        m_verb = byte;
        m_decoding = Decoding::Negotiation;
        break;
    case Sb:
        m_decoding = Decoding::SbOption;
        break;
    default:
        // NOP, GA, DM, BRK, IP, AO, AYT, EC, EL, a stray SE and the
        // unassigned codes carry nothing for a serial line.
        m_decoding = Decoding::Data;
        break;
    }
}

void CTelnetCodec::endSubnegotiation()
{
    // Only an option both ends agreed on is heard; a subnegotiation too
    // long to be one of its messages is dropped whole.
    const bool agreed = isLocalOn(m_sbOption) || isRemoteOn(m_sbOption);
    if (agreed && !m_sbOverflow && m_handler)
        m_handler(m_sbOption, m_sb.constData(), m_sb.size());
    m_sb.clear();
    m_sbOverflow = false;
}

void CTelnetCodec::reply(quint8 verb, quint8 option)
{
    if (m_replies >= MaxReplies)
        return;
    ++m_replies;
    m_output.append(static_cast<char>(Iac)).append(static_cast<char>(verb)).append(static_cast<char>(option));
}

void CTelnetCodec::negotiate(quint8 verb, quint8 option)
{
    switch (verb) {
    case Will: // the peer offers to send the option
        if (!remoteSupported(option)) {
            reply(Dont, option);
        } else if (m_remote[option] == State::No) {
            m_remote[option] = State::Yes;
            reply(Do, option);
        } else {
            m_remote[option] = State::Yes; // the answer to our DO, or a repeat
        }
        break;
    case Wont:
        if (m_remote[option] == State::Yes)
            reply(Dont, option);
        m_remote[option] = State::No;
        break;
    case Do: // the peer asks us to send the option
        if (!localSupported(option)) {
            reply(Wont, option);
        } else if (m_local[option] == State::No) {
            m_local[option] = State::Yes;
            reply(Will, option);
        } else {
            m_local[option] = State::Yes;
        }
        break;
    case Dont:
        if (m_local[option] == State::WantYes)
            m_localRefused[option] = true;
        if (m_local[option] == State::Yes)
            reply(Wont, option);
        m_local[option] = State::No;
        break;
    default:
        break;
    }
}

qint64 CTelnetCodec::encode(const char *bytes, qint64 size, QByteArray *wire) const
{
    const int before = wire->size();
    const bool binary = isLocalOn(Binary);
    const char *const end = bytes + size;
    const char *at = bytes;
    while (at < end) {
        // Runs without a byte to escape go in one piece.
        const char *stop = at;
        if (binary) {
            const void *iac = std::memchr(at, Iac, static_cast<size_t>(end - at));
            stop = iac ? static_cast<const char *>(iac) : end;
        } else {
            while (stop < end && static_cast<quint8>(*stop) != Iac && *stop != Cr)
                ++stop;
        }
        if (stop > at)
            wire->append(at, static_cast<int>(stop - at));
        if (stop == end)
            break;
        if (static_cast<quint8>(*stop) == Iac)
            wire->append(static_cast<char>(Iac)).append(static_cast<char>(Iac));
        else
            wire->append(Cr).append(Nul);
        at = stop + 1;
    }
    return wire->size() - before;
}

void CTelnetCodec::subnegotiate(quint8 option, const QByteArray &payload)
{
    m_output.append(static_cast<char>(Iac)).append(static_cast<char>(Sb)).append(static_cast<char>(option));
    for (const char c : payload) {
        m_output.append(c);
        if (static_cast<quint8>(c) == Iac)
            m_output.append(c);
    }
    m_output.append(static_cast<char>(Iac)).append(static_cast<char>(Se));
}

QByteArray CTelnetCodec::takeOutput()
{
    QByteArray output;
    output.swap(m_output);
    return output;
}
