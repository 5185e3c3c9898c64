#pragma once
// The status line the front ends show: the status text, and while the phase counts its
// progress (a total above 0) the share done as " (12.34%)".

#include <string>

std::string FormatStatusLine(const std::string& strStatus, float fProgressDone,
                             float fProgressTotal);
