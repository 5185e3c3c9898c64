#include "ColourTable.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// The path through OKLCh (lightness, chroma, hue): lightness rises evenly from a dark to a
// light end, the hue turns from violet (305 degrees) down through blue and green to yellow
// (100 degrees), and the chroma dips in the middle, where the sRGB gamut is narrow for
// blue-green, and rises again towards a saturated yellow.
constexpr double PATH_LIGHTNESS_LOW = 0.27;
constexpr double PATH_LIGHTNESS_HIGH = 0.92;
constexpr double PATH_HUE_LOW = 305.0;
constexpr double PATH_HUE_HIGH = 100.0;
constexpr double MATH_PI = 3.14159265358979323846;
constexpr int PATH_SAMPLES = 4096; // the dense path that is resampled by its length
constexpr int GREY_TOP = 208;      // the grey ramp's lightest grey, far enough from white

double Chroma(double t)
{
    return 0.13 - 0.23 * t + 0.30 * t * t;
}

class CLab
{
public:
    double m_dL, m_dA, m_dB;
};

// OKLab to linear-light sRGB (Ottosson's transform).
void LabToLinearRgb(const CLab& lab, double rgb[3])
{
    const double l = std::pow(lab.m_dL + 0.3963377774 * lab.m_dA + 0.2158037573 * lab.m_dB, 3);
    const double m = std::pow(lab.m_dL - 0.1055613458 * lab.m_dA - 0.0638541728 * lab.m_dB, 3);
    const double s = std::pow(lab.m_dL - 0.0894841775 * lab.m_dA - 1.2914855480 * lab.m_dB, 3);
    rgb[0] = +4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
    rgb[1] = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
    rgb[2] = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
}

double LinearToSrgb(double f)
{
    f = std::clamp(f, 0.0, 1.0);
    return f <= 0.0031308 ? 12.92 * f : 1.055 * std::pow(f, 1.0 / 2.4) - 0.055;
}

double SrgbToLinear(double f)
{
    return f <= 0.04045 ? f / 12.92 : std::pow((f + 0.055) / 1.055, 2.4);
}

bool InGamut(const CLab& lab)
{
    double rgb[3];
    LabToLinearRgb(lab, rgb);
    constexpr double SLACK = 1e-9;
    return std::all_of(rgb, rgb + 3, [](double f) { return f >= -SLACK && f <= 1.0 + SLACK; });
}

// The point of the path at t, its chroma reduced where sRGB cannot show it (lightness and hue
// kept, so the lightness still rises evenly).
CLab PathPoint(double t)
{
    const double dL = PATH_LIGHTNESS_LOW + (PATH_LIGHTNESS_HIGH - PATH_LIGHTNESS_LOW) * t;
    const double dHue = (PATH_HUE_LOW + (PATH_HUE_HIGH - PATH_HUE_LOW) * t) * MATH_PI / 180.0;
    double dChroma = Chroma(t);
    const auto at = [&](double c) { return CLab{dL, c * std::cos(dHue), c * std::sin(dHue)}; };
    if (!InGamut(at(dChroma)))
    {
        double dLow = 0.0, dHigh = dChroma;
        for (int i = 0; i < 40; ++i)
        {
            const double dMid = 0.5 * (dLow + dHigh);
            (InGamut(at(dMid)) ? dLow : dHigh) = dMid;
        }
        dChroma = dLow;
    }
    return at(dChroma);
}

QRgb ToRgb(const CLab& lab)
{
    double rgb[3];
    LabToLinearRgb(lab, rgb);
    const auto channel = [](double f) { return int(std::lround(LinearToSrgb(f) * 255.0)); };
    return qRgb(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]));
}
} // namespace

CColourTable::CColourTable()
{
    // Equal steps of t are not equal steps to the eye where the path bends or its chroma
    // changes; the table takes its entries at equal distances along the path in OKLab, where
    // distance is the perceived difference.
    std::vector<CLab> path(PATH_SAMPLES + 1);
    std::vector<double> length(PATH_SAMPLES + 1, 0.0);
    for (int i = 0; i <= PATH_SAMPLES; ++i)
    {
        path[size_t(i)] = PathPoint(double(i) / PATH_SAMPLES);
        if (i > 0)
        {
            const CLab &a = path[size_t(i - 1)], &b = path[size_t(i)];
            length[size_t(i)] = length[size_t(i - 1)] +
                                std::hypot(b.m_dL - a.m_dL, b.m_dA - a.m_dA, b.m_dB - a.m_dB);
        }
    }
    size_t k = 1;
    for (int n = 0; n < COLOUR_COUNT; ++n)
    {
        const double dWanted = length.back() * n / (COLOUR_COUNT - 1);
        while (k < size_t(PATH_SAMPLES) && length[k] < dWanted)
            ++k;
        const double dSpan = length[k] - length[k - 1];
        const double f =
            dSpan > 0.0 ? std::clamp((dWanted - length[k - 1]) / dSpan, 0.0, 1.0) : 0.0;
        const CLab &a = path[k - 1], &b = path[k];
        m_colours[size_t(n)] =
            ToRgb({a.m_dL + f * (b.m_dL - a.m_dL), a.m_dA + f * (b.m_dA - a.m_dA),
                   a.m_dB + f * (b.m_dB - a.m_dB)});
    }
}

extern const std::array<QRgb, CColourTable::COLOUR_COUNT> VIRIDIS_COLOURS;

const CNamedColourTable COLOUR_TABLES[3] = {{"viridis", &CColourTable::Viridis},
                                            {"Orvanto", &CColourTable::Standard},
                                            {"grey", &CColourTable::Grey}};

const CColourTable& CColourTable::Viridis()
{
    static const CColourTable table(VIRIDIS_COLOURS);
    return table;
}

const CColourTable& CColourTable::Grey()
{
    static const CColourTable table = []
    {
        // Up to a light grey: a white top would read as the empty cells around it.
        std::array<QRgb, COLOUR_COUNT> colours;
        for (int i = 0; i < COLOUR_COUNT; ++i)
        {
            const int nGrey = i * GREY_TOP / (COLOUR_COUNT - 1);
            colours[size_t(i)] = qRgb(nGrey, nGrey, nGrey);
        }
        return CColourTable(colours);
    }();
    return table;
}

const CColourTable& CColourTable::Diverging()
{
    static const CColourTable table = []
    {
        // Each half from a saturated end to the light grey of the middle, in straight lines
        // of sRGB: enough for a sign and a size at a glance.
        constexpr QRgb BLUE = 0xFF2B5C9E, MIDDLE = 0xFFD8D8D8, RED = 0xFFB2302B;
        std::array<QRgb, COLOUR_COUNT> colours;
        for (int i = 0; i < COLOUR_COUNT; ++i)
        {
            const double t = double(i) / (COLOUR_COUNT - 1);
            const QRgb from = t < 0.5 ? BLUE : MIDDLE, to = t < 0.5 ? MIDDLE : RED;
            const double f = t < 0.5 ? t * 2.0 : (t - 0.5) * 2.0;
            const auto mix = [f](int a, int b) { return int(std::lround(a + f * (b - a))); };
            colours[size_t(i)] = qRgb(mix(qRed(from), qRed(to)), mix(qGreen(from), qGreen(to)),
                                      mix(qBlue(from), qBlue(to)));
        }
        return CColourTable(colours);
    }();
    return table;
}

const CColourTable& CColourTable::Standard()
{
    static const CColourTable table;
    return table;
}

QRgb CColourTable::At(double dPosition) const
{
    const double f = std::isnan(dPosition) ? 0.0 : std::clamp(dPosition, 0.0, 1.0);
    return m_colours[size_t(std::lround(f * (COLOUR_COUNT - 1)))];
}

double CColourTable::Lightness(QRgb colour)
{
    const double r = SrgbToLinear(qRed(colour) / 255.0);
    const double g = SrgbToLinear(qGreen(colour) / 255.0);
    const double b = SrgbToLinear(qBlue(colour) / 255.0);
    // Linear sRGB to the cone-like LMS space, cube roots, then the lightness row of OKLab.
    const double l = std::cbrt(0.4122214708 * r + 0.5363444380 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
}
