#pragma once
// Tick marks of the axes and the colour bar: where they go and what they say. Values are
// round (1, 2 or 5 times a power of ten apart) so that a reader can interpolate by eye, and
// labels carry as many decimals as the spacing needs and no more.

#include <string>
#include <vector>

class CTick
{
public:
    double m_dValue = 0.0;
    std::string m_strLabel; // UTF-8
};

// Round values from dLow to dHigh (both included when round), about nTarget of them and at
// least two when the range allows; one tick when dLow equals dHigh.
std::vector<CTick> LinearTicks(double dLow, double dHigh, int nTarget);

// Ticks for a logarithmic scale from dLow to dHigh (both above 0): powers of ten, labelled
// as such, when the range spans two decades or more, every second or fifth one when there
// are too many; else round values as for a narrow linear range.
std::vector<CTick> LogTicks(double dLow, double dHigh, int nTarget);

// The powers of ten times 2 to 9 inside the range, unlabelled: the familiar uneven spacing
// that tells a logarithmic scale at a glance. Empty when the range spans under two decades.
std::vector<double> LogMinorTicks(double dLow, double dHigh);

// A value as a tick label for ticks dStep apart: fixed decimals, or m×10ⁿ for values of a
// million or more and for steps below a ten-thousandth.
std::string TickLabel(double dValue, double dStep);

// A value in as few characters as the matrix file's six decimals allow: 50, 0.05, 699.986.
std::string ShortNumber(double dValue);
