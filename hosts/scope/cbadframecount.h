// SPDX-License-Identifier: MIT
#ifndef CBADFRAMECOUNT_H
#define CBADFRAMECOUNT_H

#include <kestrix/scomframe.h>

#include <QByteArray>

// The frames that came with a checksum that fails, which the library's
// scanner drops without a word. The received bytes are read apart here as
// that scanner reads them: the four header bytes one at a time (a byte that
// breaks a partial match is consumed, not tried again as the first), then
// the 20 bytes of the rest, checked with the library's own checksum.
//
// Fed every byte the tool reports, from the open of a port, it finds what
// the scanner found. Where reads were dropped on their way (a host that
// thins its inbox out when it falls behind), skip() starts it afresh at the
// next header: the frame cut by the gap is not counted either way.
//
// Main thread only.
class CBadFrameCount
{
public:
    void reset();
    void add(const QByteArray &bytes);
    // Bytes are missing before the next add().
    void skip();
    qint64 count() const { return m_bad; }

private:
    int m_matched = 0; // header bytes matched, or HeaderSize while the rest gathers
    int m_filled = 0; // bytes of the frame gathered
    SComFrame m_frame {};
    qint64 m_bad = 0;
};

#endif // CBADFRAMECOUNT_H
