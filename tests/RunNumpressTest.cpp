// MS-Numpress arrays (linear prediction, positive integer, short logged float, each also
// followed by zlib) read as libmsnumpress decodes them, each value rounded to a float.

#include "InputSteps.h"
#include "OpenRecordSource.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <libmsnumpress/MSNumpress.hpp>
#include <zlib.h>

namespace
{
namespace np = ms::numpress::MSNumpress;

std::string Base64(const std::vector<unsigned char>& bytes)
{
    static const char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t nBits = 0;
        for (size_t k = 0; k < 3; ++k)
            nBits = nBits << 8 | (k < n ? bytes[i + k] : 0);
        for (size_t k = 0; k < 4; ++k)
            s += k <= n ? ALPHABET[(nBits >> (18 - 6 * k)) & 63] : '=';
    }
    return s;
}

std::vector<unsigned char> Zlib(const std::vector<unsigned char>& bytes)
{
    uLongf nSize = compressBound(uLong(bytes.size()));
    std::vector<unsigned char> out(nSize);
    EXPECT_EQ(compress2(out.data(), &nSize, bytes.data(), uLong(bytes.size()), 6), Z_OK);
    out.resize(nSize);
    return out;
}

class CCodec
{
public:
    const char* m_szAccession;
    const char* m_szZlibAccession;
    std::vector<unsigned char> (*m_pfnEncode)(const std::vector<double>&);
    std::vector<double> (*m_pfnDecode)(const std::vector<unsigned char>&);
};

const CCodec LINEAR = {
    "MS:1002312", "MS:1002746",
    [](const std::vector<double>& values)
    {
        std::vector<unsigned char> bytes;
        np::encodeLinear(values, bytes, np::optimalLinearFixedPoint(values.data(), values.size()));
        return bytes;
    },
    [](const std::vector<unsigned char>& bytes)
    {
        std::vector<double> values;
        np::decodeLinear(bytes, values);
        return values;
    }};
const CCodec PIC = {"MS:1002313", "MS:1002747",
                    [](const std::vector<double>& values)
                    {
                        std::vector<unsigned char> bytes;
                        np::encodePic(values, bytes);
                        return bytes;
                    },
                    [](const std::vector<unsigned char>& bytes)
                    {
                        std::vector<double> values;
                        np::decodePic(bytes, values);
                        return values;
                    }};
const CCodec SLOF = {"MS:1002314", "MS:1002748",
                     [](const std::vector<double>& values)
                     {
                         std::vector<unsigned char> bytes;
                         np::encodeSlof(values, bytes,
                                        np::optimalSlofFixedPoint(values.data(), values.size()));
                         return bytes;
                     },
                     [](const std::vector<unsigned char>& bytes)
                     {
                         std::vector<double> values;
                         np::decodeSlof(bytes, values);
                         return values;
                     }};

std::string Array(const char* szKind, const CCodec& codec, bool bZlib,
                  const std::vector<unsigned char>& bytes)
{
    return std::string("<binaryDataArray><cvParam accession=\"") + szKind +
           "\"/><cvParam accession=\"" + (bZlib ? codec.m_szZlibAccession : codec.m_szAccession) +
           "\"/><binary>" + Base64(bZlib ? Zlib(bytes) : bytes) + "</binary></binaryDataArray>";
}
} // namespace

// Each codec, for m/z and intensity arrays, with and without zlib: the records hold the
// decoder's values rounded to floats.
TEST(RunNumpress, ReadAsTheDecoderGivesThem)
{
    CTempDir dir;
    const std::vector<double> mz = {100.123456, 250.5, 250.500001, 999.987654, 1500.0001};
    const std::vector<double> intensity = {0.0, 5.0, 1234.56, 98765.4, 3.0};
    struct
    {
        const CCodec* m_pMz;
        const CCodec* m_pIntensity;
    } cases[] = {{&LINEAR, &PIC}, {&LINEAR, &SLOF}, {&PIC, &LINEAR}, {&SLOF, &SLOF}};
    for (const auto& c : cases)
        for (bool bZlib : {false, true})
        {
            SCOPED_TRACE(std::string(c.m_pMz->m_szAccession) + " " + c.m_pIntensity->m_szAccession +
                         (bZlib ? " zlib" : ""));
            const std::vector<unsigned char> mzBytes = c.m_pMz->m_pfnEncode(mz),
                                             intensityBytes =
                                                 c.m_pIntensity->m_pfnEncode(intensity);
            const std::string strRun =
                "<?xml version=\"1.0\"?>\n<mzML><run><spectrumList><spectrum id=\"scan=3\">"
                "<cvParam accession=\"MS:1000511\" value=\"1\"/><binaryDataArrayList>" +
                Array("MS:1000514", *c.m_pMz, bZlib, mzBytes) +
                Array("MS:1000515", *c.m_pIntensity, bZlib, intensityBytes) +
                "</binaryDataArrayList></spectrum></spectrumList></run></mzML>\n";
            const std::vector<double> expectedMz = c.m_pMz->m_pfnDecode(mzBytes),
                                      expectedIntensity =
                                          c.m_pIntensity->m_pfnDecode(intensityBytes);
            ASSERT_EQ(expectedMz.size(), mz.size());

            std::unique_ptr<CRecordSource> pSource =
                OpenRecordSource(dir.Write("in.mzML", strRun), {});
            ASSERT_TRUE(pSource);
            CLineRecord records[PROGRESS_LINES];
            const size_t nRead = pSource->Read(records, PROGRESS_LINES);
            EXPECT_FALSE(pSource->Failed()) << pSource->FailureText();
            ASSERT_EQ(nRead, 1 + mz.size());
            EXPECT_EQ(records[0].m_nKind, LINE_SCAN);
            EXPECT_EQ(records[0].m_fFirst, 3.0f);
            for (size_t i = 0; i < mz.size(); ++i)
            {
                EXPECT_EQ(records[1 + i].m_nNumbers, 2);
                EXPECT_EQ(records[1 + i].m_fFirst, float(expectedMz[i])) << i;
                EXPECT_EQ(records[1 + i].m_fSecond, float(expectedIntensity[i])) << i;
            }
        }
}

// A frame's ion mobility array in MS-Numpress, as converters may write it: each peak's
// mobility is the decoder's value rounded to a float, with either codec and with zlib.
TEST(RunNumpress, MobilityArraysReadAsTheDecoderGivesThem)
{
    CTempDir dir;
    const std::vector<double> mz = {300.25, 300.5, 301.0, 450.75};
    const std::vector<double> intensity = {10.0, 20.0, 30.0, 40.0};
    const std::vector<double> mobility = {0.712345, 0.9, 1.1034567, 1.45};
    for (const CCodec* pCodec : {&LINEAR, &SLOF})
        for (bool bZlib : {false, true})
        {
            SCOPED_TRACE(std::string(pCodec->m_szAccession) + (bZlib ? " zlib" : ""));
            const std::vector<unsigned char> mobilityBytes = pCodec->m_pfnEncode(mobility);
            const std::string strRun =
                "<?xml version=\"1.0\"?>\n<mzML><run><spectrumList><spectrum id=\"frame=1\">"
                "<cvParam accession=\"MS:1000511\" value=\"1\"/><binaryDataArrayList>" +
                Array("MS:1000514", LINEAR, bZlib, LINEAR.m_pfnEncode(mz)) +
                Array("MS:1000515", PIC, bZlib, PIC.m_pfnEncode(intensity)) +
                Array("MS:1003006", *pCodec, bZlib, mobilityBytes) +
                "</binaryDataArrayList></spectrum></spectrumList></run></mzML>\n";
            const std::vector<double> expected = pCodec->m_pfnDecode(mobilityBytes);
            CSourceOptions options;
            options.m_bMobilityWanted = true;
            std::unique_ptr<CRecordSource> pSource =
                OpenRecordSource(dir.Write("frame.mzML", strRun), options);
            ASSERT_TRUE(pSource);
            CLineRecord records[PROGRESS_LINES];
            const size_t nRead = pSource->Read(records, PROGRESS_LINES);
            EXPECT_FALSE(pSource->Failed()) << pSource->FailureText();
            ASSERT_EQ(nRead, 1 + mz.size());
            for (size_t i = 0; i < mz.size(); ++i)
                EXPECT_EQ(records[1 + i].m_fMobility, float(expected[i])) << i;
        }
}
