// SPDX-License-Identifier: MIT
#include <kestrix/ikestrix.h>

// Built without a Qt parent, so no parent's destruction deletes it.
IKestrix::IKestrix()
    : QObject(nullptr)
{
}

IKestrix::~IKestrix() = default;
