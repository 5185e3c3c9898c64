// Runs made to hurt the reader: base64 in tiny pieces, endless markup, deep nesting, arrays
// that inflate without end, long stretches without a record, UTF-16, and NaN values. Each is
// generated here, small but large enough that a reader whose time or memory grows faster
// than the file would show it; every one ends with the right records or a message that
// names the cap it met.

#include "BinningJob.h"
#include "InputSteps.h"
#include "OpenRecordSource.h"
#include "TestSupport.h"
#include "runs/InputFormat.h"
#include "text/LineReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <zlib.h>

namespace
{
std::string Fixture(const std::string& strName)
{
    return std::string(ORVANTO_MS_FIXTURES) + "/" + strName;
}

std::string Base64(const std::string& strBytes)
{
    static const char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    s.reserve((strBytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < strBytes.size(); i += 3)
    {
        const size_t n = std::min<size_t>(3, strBytes.size() - i);
        uint32_t nBits = 0;
        for (size_t k = 0; k < 3; ++k)
            nBits = nBits << 8 | (k < n ? uint8_t(strBytes[i + k]) : 0);
        for (size_t k = 0; k < 4; ++k)
            s += k <= n ? ALPHABET[(nBits >> (18 - 6 * k)) & 63] : '=';
    }
    return s;
}

// Little-endian 32-bit floats.
std::string Floats(const std::vector<float>& values)
{
    std::string s(values.size() * 4, '\0');
    std::memcpy(s.data(), values.data(), s.size());
    return s;
}

std::string Zlib(const std::string& strBytes)
{
    uLongf nSize = compressBound(uLong(strBytes.size()));
    std::string s(nSize, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(s.data()), &nSize,
                        reinterpret_cast<const Bytef*>(strBytes.data()), uLong(strBytes.size()), 1),
              Z_OK);
    s.resize(nSize);
    return s;
}

// A gzip member of pieces, each repeated: large contents without holding them.
std::string Gzip(const std::vector<std::pair<std::string, size_t>>& pieces)
{
    z_stream zlib{};
    EXPECT_EQ(deflateInit2(&zlib, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string strOut;
    unsigned char out[1 << 16];
    auto feed = [&](const std::string& strIn, int nFlush)
    {
        zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(strIn.data()));
        zlib.avail_in = unsigned(strIn.size());
        do
        {
            zlib.next_out = out;
            zlib.avail_out = sizeof out;
            deflate(&zlib, nFlush);
            strOut.append(reinterpret_cast<char*>(out), sizeof out - zlib.avail_out);
        } while (zlib.avail_out == 0);
    };
    for (const auto& [strPiece, nTimes] : pieces)
    {
        // Repeated in 1 MiB runs: few calls into zlib.
        std::string strRun;
        const size_t nPerRun = std::max<size_t>(1, (size_t(1) << 20) / strPiece.size());
        for (size_t i = 0; i < std::min(nTimes, nPerRun); ++i)
            strRun += strPiece;
        const size_t nInRun = strRun.size() / strPiece.size();
        size_t nLeft = nTimes;
        for (; nLeft >= nInRun && nInRun > 0; nLeft -= nInRun)
            feed(strRun, Z_NO_FLUSH);
        for (; nLeft > 0; --nLeft)
            feed(strPiece, Z_NO_FLUSH);
    }
    feed({}, Z_FINISH);
    deflateEnd(&zlib);
    return strOut;
}

const std::string HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<mzML><run><spectrumList>\n";
const std::string TAIL = "</spectrumList></run></mzML>\n";
const std::string F32 = "<cvParam accession=\"MS:1000521\"/>";
const std::string ZLIB = "<cvParam accession=\"MS:1000574\"/>";

// One spectrum; the arrays' binary text and extra parameters as given.
std::string Spectrum(int nScan, int nLevel, const std::string& strTime, const std::string& strMz,
                     const std::string& strIntensity, const std::string& strArrayParams = F32)
{
    return "<spectrum id=\"scan=" + std::to_string(nScan) +
           "\"><cvParam accession=\"MS:1000511\" value=\"" + std::to_string(nLevel) +
           "\"/>\n<scanList><scan><cvParam accession=\"MS:1000016\" value=\"" + strTime +
           "\" unitAccession=\"UO:0000010\"/></scan></scanList>\n<binaryDataArrayList>"
           "<binaryDataArray><cvParam accession=\"MS:1000514\"/>" +
           strArrayParams + "<binary>" + strMz +
           "</binary></binaryDataArray>\n<binaryDataArray><cvParam accession=\"MS:1000515\"/>" +
           strArrayParams + "<binary>" + strIntensity +
           "</binary></binaryDataArray></binaryDataArrayList></spectrum>\n";
}

// A spectrum of n peaks, m/z 100 + i / 1000, intensity i + 1; the base64 text of both
// arrays passed through fnText.
std::string BigSpectrum(size_t n, const std::function<std::string(const std::string&)>& fnText)
{
    std::vector<float> mz(n), intensity(n);
    for (size_t i = 0; i < n; ++i)
    {
        mz[i] = 100.0f + float(i) / 1000.0f;
        intensity[i] = float(i + 1);
    }
    return Spectrum(1, 1, "60", fnText(Base64(Floats(mz))), fnText(Base64(Floats(intensity))));
}

// Base64 text wrapped every nColumns characters.
std::string Wrapped(const std::string& strText, size_t nColumns)
{
    std::string s;
    for (size_t i = 0; i < strText.size(); i += nColumns)
        s += strText.substr(i, nColumns) + "\n";
    return s;
}

std::string AsCharacterReferences(const std::string& strText)
{
    std::string s;
    for (char c : strText)
        s += "&#" + std::to_string(int(c)) + ";";
    return s;
}

bool SameRecord(const CLineRecord& a, const CLineRecord& b)
{
    return a.m_nKind == b.m_nKind && a.m_nNumbers == b.m_nNumbers &&
           (a.m_nNumbers < 1 || std::memcmp(&a.m_fFirst, &b.m_fFirst, sizeof(float)) == 0) &&
           (a.m_nNumbers < 2 || std::memcmp(&a.m_fSecond, &b.m_fSecond, sizeof(float)) == 0);
}

// Every record an input gives, short lines left out; the failure text (empty when the reads
// reached the end).
struct CReadResult
{
    std::vector<CLineRecord> m_records;
    std::string m_strFailure;
    bool m_bInterrupted = false;
    uint64_t m_nEnd = 0, m_nSize = 0;

    bool SameRecords(const CReadResult& other) const
    {
        return m_records.size() == other.m_records.size() &&
               std::equal(m_records.begin(), m_records.end(), other.m_records.begin(), SameRecord);
    }
};

CReadResult ReadAll(const std::string& strPath, const CSourceOptions& options = {})
{
    CReadResult result;
    std::unique_ptr<CRecordSource> pSource = OpenRecordSource(strPath, options);
    if (!pSource)
    {
        ADD_FAILURE() << "cannot open " << strPath;
        return result;
    }
    CLineRecord records[PROGRESS_LINES];
    size_t nRead;
    do
    {
        nRead = pSource->Read(records, PROGRESS_LINES);
        for (size_t i = 0; i < nRead; ++i)
            if (records[i].m_nKind != LINE_SHORT)
                result.m_records.push_back(records[i]);
    } while (nRead == PROGRESS_LINES);
    if (pSource->Failed())
        result.m_strFailure = pSource->FailureText();
    result.m_bInterrupted = pSource->Interrupted();
    result.m_nEnd = pSource->Position();
    result.m_nSize = pSource->Size();
    return result;
}

class RunHostile : public CJobTest
{
};
} // namespace

// Base64 text in many small pieces is collected in time linear in its length: wrapped lines,
// character references, and a compressed file that hands it over block by block.
TEST_F(RunHostile, Base64InPiecesReadsAsWhole)
{
    const auto plain = [](const std::string& s) { return s; };
    struct
    {
        const char* m_szWhy;
        size_t m_nPeaks;
        std::function<std::string(const std::string&)> m_fnText;
        bool m_bGzip;
    } cases[] = {
        {"wrapped at 76 columns", 200000, [](const std::string& s) { return Wrapped(s, 76); },
         false},
        {"wrapped every 4 characters", 100000, [](const std::string& s) { return Wrapped(s, 4); },
         false},
        {"each character a reference", 25000, AsCharacterReferences, false},
        {"one long line in a gzip file", 500000, plain, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szWhy);
        const CReadResult expected =
            ReadAll(m_dir.Write("plain.mzML", HEAD + BigSpectrum(c.m_nPeaks, plain) + TAIL));
        ASSERT_EQ(expected.m_records.size(), c.m_nPeaks + 2);
        const std::string strDocument = HEAD + BigSpectrum(c.m_nPeaks, c.m_fnText) + TAIL;
        const CReadResult found =
            ReadAll(m_dir.Write("in.mzML", c.m_bGzip ? Gzip({{strDocument, 1}}) : strDocument));
        EXPECT_EQ(found.m_strFailure, "");
        EXPECT_TRUE(found.SameRecords(expected));
    }
}

// Markup without end, nesting without end, and arrays that inflate without end stop at their
// caps, named in the message, after reading little more than the cap.
TEST_F(RunHostile, CapsNamedInTheMessage)
{
    const std::string strZeros(size_t(32) << 20, '\0');
    const std::string strHugeZlib = Base64(Zlib(strZeros));
    const std::string strTenMiBZlib = Base64(Zlib(strZeros.substr(0, size_t(10) << 20)));
    struct
    {
        const char* m_szWhy;
        std::string m_strBytes;
        const char* m_szMessage;
    } cases[] = {
        {"an attribute of 64 MiB",
         Gzip({{"<?xml version=\"1.0\"?>\n<mzML a=\"", 1}, {"a", size_t(64) << 20}, {"\"/>", 1}}),
         "a tag, comment or declaration runs on for more than 4 MiB, the cap on one piece of "
         "markup at line 2, column 1 (byte 22 of the inflated data)"},
        {"a comment of 64 MiB",
         Gzip({{HEAD + "<!--", 1}, {"-a", size_t(32) << 20}, {"-->" + TAIL, 1}}),
         "the cap on one piece of markup at line 3, column 1"},
        {"a million nested elements", Gzip({{HEAD, 1}, {"<a>", 1000000}}),
         "elements are nested more than 256 deep, the cap on nesting depth at line 3, column "
         "760"},
        {"two arrays that inflate to 32 MiB each",
         HEAD + Spectrum(1, 1, "60", strHugeZlib, strHugeZlib, F32 + ZLIB) + TAIL,
         "the m/z array of spectrum 'scan=1' takes the decoded arrays of its spectrum past 16 "
         "MiB, the cap on one spectrum"},
        {"two arrays of 10 MiB each",
         HEAD + Spectrum(1, 1, "60", strTenMiBZlib, strTenMiBZlib, F32 + ZLIB) + TAIL,
         "the intensity array of spectrum 'scan=1' takes the decoded arrays of its spectrum past "
         "16 MiB, the cap on one spectrum"},
    };
    // The cap on one spectrum set as a caller sets it; its default is sized from the memory
    // available.
    CSourceOptions capped;
    capped.m_nMaxSpectrumBytes = uint64_t(16) << 20;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szWhy);
        const CReadResult found = ReadAll(m_dir.Write("in", c.m_strBytes), capped);
        EXPECT_EQ(found.m_strFailure.rfind("Couldn't read input file - ", 0), 0u)
            << found.m_strFailure;
        EXPECT_NE(found.m_strFailure.find(c.m_szMessage), std::string::npos) << found.m_strFailure;
    }
    // The cap is per spectrum: the next spectrum gets all of it again.
    const std::string strEightMiB = Base64(Zlib(strZeros.substr(0, size_t(8) << 20)));
    const CReadResult found = ReadAll(
        m_dir.Write("in", HEAD + Spectrum(1, 1, "60", strEightMiB, strEightMiB, F32 + ZLIB) +
                              Spectrum(2, 1, "61", strEightMiB, strEightMiB, F32 + ZLIB) + TAIL),
        capped);
    EXPECT_EQ(found.m_strFailure, "");
    EXPECT_EQ(found.m_records.size(), 2 * (2 + (size_t(8) << 20) / 4));
}

// Arrays decoded and inflated ahead of the reads (those of a spectrum that follows another)
// meet the spectrum's cap as the reads' own decoding does: a spectrum that fills the cap
// exactly is read whole, and one byte less refuses it with the message that names the array.
TEST_F(RunHostile, ArraysDecodedAheadMeetTheCapExactly)
{
    constexpr size_t POINTS = 10000;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> values(100.0f, 2000.0f);
    std::vector<float> mz(POINTS), intensity(POINTS);
    for (size_t i = 0; i < POINTS; ++i)
    {
        mz[i] = values(random);
        intensity[i] = values(random);
    }
    const auto zlibText = [](const float* p, size_t n)
    { return Base64(Zlib(std::string(reinterpret_cast<const char*>(p), n * sizeof(float)))); };
    const std::string strPath =
        m_dir.Write("in.mzML", HEAD +
                                   Spectrum(1, 1, "59", zlibText(mz.data(), 2),
                                            zlibText(intensity.data(), 2), F32 + ZLIB) +
                                   Spectrum(2, 1, "60", zlibText(mz.data(), POINTS),
                                            zlibText(intensity.data(), POINTS), F32 + ZLIB) +
                                   TAIL);
    CSourceOptions options;
    options.m_nMaxSpectrumBytes = 2 * POINTS * sizeof(float);
    const CReadResult whole = ReadAll(strPath, options);
    EXPECT_EQ(whole.m_strFailure, "");
    ASSERT_EQ(whole.m_records.size(), 4 + 2 + POINTS);
    size_t nWrong = 0;
    for (size_t i = 0; i < POINTS; ++i)
        nWrong += whole.m_records[6 + i].m_fFirst != mz[i] ||
                  whole.m_records[6 + i].m_fSecond != intensity[i];
    EXPECT_EQ(nWrong, 0u);

    --options.m_nMaxSpectrumBytes;
    const CReadResult refused = ReadAll(strPath, options);
    EXPECT_NE(refused.m_strFailure.find("the intensity array of spectrum 'scan=2' takes the "
                                        "decoded arrays of its spectrum past"),
              std::string::npos)
        << refused.m_strFailure;
}

// Profile spectra as FT-ICR and Orbitrap instruments write them: 8 million points in 64-bit
// arrays, the second spectrum with a third array beside them (as ion mobility adds). They
// convert under the default cap; a cap set below them refuses them, naming the cap and the
// option that raises it.
TEST_F(RunHostile, EightMillionPointProfileSpectraConvert)
{
    constexpr size_t POINTS = size_t(8) << 20;
    std::string strMz(POINTS * sizeof(double), '\0'), strIntensity(POINTS * sizeof(double), '\0');
    for (size_t i = 0; i < POINTS; ++i)
    {
        const double dMz = 300.0 + double(i) * 1e-4, dIntensity = double(1 + i % 7);
        std::memcpy(strMz.data() + i * sizeof(double), &dMz, sizeof(double));
        std::memcpy(strIntensity.data() + i * sizeof(double), &dIntensity, sizeof(double));
    }
    const std::string F64 = "<cvParam accession=\"MS:1000523\"/>";
    // The m/z array as plain base64, the others zlib-compressed (a small file all the same).
    const std::string strMzText = Base64(strMz);
    const std::string strIntensityText = Base64(Zlib(strIntensity));
    const std::string strThird =
        "<binaryDataArray><cvParam accession=\"MS:1002816\" name=\"mean ion mobility array\"/>" +
        F64 + ZLIB + "<binary>" + Base64(Zlib(std::string(POINTS * sizeof(double), '\0'))) +
        "</binary></binaryDataArray>";
    // Zlib stands for both arrays' parameters: the m/z array's is taken out again.
    std::string strFirst = Spectrum(1, 1, "60", strMzText, strIntensityText, F64 + ZLIB);
    strFirst.replace(strFirst.find(ZLIB), ZLIB.size(), "");
    std::string strSecond = Spectrum(2, 1, "61", strMzText, strIntensityText, F64 + ZLIB);
    strSecond.replace(strSecond.find(ZLIB), ZLIB.size(), "");
    strSecond.insert(strSecond.find("</binaryDataArrayList>"), strThird);
    const std::string strPath = m_dir.Write("profile.mzML", HEAD + strFirst + strSecond + TAIL);

    CBinningParameters parameters = m_job.Parameters();
    parameters.m_fMzStart = 300.0f;
    parameters.m_fMzEnd = 1139.0f;
    parameters.m_nMzBins = 840;
    parameters.m_fScanStart = 1.0f;
    parameters.m_fScanEnd = 2.0f;
    parameters.m_nScanCount = 2;
    m_job.SetParameters(parameters);
    m_host.m_strOpenAnswer = strPath;
    ASSERT_EQ(m_job.ProcessInput(), 1) << Status();
    const CReadCounts counts = m_job.Counts();
    EXPECT_EQ(counts.m_nPeaks, 2 * POINTS);
    EXPECT_EQ(counts.m_nBinned, 2 * POINTS);

    CSourceOptions capped;
    capped.m_nMaxSpectrumBytes = uint64_t(100) << 20;
    const CReadResult refused = ReadAll(strPath, capped);
    EXPECT_NE(refused.m_strFailure.find(
                  "the intensity array of spectrum 'scan=1' takes the decoded arrays of its "
                  "spectrum past 100 MiB, the cap on one spectrum"),
              std::string::npos)
        << refused.m_strFailure;
    EXPECT_NE(refused.m_strFailure.find("--spectrum-cap"), std::string::npos);
}

// A stretch of the file that gives no records (white space, spectra of another level) ends
// the reads soon after a stop request, not at its end.
TEST_F(RunHostile, StopRequestSeenWithoutRecords)
{
    std::string strMs2;
    for (int i = 0; i < 20000; ++i)
        strMs2 += Spectrum(i + 2, 2, "60", "AADIQg==", "AACgQA==");
    const std::string strMs1 = Spectrum(1, 1, "60", "AADIQg==", "AACgQA==");
    struct
    {
        const char* m_szWhy;
        std::string m_strBytes;
    } cases[] = {
        {"64 MiB of white space in a gzip file",
         Gzip({{HEAD + strMs1, 1}, {" ", size_t(64) << 20}, {TAIL, 1}})},
        {"20000 MS2 spectra", HEAD + strMs1 + strMs2 + strMs1 + TAIL},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szWhy);
        const std::string strPath = m_dir.Write("in", c.m_strBytes);
        const CReadResult whole = ReadAll(strPath);
        EXPECT_EQ(whole.m_strFailure, "");
        EXPECT_FALSE(whole.m_bInterrupted);

        CSourceOptions options;
        int nAsked = 0;
        options.m_fnStopRequested = [&] { return ++nAsked > 5; };
        const CReadResult stopped = ReadAll(strPath, options);
        EXPECT_TRUE(stopped.m_bInterrupted);
        EXPECT_EQ(stopped.m_strFailure, "");
        EXPECT_LT(stopped.m_nEnd, stopped.m_nSize / 4);
    }

    // The pass ends as cancelled, its last progress point early in the file.
    m_host.m_strOpenAnswer =
        m_dir.Write("in", Gzip({{HEAD + strMs1, 1}, {" ", size_t(64) << 20}, {TAIL, 1}}));
    m_observer.m_pJob = &m_job;
    m_observer.m_strCancelAtStatus = "Dimensioning...";
    EXPECT_EQ(m_job.DimensionInput(), 0);
    EXPECT_EQ(Status(), "Dimensioning Cancelled");
}

// UTF-16 documents, with or without a byte-order mark, read as their UTF-8 original.
TEST_F(RunHostile, Utf16ReadsAsUtf8)
{
    std::string strUtf8 = ReadFile(Fixture("run-32.mzML"));
    if (strUtf8.rfind("\xEF\xBB\xBF", 0) == 0)
        strUtf8.erase(0, 3);
    const size_t nEncoding = strUtf8.find("encoding=\"") + 10;
    ASSERT_LT(nEncoding, strUtf8.find("?>"));
    strUtf8.replace(nEncoding, strUtf8.find('"', nEncoding) - nEncoding, "UTF-16");
    const CReadResult expected = ReadAll(Fixture("run-32.mzML"));
    ASSERT_GT(expected.m_records.size(), 100u);
    auto utf16 = [&](bool bBigEndian, bool bMark)
    {
        std::string s = bMark ? (bBigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
        for (char c : strUtf8)
        {
            EXPECT_GE(c, 0) << "the fixture is ASCII";
            s += bBigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        }
        return s;
    };
    for (bool bBigEndian : {false, true})
        for (bool bMark : {false, true})
        {
            SCOPED_TRACE(std::string(bBigEndian ? "big" : "little") + " endian" +
                         (bMark ? ", with a byte-order mark" : ""));
            const std::string strBytes = utf16(bBigEndian, bMark);
            EXPECT_EQ(DetectInputFormat(strBytes.data(), std::min<size_t>(strBytes.size(), 8192))
                          .m_nFormat,
                      INPUT_MZML);
            const CReadResult found = ReadAll(m_dir.Write("in.mzML", strBytes));
            EXPECT_EQ(found.m_strFailure, "");
            EXPECT_TRUE(found.SameRecords(expected));
        }
}

// NaN values read as their text export reads them: a peak with a NaN is a peak line whose
// number does not read, a NaN time a retention-time line without a number. Numbers beyond a
// double's range become infinities, as the text reader makes them.
TEST_F(RunHostile, NanReadsAsTheTextExport)
{
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const std::string strMz = Base64(Floats({300.0f, NaN, 302.0f, 303.0f}));
    const std::string strIntensity = Base64(Floats({5.0f, 6.0f, NaN, 8.0f}));
    const std::string strRun = HEAD + Spectrum(1, 1, "NaN", strMz, strIntensity) +
                               Spectrum(2, 1, " -nan ", strMz, strIntensity) +
                               Spectrum(3, 1, "1e400", strMz, strMz) +
                               Spectrum(4, 1, "1e-400", strMz, strIntensity) + TAIL;
    const std::string strPeaks = "300\t5\nnan\t6\n302\tnan\n303\t8\n";
    const std::string strExport =
        "Scan\t\t1\nRetention Time\tnan\n" + strPeaks + "Scan\t\t2\nRetention Time\t-nan\n" +
        strPeaks + "Scan\t\t3\nRetention Time\t1e400\n300\t300\nnan\tnan\n302\t302\n303\t303\n" +
        "Scan\t\t4\nRetention Time\t0\n" + strPeaks;
    const CReadResult fromRun = ReadAll(m_dir.Write("in.mzML", strRun));
    EXPECT_EQ(fromRun.m_strFailure, "");
    const CReadResult fromExport = ReadAll(m_dir.Write("in.txt", strExport));
    ASSERT_EQ(fromExport.m_records.size(), 4 * 6u);
    EXPECT_TRUE(fromRun.SameRecords(fromExport));
    EXPECT_EQ(fromRun.m_records[13].m_fFirst, HUGE_VALF) << "the third spectrum's time";

    // Both passes give the export's results.
    m_host.m_strOpenAnswer = m_dir.Path("in.mzML");
    ASSERT_EQ(m_job.DimensionInput(), 1);
    CDimensions fromRunDimensions = m_job.Dimensions();
    m_host.m_strOpenAnswer = m_dir.Path("in.txt");
    ASSERT_EQ(m_job.DimensionInput(), 1);
    const CDimensions fromExportDimensions = m_job.Dimensions();
    // The run's spectra state no polarity, which a text export cannot say: the rest is equal.
    EXPECT_EQ(fromRunDimensions.m_signals.m_nNoPolarity, 4u);
    fromRunDimensions.m_signals = {};
    EXPECT_EQ(std::memcmp(&fromRunDimensions, &fromExportDimensions, sizeof(CDimensions)), 0);

    // "inf" is no number, as in a text export, but a time that does not read fails the run.
    const CReadResult inf =
        ReadAll(m_dir.Write("inf.mzML", HEAD + Spectrum(1, 1, "inf", strMz, strIntensity) + TAIL));
    EXPECT_NE(inf.m_strFailure.find("the scan start time of spectrum 'scan=1' is no number: 'inf'"),
              std::string::npos)
        << inf.m_strFailure;
}
