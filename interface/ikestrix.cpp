/*
 * Defines the interface's constructor and virtual destructor out of line, inside the library.
 */
#include "interface/ikestrix.h"

IKestrix::IKestrix()
    : QObject(nullptr)
{
}

IKestrix::~IKestrix() = default;
