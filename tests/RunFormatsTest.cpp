// mzML and mzXML runs, plain and gzip-compressed: format detection, the records they give
// the passes (the same as their text export's), the matrix (the same, byte for byte), every
// way such a file can be broken, and a cancel while one is read.

#include "BinningJob.h"
#include "InputSteps.h"
#include "IoHooks.h"
#include "OpenRecordSource.h"
#include "TestSupport.h"
#include "runs/Base64.h"
#include "runs/InputFormat.h"
#include "runs/MzxmlSource.h"
#include "text/LineReader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace
{
// Made at build time by tests/fixtures/make_ms_fixtures.py: one run in every form.
std::string Fixture(const std::string& strName)
{
    return std::string(ORVANTO_MS_FIXTURES) + "/" + strName;
}

// Each row is a fixture's name and what it exercises; the second text only labels failures.
// SameAsTheTextExport compares each row with run.txt, so a new row must hold that same run, with
// equal scan numbers, times and peaks down to the float bits.
const char* const RUN_FORMS[][2] = {
    {"run-32.mzML", "32-bit, uncompressed, seconds, Thermo ids, a byte-order mark, CR LF"},
    {"run-64-zlib-indexed.mzML", "indexedmzML, 64-bit, zlib, minutes, index ids, level terms only"},
    {"run-groups.mzML", "64-bit m/z, 32-bit intensities, zlib, everything in parameter groups, "
                        "ids without a scan number"},
    {"run-groups.mzML.gz", "the same, gzip-compressed"},
    {"run-32.mzXML", "32-bit, uncompressed"},
    {"run-64-zlib-nested.mzXML", "64-bit, zlib, MS2 scans nested in their MS1 scan"},
    {"run-32.mzXML.gz", "32-bit, gzip-compressed"},
};

// Every record that a source gives the passes (short lines left out), one line each, with
// the floats' exact bits; and where the reads ended.
std::vector<std::string> Records(CRecordSource& source, uint64_t* pnEnd = nullptr)
{
    std::vector<std::string> lines;
    CLineRecord records[PROGRESS_LINES];
    size_t nRead;
    // A read that returns fewer than PROGRESS_LINES records is the last one. An input whose record
    // count is an exact multiple of PROGRESS_LINES therefore takes one more read, which returns 0.
    do
    {
        nRead = source.Read(records, PROGRESS_LINES);
        for (size_t i = 0; i < nRead; ++i)
        {
            const CLineRecord& r = records[i];
            // Short lines carry nothing that a run's spectra could match, so they are dropped here
            // to let a text export and a run compare one to one.
            if (r.m_nKind == LINE_SHORT)
                continue;
            char szLine[96];
            // The %a format writes a float's value in hexadecimal without rounding, so equal text
            // means equal values. A number that m_nNumbers doesn't count is printed as 0.0, which
            // keeps whatever its field holds out of the comparison.
            std::snprintf(szLine, sizeof szLine, "%d/%d %a %a", r.m_nKind, r.m_nNumbers,
                          r.m_nNumbers > 0 ? double(r.m_fFirst) : 0.0,
                          r.m_nNumbers > 1 ? double(r.m_fSecond) : 0.0);
            lines.emplace_back(szLine);
        }
    } while (nRead == PROGRESS_LINES);
    // A failed source also ends the loop above with a short read. Only this check tells a complete
    // input from one that stopped half way.
    EXPECT_FALSE(source.Failed()) << source.FailureText();
    if (pnEnd)
        *pnEnd = source.Position();
    return lines;
}

// The records of an input as the passes open it.
std::vector<std::string> Records(const std::string& strPath, uint64_t* pnEnd = nullptr)
{
    // The empty options leave the source on its defaults. If nothing opens, the expectation
    // records the failure and an empty list is returned, so that the null pointer isn't
    // dereferenced.
    std::unique_ptr<CRecordSource> pSource = OpenRecordSource(strPath, {});
    EXPECT_TRUE(pSource) << strPath;
    return pSource ? Records(*pSource, pnEnd) : std::vector<std::string>();
}

// The helpers drive the fixture's one job through the answers put into m_host, and read back what
// m_host and m_observer recorded. Both keep their contents from call to call within a test, so a
// test that counts messages or progress points must replace them first.
class RunFormats : public CJobTest
{
protected:
    // ReadErrorHalfWay points this global hook at a function that fails. Putting ::read back after
    // each test keeps that from reaching later tests in the same process, also when a test ends
    // early on an ASSERT.
    void TearDown() override { g_pfnReadInput = ::read; }

    std::string Dimension(const std::string& strPath)
    {
        m_host.m_strOpenAnswer = strPath;
        EXPECT_EQ(m_job.DimensionInput(), 1);
        const CDimensions found = m_job.Dimensions();
        char szText[256];
        // As in Records, %a keeps the limits exact, so two inputs give the same text only if their
        // limits and line counts agree fully, not just to some decimals.
        std::snprintf(szText, sizeof szText, "mz %a..%a scan %a..%a/%u time %a..%a/%u",
                      found.m_fMzStart, found.m_fMzEnd, found.m_fScanStart, found.m_fScanEnd,
                      found.m_nScanLines, found.m_fTimeStart, found.m_fTimeEnd, found.m_nTimeLines);
        return szText;
    }
    // The matrix of the input on a grid over the fixtures' run, rows by scan number or by
    // retention time.
    std::string Matrix(const std::string& strPath, int32_t nAxis, int32_t bIntegrate)
    {
        {
            // The guard lives in a block of its own, so m_lock is released before ProcessInput is
            // called below.
            std::lock_guard guard(m_job.m_lock);
            CBinningParameters parameters;
            parameters.m_fMzStart = 100;
            parameters.m_fMzEnd = 700;
            // 241 points from 100 to 700, both ends counted, lie 600 / 240 = 2.5 apart, which puts
            // 400 exactly on the grid: 100 + 120 * 2.5. SameAsTheTextExport looks for a row that
            // starts with that value.
            parameters.m_nMzBins = 241;
            parameters.m_fScanStart = 1;
            parameters.m_fScanEnd = 50;
            parameters.m_nScanCount = 25;
            parameters.m_fTimeStart = 0.05f;
            parameters.m_fTimeEnd = 2.2f;
            parameters.m_nTimeCount = 30;
            // 0 gives rows by scan number and 1 rows by retention time, as the callers use it.
            // Both ranges are set above in either case, so one set of parameters serves both axes.
            parameters.m_nAxis = nAxis;
            parameters.m_bIntegrate = bIntegrate;
            m_job.SetParameters(parameters);
        }
        m_host.m_strOpenAnswer = strPath;
        EXPECT_EQ(m_job.ProcessInput(), 1);
        EXPECT_EQ(Status(), "Complete");
        return ReadFile(m_host.m_strSaveAnswer);
    }
    // Runs both passes on the input; each must fail with its read error after the same
    // message, which is returned.
    std::string BothPassesFail(const std::string& strPath)
    {
        // A fresh host drops the messages and save calls of earlier cases, since the checks below
        // count them from zero. It also drops the paths, which is why both are set again here.
        m_host = CFakeHost();
        m_host.m_strOpenAnswer = strPath;
        m_host.m_strSaveAnswer = m_dir.Path("out.csv");
        EXPECT_EQ(m_job.DimensionInput(), 0);
        EXPECT_EQ(Status(), "Dimensioning Error");
        EXPECT_EQ(m_job.ProcessInput(), 0);
        const CJobSnapshot s = Snapshot(m_job);
        EXPECT_EQ(s.m_strStatus, "Processing Read Error");
        EXPECT_EQ(s.m_nState, JOB_IDLE);
        // A failed pass must end before it asks where to save, so that no partial matrix is
        // offered to the user.
        EXPECT_TRUE(m_host.m_saveCalls.empty());
        // The expectations above don't stop the function, and the lines below index messages 0 and
        // 1. Leaving here keeps a missing message a plain test failure instead of an access past
        // the end.
        if (m_host.m_messages.size() != 2)
        {
            ADD_FAILURE() << "two message boxes expected";
            return {};
        }
        EXPECT_EQ(m_host.m_messages[0].second, "Dimensining Error");
        EXPECT_EQ(m_host.m_messages[1].second, "Processing Error");
        EXPECT_EQ(m_host.m_messages[0].first, m_host.m_messages[1].first);
        return m_host.m_messages[0].first;
    }
};

// One MS1 spectrum of one peak, with the pieces that the cases below replace.
std::string MiniMzml(const std::string& strMzParams = "<cvParam accession=\"MS:1000521\"/>",
                     const std::string& strMz = "AADIQg==", const std::string& strId = "scan=1",
                     const std::string& strTime = "value=\"90\" unitAccession=\"UO:0000010\"")
{
    return "<?xml version=\"1.0\"?>\n<mzML><run><spectrumList>\n"
           "<spectrum index=\"0\" id=\"" +
           strId +
           "\" defaultArrayLength=\"1\">\n"
           "<cvParam accession=\"MS:1000511\" name=\"ms level\" value=\"1\"/>\n"
           "<scanList><scan><cvParam accession=\"MS:1000016\" " +
           strTime +
           "/></scan></scanList>\n"
           "<binaryDataArrayList count=\"2\">\n"
           "<binaryDataArray><cvParam accession=\"MS:1000514\"/>" +
           strMzParams + "<binary>" + strMz +
           "</binary></binaryDataArray>\n"
           "<binaryDataArray><cvParam accession=\"MS:1000515\"/><cvParam "
           "accession=\"MS:1000521\"/><binary>AACgQA==</binary></binaryDataArray>\n"
           "</binaryDataArrayList></spectrum>\n</spectrumList></run></mzML>\n";
}

// One MS1 scan of one peak, 100 and 5 in network order.
std::string MiniMzxml(const std::string& strPeaksAttributes = "precision=\"32\"",
                      const std::string& strPeaks = "QsgAAECgAAA=",
                      const std::string& strTime = "PT90S")
{
    return "<?xml version=\"1.0\"?>\n<mzXML><msRun>\n<scan num=\"4\" msLevel=\"1\" "
           "retentionTime=\"" +
           strTime + "\">\n<peaks " + strPeaksAttributes + ">" + strPeaks +
           "</peaks>\n</scan>\n</msRun></mzXML>\n";
}

} // namespace

// The format is chosen from the root element, and only after an XML declaration. Comments,
// processing instructions and a DOCTYPE are passed over even when they contain a run's name or a
// quoted '>', and a namespace prefix is ignored. A longer name such as mzMLx, or a root tag that
// isn't closed within the given bytes, falls back to text.
TEST(InputFormat, DetectedByContent)
{
    struct
    {
        std::string m_strHead;
        EInputFormat m_nFormat;
        // The offset at which the XML declaration begins. In the fourth case it follows a 3-byte
        // mark, a space, CR, LF and a tab, so 3 + 4 = 7. Inputs taken as text report 0.
        size_t m_nXmlStart;
    } cases[] = {
        {"", INPUT_TEXT, 0},
        {"Scan\t\t1\nRetention Time\t0.1\n", INPUT_TEXT, 0},
        {"<?xml version=\"1.0\"?>\n<mzML xmlns=\"x\">", INPUT_MZML, 0},
        {"\xEF\xBB\xBF \r\n\t<?xml version=\"1.0\"?><indexedmzML>", INPUT_MZML, 7},
        {"<?xml version=\"1.0\"?><!-- <mzXML> --><?style a?><!DOCTYPE mzXML [<!ENTITY a \">\">]>\n"
         "<mzXML>",
         INPUT_MZXML, 0},
        {"<?xml version=\"1.0\"?><!DOCTYPE mzML SYSTEM \"mzML.dtd\"><mzML/>", INPUT_MZML, 0},
        {"<?xml version=\"1.0\"?><ms:mzML xmlns:ms=\"x\">", INPUT_MZML, 0},
        {"<?xml version=\"1.0\"?><html>", INPUT_TEXT, 0},
        {"<?xml version=\"1.0\"?><mzMLx>", INPUT_TEXT, 0},
        {"<?xml version=\"1.0\"?><mzML", INPUT_TEXT, 0},
        {"<?xml version=\"1.0\"?><!-- unclosed <mzML>", INPUT_TEXT, 0},
        {"<mzML>", INPUT_TEXT, 0},
        {"Scan <?xml version=\"1.0\"?><mzML>", INPUT_TEXT, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_strHead);
        const CInputFormat format = DetectInputFormat(c.m_strHead.data(), c.m_strHead.size());
        EXPECT_EQ(format.m_nFormat, c.m_nFormat);
        EXPECT_EQ(format.m_nXmlStart, c.m_nXmlStart);
    }
}

// Not a run: a text export, also gzip-compressed, or an XML file of another kind reads
// exactly as the text reader reads its (inflated) text.
TEST(InputFormat, AnythingElseIsReadAsText)
{
    CTempDir dir;
    // This page holds lines that the text reader understands, a scan and a peak, between tags. It
    // shows that an XML file of another kind is neither refused nor skipped, but read line by
    // line.
    const std::string strXml =
        dir.Write("page.xml", "<?xml version=\"1.0\"?>\n<html>\nScan\t\t3\n100\t5\n</html>\n");
    const std::pair<std::string, std::string> cases[] = {
        {Fixture("run.txt"), Fixture("run.txt")},
        {Fixture("run.txt.gz"), Fixture("run.txt")},
        {strXml, strXml},
    };
    for (const auto& [strPath, strText] : cases)
    {
        SCOPED_TRACE(strPath);
        CLineReader reader;
        ASSERT_TRUE(reader.Open(strText));
        EXPECT_EQ(Records(strPath), Records(reader));
    }
}

// Each form of the run gives the passes exactly the records of its text export (MS2 spectra
// skipped), so both passes give exactly its results; progress runs over the file's own bytes.
TEST_F(RunFormats, SameAsTheTextExport)
{
    const std::vector<std::string> expected = Records(Fixture("run.txt"));
    // Guards the comparisons below: against an empty or nearly empty export, they could pass
    // without proving anything.
    ASSERT_GT(expected.size(), 2000u);
    const std::string strDimensions = Dimension(Fixture("run.txt"));
    const std::string strByScan = Matrix(Fixture("run.txt"), 0, 1);
    const std::string strByTime = Matrix(Fixture("run.txt"), 1, 0);
    ASSERT_NE(strByScan.find("\n400.000000,"), std::string::npos);

    for (const auto& [szName, szWhy] : RUN_FORMS)
    {
        SCOPED_TRACE(std::string(szName) + ": " + szWhy);
        const std::string strPath = Fixture(szName);
        uint64_t nEnd = 0;
        const std::vector<std::string> records = Records(strPath, &nEnd);
        // This has to be an ASSERT, because the loop below indexes both lists with the same i.
        ASSERT_EQ(records.size(), expected.size());
        for (size_t i = 0; i < records.size(); ++i)
            ASSERT_EQ(records[i], expected[i]) << "record " << i;
        // The size on disk, so for a .gz fixture the compressed size. Positions and progress count
        // the bytes of the file itself, not the inflated ones.
        const uint64_t nSize = ReadFile(strPath).size();
        EXPECT_EQ(nEnd, nSize) << "the reads end at the file's end: progress reaches 100%";

        // A new observer for each form: the status is looked up by index and the progress points
        // must rise, so leftovers from the previous form would break both checks. These checks
        // come before the Matrix calls, which run the job again.
        m_observer = CRecordingObserver();
        EXPECT_EQ(Dimension(strPath), strDimensions);
        EXPECT_EQ(m_observer.m_statuses.at(1),
                  std::make_pair(std::string("Dimensioning..."), float(nSize)));
        EXPECT_TRUE(
            std::is_sorted(m_observer.m_progressPoints.begin(), m_observer.m_progressPoints.end()));
        EXPECT_GE(m_observer.m_progressPoints.size(), 3u);
        EXPECT_LE(m_observer.m_progressPoints.back(), float(nSize));

        EXPECT_EQ(Matrix(strPath, 0, 1), strByScan);
        EXPECT_EQ(Matrix(strPath, 1, 0), strByTime);
    }
}

// A scan number comes from the id where one can be read: scanId=12 gives 12 and spectrum=40 gives
// 40. "index=6" gives 7, since an index counts from zero, and an id with none of these gives 1 for
// this first spectrum. Times come out in minutes: 90 seconds is 1.5 (0x1.8p+0), 2.5 minutes stays
// 2.5, and 30 without a unit counts as seconds, 0.5.
TEST_F(RunFormats, ScanNumbersAndTimes)
{
    struct
    {
        std::string m_strBytes;
        const char* m_szExpected; // the scan and retention-time records
    } cases[] = {
        {MiniMzml(), "1/1 0x1p+0 0x0p+0|2/1 0x1.8p+0 0x0p+0"},
        {MiniMzml("<cvParam accession=\"MS:1000521\"/>", "AADIQg==", "scanId=12"),
         "1/1 0x1.8p+3 0x0p+0|2/1 0x1.8p+0 0x0p+0"},
        {MiniMzml("<cvParam accession=\"MS:1000521\"/>", "AADIQg==", "a=1 spectrum=40 b=2"),
         "1/1 0x1.4p+5 0x0p+0|2/1 0x1.8p+0 0x0p+0"},
        {MiniMzml("<cvParam accession=\"MS:1000521\"/>", "AADIQg==", "index=6 scan=x"),
         "1/1 0x1.cp+2 0x0p+0|2/1 0x1.8p+0 0x0p+0"},
        {MiniMzml("<cvParam accession=\"MS:1000521\"/>", "AADIQg==", "S1 file=3"),
         "1/1 0x1p+0 0x0p+0|2/1 0x1.8p+0 0x0p+0"},
        {MiniMzml("<cvParam accession=\"MS:1000521\"/>", "AADIQg==", "scan=1",
                  "value=\"2.5\" unitAccession=\"UO:0000031\""),
         "1/1 0x1p+0 0x0p+0|2/1 0x1.4p+1 0x0p+0"},
        {MiniMzml("<cvParam accession=\"MS:1000521\"/>", "AADIQg==", "scan=1", "value=\"30\""),
         "1/1 0x1p+0 0x0p+0|2/1 0x1p-1 0x0p+0"},
        {MiniMzxml(), "1/1 0x1p+2 0x0p+0|2/1 0x1.8p+0 0x0p+0"},
        {MiniMzxml("precision=\"32\"", "QsgAAECgAAA=", "P1DT1H0.5M30S"),
         "1/1 0x1p+2 0x0p+0|2/1 0x1.774p+10 0x0p+0"},
    };
    CTempDir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_strBytes);
        const std::vector<std::string> records = Records(dir.Write("in", c.m_strBytes));
        // One scan record, one retention time and one peak. Stopping on another count keeps the
        // indexing below in range.
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[0] + "|" + records[1], c.m_szExpected);
        // Kind 3 with two numbers is the peak: 0x1.9p+6 is 100 and 0x1.4p+2 is 5.
        EXPECT_EQ(records[2], "3/2 0x1.9p+6 0x1.4p+2");
    }
}

// Durations are returned in minutes and compared without a tolerance. Days count 1440 and hours
// 60, and a leading minus negates the whole. Refused are a number without its unit, units out of
// order such as PT1S2M, trailing white space, and years and months, which have no fixed length.
TEST(MzxmlSource, Durations)
{
    const std::pair<const char*, double> good[] = {
        {"PT1500.12S", 1500.12 / 60.0},
        {"PT25M", 25.0},
        {"PT1H", 60.0},
        {"P1D", 1440.0},
        {"-PT60S", -1.0},
        {"PT0.5M30S", 1.0},
    };
    for (const auto& [szText, dMinutes] : good)
    {
        // A value that no case expects, so a parser that reports success without setting its
        // result is caught.
        double dValue = -99;
        EXPECT_TRUE(CMzxmlSource::ParseDuration(szText, dValue)) << szText;
        EXPECT_EQ(dValue, dMinutes) << szText;
    }
    for (const char* szText :
         {"", "P", "PT", "1500", "PT15", "PTS", "P1M", "PT1S2M", "PT1S ", "PT1.5.5S", "P1Y"})
    {
        double dValue;
        EXPECT_FALSE(CMzxmlSource::ParseDuration(szText, dValue)) << szText;
    }
}

// A group of four characters may be split across pieces, and white space may stand anywhere, even
// around padding. Padding may be left out ("TQ" gives "M") but not half given ("TQ="). A single
// leftover character is refused because its 6 bits make no byte, and so is data after padding, or
// the '-' and '_' of the URL alphabet.
TEST(Base64Decoder, GroupsPaddingAndWhiteSpace)
{
    struct
    {
        std::vector<std::string> m_pieces;
        const char* m_szDecoded; // null: invalid
    } cases[] = {
        {{"TWFu"}, "Man"},
        {{"TW", "Fu", "TWE="}, "ManMa"},
        {{" T W\r\nE = ", "\t"}, "Ma"},
        {{"TQ=="}, "M"},
        {{"TQ"}, "M"},
        {{"TWE"}, "Ma"},
        {{""}, ""},
        {{"T"}, nullptr},
        {{"TQ="}, nullptr},
        {{"T==="}, nullptr},
        {{"===="}, nullptr},
        {{"TQ==TWFu"}, nullptr},
        {{"TQ=a"}, nullptr},
        {{"TW!u"}, nullptr},
        {{"TWFu", "-_"}, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.m_pieces));
        CBase64Decoder decoder;
        std::vector<uint8_t> bytes;
        bool bOk = true;
        for (const std::string& strPiece : c.m_pieces)
            bOk = decoder.Feed(strPiece.data(), strPiece.size(), bytes) && bOk;
        // Only the end of the input shows whether the last group is complete. Feed and Finish both
        // stand left of && so that they run even after an earlier piece has failed, while bOk
        // keeps that failure.
        bOk = decoder.Finish() && bOk;
        EXPECT_EQ(bOk, c.m_szDecoded != nullptr);
        if (c.m_szDecoded)
        {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.m_szDecoded);
        }
    }
}

// Broken runs fail both passes with their read errors, after a message box that tells what
// is wrong and where; never a crash, never "Complete".
TEST_F(RunFormats, BrokenRunsFail)
{
    const std::string strGzip = ReadFile(Fixture("run-groups.mzML.gz"));
    std::string strBadCrc = strGzip;
    // A gzip file ends with a 4-byte CRC-32 followed by the 4-byte length, so the byte 8 from the
    // end is the first of the CRC. Changing it leaves the compressed data intact: everything
    // inflates, and only the final check fails.
    strBadCrc[strBadCrc.size() - 8] ^= 0x55;
    const std::string strTextGzip = ReadFile(Fixture("run.txt.gz"));
    const std::string strMzxml = ReadFile(Fixture("run-32.mzXML"));
    // Twelve characters into the match, the file is cut after <scan num="2. That tag never
    // completes, so the message names msRun, the innermost element that was really opened.
    const size_t nInTag = strMzxml.find("<scan num=\"20\"") + 12;
    const std::string F32 = "<cvParam accession=\"MS:1000521\"/>";
    const std::string ZLIB = "<cvParam accession=\"MS:1000574\"/>";
    struct
    {
        const char* m_szWhy;
        std::string m_strBytes;
        const char* m_szMessage;
    } cases[] = {
        {"not well-formed", MiniMzml().replace(MiniMzml().find("</spectrum>"), 11, "</spectra>"),
         "the XML is not well-formed (mismatched tag) at line 9, column 25 (byte 580)"},
        {"truncated in an array", strMzxml.substr(0, 30000),
         "it ends inside <peaks> at line 27, column 1236 (byte 30000): the file is truncated"},
        {"truncated in a tag", strMzxml.substr(0, nInTag),
         "it ends inside <msRun> at line 26, column 3 (byte 27541): the file is truncated"},
        {"truncated gzip", strGzip.substr(0, strGzip.size() / 2),
         "the gzip data ends early at byte 32175: the file is truncated"},
        {"damaged gzip", strBadCrc,
         "the gzip data is damaged (incorrect data check) near byte 64347"},
        {"truncated gzip text export", strTextGzip.substr(0, strTextGzip.size() / 2),
         "the gzip data ends early"},
        {"bad base64", MiniMzml(F32, "AAD!Qg=="),
         "the m/z array of spectrum 'scan=1' is not valid base64 at line 7, column 92 (byte 393)"},
        {"base64 cut short", MiniMzml(F32, "AADIQ"),
         "the m/z array of spectrum 'scan=1' is not valid base64 (it ends in the middle of a "
         "group) at line 7, column 97 (byte 398)"},
        {"bad zlib", MiniMzml(F32 + ZLIB, "bm90IHpsaWIh"),
         "the m/z array of spectrum 'scan=1' does not decode: its zlib data is damaged "
         "(incorrect header check) at line 7, column 137 (byte 438)"},
        {"zlib cut short", MiniMzml(F32 + ZLIB, "eJxjYDjhxMBwCojPAPE5JwAg"),
         "the m/z array of spectrum 'scan=1' does not decode: its zlib data ends early at line "
         "7, column 149 (byte 450)"},
        {"no whole values", MiniMzml("<cvParam accession=\"MS:1000523\"/>"),
         "the m/z array of spectrum 'scan=1' does not decode: its 4 bytes are no whole number "
         "of 64-bit values at line 7, column 100 (byte 401)"},
        {"damaged MS-Numpress",
         MiniMzml("<cvParam accession=\"MS:1002312\" name=\"MS-Numpress linear prediction "
                  "compression\"/>",
                  "AAAAAAA="),
         "the m/z array of spectrum 'scan=1' does not decode: its MS-Numpress data is damaged"},
        {"integers", MiniMzml("<cvParam accession=\"MS:1000519\" name=\"32-bit integer\"/>"),
         "the m/z array of spectrum 'scan=1' is encoded with 32-bit integer (MS:1000519), which "
         "cannot be read at line 7, column 106 (byte 407)"},
        {"another compression",
         MiniMzml(F32 + "<cvParam accession=\"MS:1009999\" name=\"future compression\"/>"),
         "is encoded with future compression (MS:1009999), which cannot be read"},
        {"no precision", MiniMzml(""),
         "the m/z array of spectrum 'scan=1' states no precision (32- or 64-bit float) at line "
         "7, column 51 (byte 352)"},
        {"arrays of different lengths", MiniMzml(F32, "AADIQgAAykI="),
         "the m/z array of spectrum 'scan=1' holds 2 values, its intensity array 1 at line 9, "
         "column 23 (byte 582)"},
        {"a time in hours",
         MiniMzml(F32, "AADIQg==", "scan=1", "value=\"1\" unitAccession=\"UO:0000032\""),
         "the scan start time of spectrum 'scan=1' is in 'UO:0000032', neither seconds nor "
         "minutes at line 5, column 17 (byte 180)"},
        {"a time that is no number", MiniMzml(F32, "AADIQg==", "scan=1", "value=\"soon\""),
         "the scan start time of spectrum 'scan=1' is no number: 'soon'"},
        {"mzXML precision", MiniMzxml("precision=\"16\""),
         "the peak list of scan 4 has precision '16', not 32 or 64 at line 4, column 1 (byte 86)"},
        {"mzXML compression", MiniMzxml("compressionType=\"bzip2\""),
         "the peak list of scan 4 uses compression 'bzip2', which cannot be read (only none and "
         "zlib)"},
        {"mzXML byte order", MiniMzxml("byteOrder=\"little\""),
         "the peak list of scan 4 is in byte order 'little', not network"},
        {"mzXML layout", MiniMzxml("contentType=\"m/z ruler\""),
         "the peak list of scan 4 holds 'm/z ruler', not m/z-intensity pairs"},
        {"mzXML odd values", MiniMzxml("precision=\"32\"", "QsgAAECgAABA4AAA"),
         "the peak list of scan 4 holds 3 values, not m/z-intensity pairs at line 4, column 39 "
         "(byte 124)"},
        {"mzXML bad base64", MiniMzxml("precision=\"32\"", "QsgAAE*gAAA="),
         "the peak list of scan 4 is not valid base64"},
        {"mzXML time", MiniMzxml("", "", "1500s"),
         "the retentionTime of scan 4 is no duration: '1500s' at line 3, column 1 (byte 37)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szWhy);
        const std::string strText = BothPassesFail(m_dir.Write("in", c.m_strBytes));
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // message begins with the usual words.
        EXPECT_EQ(strText.rfind("Couldn't read input file - ", 0), 0u) << strText;
        EXPECT_NE(strText.find(c.m_szMessage), std::string::npos) << strText;
    }
}

// Found by fuzzing: an array element opened inside the binary text of another one reset
// the encoding before the binary was decoded. The binary keeps the encoding and the array
// it began with.
TEST_F(RunFormats, ElementsInsideBinaryTextChangeNothing)
{
    // The binary text is cut in two by a complete inner array element that names the intensity
    // array. Joined, the two pieces are MiniMzml's default m/z text, so the result must be the
    // same single peak at 100, as the lower and the upper limit.
    m_host.m_strOpenAnswer = m_dir.Write(
        "in",
        MiniMzml("<cvParam accession=\"MS:1000521\"/>",
                 "AADI<binaryDataArray><cvParam accession=\"MS:1000515\"/></binaryDataArray>Qg=="));
    ASSERT_EQ(m_job.DimensionInput(), 1);
    std::lock_guard guard(m_job.m_lock);
    EXPECT_EQ(m_job.m_dimensions.m_fMzStart, 100.0f);
    EXPECT_EQ(m_job.m_dimensions.m_fMzEnd, 100.0f);
}

// A read error of the file itself is told as for a text export.
TEST_F(RunFormats, ReadErrorHalfWay)
{
    // Reads succeed for the first 16 KiB, 4 KiB at a time, then fail.
    g_pfnReadInput = [](int nFile, void* pData, size_t nLength) -> ssize_t
    {
        // The function has to fit a plain pointer, so the lambda can't capture a counter. The
        // file's own offset serves instead: it belongs to the open descriptor, so a newly opened
        // file again gets 16 KiB before the error.
        if (::lseek(nFile, 0, SEEK_CUR) >= 16384)
        {
            errno = EIO;
            return -1;
        }
        // Without this limit, a reader that asks for a large block could get the whole file in its
        // first read and never meet the error.
        return ::read(nFile, pData, std::min<size_t>(nLength, 4096));
    };
    for (const char* szName : {"run-32.mzML", "run-groups.mzML.gz"})
    {
        SCOPED_TRACE(szName);
        // The whole text is compared here, not a part of it: an I/O error must not be reported as
        // a damaged or truncated file, whether the input is plain or gzip-compressed.
        EXPECT_EQ(BothPassesFail(Fixture(szName)), "Couldn't read input file - aborted!");
    }
}

// The observer cancels at its first or second progress point, and the number of points recorded
// must equal that number, so nothing more is reported after a cancel. Unlike a failure, a cancel
// shows no message box; like one, it asks for no save path and leaves the job idle.
TEST_F(RunFormats, CancelWhileReadingAnMzmlRun)
{
    for (size_t nPoint : {1, 2})
    {
        SCOPED_TRACE(nPoint);
        m_observer = CRecordingObserver();
        m_observer.m_nCancelAtPoint = nPoint;
        m_host.m_strOpenAnswer = Fixture("run-64-zlib-indexed.mzML");
        EXPECT_EQ(m_job.ProcessInput(), 0);
        const CJobSnapshot s = Snapshot(m_job);
        EXPECT_EQ(s.m_strStatus, "Processing Cancelled");
        EXPECT_EQ(s.m_nState, JOB_IDLE);
        EXPECT_EQ(m_observer.m_progressPoints.size(), nPoint);
        EXPECT_TRUE(m_host.m_saveCalls.empty());
        EXPECT_TRUE(m_host.m_messages.empty());
        // The same job reads the run to the end afterwards.
        m_observer.m_nCancelAtPoint = 0;
        // With 0 set above, the observer no longer cancels. This pass must succeed on the same
        // job, which shows that a cancel doesn't carry over into the next pass.
        EXPECT_EQ(m_job.DimensionInput(), 1);
    }
}
