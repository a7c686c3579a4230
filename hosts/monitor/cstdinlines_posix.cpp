// SPDX-License-Identifier: MIT
#include "cstdinlines.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

CStdinLines::CStdinLines(Input input, QObject *parent)
    : QObject(parent)
{
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0)
        return; // started with standard input closed
    enterMode(input);
    auto *notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
        // The notifier says there is something, so one read does not block.
        // Standard input stays blocking: it may be a terminal shared with the shell.
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            notifier->setEnabled(false);
            takeEnd();
            return;
        }
        take(QByteArray(chunk, static_cast<int>(n)));
    });
}
