/*
 * Sets four system parameters in turn, each with no profile-update or broadcast flag (fWinIni 0).
 */
#include "DesktopParameters.h"

#include <windows.h>

void SetDesktopParameters()
{
    SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
    SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, 0);
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
    MINIMIZEDMETRICS metrics = {};
    metrics.cbSize = sizeof metrics;
    // The minimized-window metrics are written back only when ARW_HIDE is missing, with the other
    // arrangement bits kept as they were read.
    if (SystemParametersInfoW(SPI_GETMINIMIZEDMETRICS, sizeof metrics, &metrics, 0) &&
        !(metrics.iArrange & ARW_HIDE)) {
        metrics.iArrange |= ARW_HIDE;
        SystemParametersInfoW(SPI_SETMINIMIZEDMETRICS, sizeof metrics, &metrics, 0);
    }
}
