#pragma once
// The colours of the intensities: a table that runs from a dark violet through blue, teal and
// green to a light yellow, like the perceptually uniform scales of scientific plotting. Its
// lightness rises steadily, so the order of the values survives a grey-scale print and most
// colour-vision deficiencies, and equal steps along the table look like equal steps. It is
// computed here, in the OKLab colour space, rather than copied from anywhere.

#include <QRgb>

#include <array>

// Empty cells and the picture around the plot; no colour of the table comes close to white.
constexpr QRgb COLOUR_BACKGROUND = 0xFFFFFFFF;

class CColourTable;
// The tables a reader can choose, viridis first: the field's usual default.
struct CNamedColourTable
{
    const char* m_szName;
    const CColourTable& (*m_fnTable)();
};
extern const CNamedColourTable COLOUR_TABLES[3];

class CColourTable
{
public:
    static constexpr int COLOUR_COUNT = 256;

    // The table computed here, on first use.
    static const CColourTable& Standard();
    // matplotlib's viridis (the published table), and a grey ramp from black to a light grey.
    static const CColourTable& Viridis();
    static const CColourTable& Grey();
    // For differences: blue (below 0) through a light grey to red (above 0), never white.
    static const CColourTable& Diverging();
    explicit CColourTable(const std::array<QRgb, COLOUR_COUNT>& colours) : m_colours(colours) {}

    // The colour at position dPosition, from 0 (the bottom of the scale) to 1 (the top);
    // positions outside are clamped.
    QRgb At(double dPosition) const;
    QRgb Entry(int nIndex) const { return m_colours[size_t(nIndex)]; }

    // The OKLab lightness (0 black, 1 white) of a colour, for the tests of the scale.
    static double Lightness(QRgb colour);

private:
    CColourTable();
    std::array<QRgb, COLOUR_COUNT> m_colours;
};
