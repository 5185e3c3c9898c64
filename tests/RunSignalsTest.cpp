// What a run's spectra carry besides their peaks: the polarity of their scan (kept one at a
// time with --polarity) and ion mobility (summed over, but never in silence). The survey's
// report, the matrices of each polarity against the text export of just those spectra, the
// notes, and the readers' fast paths against the full XML read.

#include "Conversion.h"
#include "EnumNames.h"
#include "TestSupport.h"
#include "runs/MzmlSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{
// Made at build time by tests/fixtures/make_ms_fixtures.py (signals_run): 8 cycles of an MS1
// spectrum and its MS2 spectra; in polarity.* the cycles alternate positive and negative, in
// mobility-*.mzML every MS1 spectrum carries mobility from 0.625 to 1.375 Vs/cm^2 (its MS2
// spectra 1.5, which must not be seen at MS level 1).
std::string Fixture(const std::string& strName)
{
    return std::string(ORVANTO_MS_FIXTURES) + "/" + strName;
}

std::string Describe(const CSpectraSignals& signals)
{
    std::string strText = "+" + std::to_string(signals.m_nPositive) + " -" +
                          std::to_string(signals.m_nNegative) + " ?" +
                          std::to_string(signals.m_nNoPolarity) + " skipped " +
                          std::to_string(signals.m_nSkippedForPolarity);
    for (const CMobilityFound& kind : signals.m_mobility)
    {
        char szRange[96];
        std::snprintf(szRange, sizeof szRange, " %a..%a", kind.m_dLow, kind.m_dHigh);
        strText += std::string(" | ") + NameOf(kind.m_eKind) + " " + kind.m_strUnit + szRange +
                   " in " + std::to_string(kind.m_nSpectra);
    }
    return strText;
}

CBinningParameters GridOverTheRuns(EPolarity ePolarity)
{
    CBinningParameters parameters;
    parameters.m_fMzStart = 100;
    parameters.m_fMzEnd = 700;
    parameters.m_nMzBins = 121;
    parameters.m_fScanStart = 1;
    parameters.m_fScanEnd = 30;
    parameters.m_nScanCount = 30;
    parameters.m_ePolarity = ePolarity;
    return parameters;
}

CConversionResult Convert(const std::string& strInput, EPolarity ePolarity)
{
    CConverter converter;
    CConversionRequest request;
    request.m_strInput = strInput;
    request.m_parameters = GridOverTheRuns(ePolarity);
    return converter.Convert(request, {});
}

std::vector<float> Cells(const CBinnedMatrix& matrix)
{
    return {matrix.m_pValues.get(), matrix.m_pValues.get() + size_t(matrix.m_nMz) * matrix.m_nRows};
}

// Every record and the signals, as one reader gives them.
std::string ReadAll(CXmlRunSource& source, const std::string& strPath, EPolarity ePolarity,
                    unsigned nWorkers)
{
    CSourceOptions options;
    options.m_ePolarity = ePolarity;
    options.m_nWorkers = nWorkers;
    auto pStream = std::make_unique<CInputStream>();
    EXPECT_EQ(pStream->Open(strPath), STREAM_OPEN_OK);
    EXPECT_TRUE(source.Start(std::move(pStream), {}, 0, options));
    std::string strText;
    CLineRecord records[7];
    size_t nRead;
    do
    {
        nRead = source.Read(records, 7);
        for (size_t i = 0; i < nRead; ++i)
        {
            char szLine[64];
            std::snprintf(szLine, sizeof szLine, "%d/%d %a %a\n", records[i].m_nKind,
                          records[i].m_nNumbers, double(records[i].m_fFirst),
                          double(records[i].m_fSecond));
            strText += szLine;
        }
    } while (nRead == 7);
    EXPECT_FALSE(source.Failed()) << source.FailureText();
    return strText + Describe(source.Signals()) + " level-skipped " +
           std::to_string(source.SpectraSkipped());
}
} // namespace

TEST(RunSignals, SurveyReportsPolaritiesAndMobility)
{
    const struct
    {
        const char* m_szFixture;
        EPolarity m_ePolarity;
        const char* m_szSignals;
        uint32_t m_nScanLines;
        const char* m_szWhy;
    } CASES[] = {
        {"polarity.mzML", EPolarity::Any, "+4 -4 ?0 skipped 0", 8,
         "a polarity-switching run: both found"},
        {"polarity.mzXML", EPolarity::Any, "+4 -4 ?0 skipped 0", 8,
         "the same run as mzXML, by its polarity attributes"},
        {"polarity.mzML", EPolarity::Negative, "+4 -4 ?0 skipped 4", 4,
         "one polarity surveyed: both still reported, the other's spectra left out"},
        {"polarity.mzXML", EPolarity::Positive, "+4 -4 ?0 skipped 4", 4, "the same in mzXML"},
        {"mobility-array.mzML", EPolarity::Any,
         "+8 -0 ?0 skipped 0 | mean inverse reduced ion mobility array Vs/cm^2 0x1.4p-1..0x1.6p+0 "
         "in 8",
         8, "an array per spectrum: its kind, unit and range over the MS1 spectra only"},
        {"mobility-value.mzML", EPolarity::Any,
         "+8 -0 ?0 skipped 0 | inverse reduced ion mobility Vs/cm^2 0x1.4p-1..0x1.6p+0 in 8", 8,
         "a value per spectrum in its scan"},
        {"run-32.mzML", EPolarity::Any, "+0 -0 ?16 skipped 0", 16,
         "a run that states no polarity and carries no mobility"},
        {"run.txt", EPolarity::Any, "+0 -0 ?0 skipped 0", 16, "a text export states neither"},
    };
    CConverter converter;
    for (const auto& c : CASES)
    {
        SCOPED_TRACE(std::string(c.m_szFixture) + ": " + c.m_szWhy);
        CSurveyRequest request;
        request.m_strInput = Fixture(c.m_szFixture);
        request.m_parameters.m_ePolarity = c.m_ePolarity;
        const CSurveyResult found = converter.Survey(request, {});
        ASSERT_FALSE(found.m_failure.Failed()) << found.m_failure.Message();
        EXPECT_EQ(Describe(found.m_dimensions.m_signals), c.m_szSignals);
        EXPECT_EQ(found.m_dimensions.m_nScanLines, c.m_nScanLines);
    }

    // dimension --json: the kind by its term, unit and range; polarities by their spectra.
    CSurveyRequest request;
    request.m_strInput = Fixture("mobility-value.mzML");
    const CJson line = converter.Survey(request, {}).Json();
    EXPECT_EQ(line["mobility"].dump(),
              "[{\"kind\":\"inverse reduced ion mobility\",\"accession\":\"MS:1002815\",\"per\":"
              "\"spectrum\",\"unit\":\"Vs/cm^2\",\"low\":0.625,\"high\":1.375,\"spectra\":8}]");
    EXPECT_EQ(line["polarities"].dump(), "{\"positive\":8}");
    request.m_strInput = Fixture("run.txt");
    const CJson text = converter.Survey(request, {}).Json();
    EXPECT_FALSE(text.contains("mobility") || text.contains("polarities")) << text.dump();
}

// The matrix kept at one polarity is the text export's of just those spectra; mobility is
// summed over, so the matrix is the one without it. Each warning is a note of the result and
// of the record.
TEST(RunSignals, EachPolarityIsItsTextExportAndWarningsAreNotes)
{
    const struct
    {
        const char* m_szRun;
        EPolarity m_ePolarity;
        const char* m_szText;
        uint64_t m_nSkipped;
        const char* m_szNote; // a part of the one note expected; null: none
        const char* m_szWhy;
    } CASES[] = {
        {"polarity.mzML", EPolarity::Positive, "polarity-positive.txt", 4, nullptr,
         "positive scans only: no warning, the others counted"},
        {"polarity.mzML", EPolarity::Negative, "polarity-negative.txt", 4, nullptr,
         "negative scans only"},
        {"polarity.mzXML", EPolarity::Positive, "polarity-positive.txt", 4, nullptr,
         "mzXML's polarity=\"+\""},
        {"polarity.mzXML", EPolarity::Negative, "polarity-negative.txt", 4, nullptr,
         "mzXML's polarity=\"-\""},
        {"mobility-array.mzML", EPolarity::Any, "mobility.txt", 0,
         "ion mobility (mean inverse reduced ion mobility array, MS:1003006, 0.625 to 1.375 "
         "Vs/cm^2): each cell sums over it",
         "an array per spectrum: summed over, and said"},
        {"mobility-value.mzML", EPolarity::Any, "mobility.txt", 0,
         "ion mobility (inverse reduced ion mobility, MS:1002815, 0.625 to 1.375 Vs/cm^2)",
         "a value per spectrum"},
        {"mobility-array.mzML", EPolarity::Positive, "mobility.txt", 0, "ion mobility",
         "every spectrum positive: the filter keeps them all"},
    };
    for (const auto& c : CASES)
    {
        SCOPED_TRACE(std::string(c.m_szRun) + ": " + c.m_szWhy);
        const CConversionResult run = Convert(Fixture(c.m_szRun), c.m_ePolarity);
        const CConversionResult text = Convert(Fixture(c.m_szText), EPolarity::Any);
        ASSERT_FALSE(run.m_failure.Failed()) << run.m_failure.Message();
        ASSERT_FALSE(text.m_failure.Failed()) << text.m_failure.Message();
        EXPECT_EQ(Cells(*run.m_pMatrix), Cells(*text.m_pMatrix));
        EXPECT_EQ(run.m_counts.m_nBinned, text.m_counts.m_nBinned);
        EXPECT_EQ(run.m_counts.m_signals.m_nSkippedForPolarity, c.m_nSkipped);
        EXPECT_EQ(run.m_record["counts"]["spectra_skipped_for_polarity"], c.m_nSkipped);
        EXPECT_EQ(run.m_record["parameters"]["polarity"],
                  c.m_ePolarity == EPolarity::Any ? CJson(nullptr) : CJson(NameOf(c.m_ePolarity)));
        ASSERT_EQ(run.m_notes.size(), c.m_szNote ? 1u : 0u);
        if (c.m_szNote)
        {
            EXPECT_NE(run.m_notes[0].find(c.m_szNote), std::string::npos) << run.m_notes[0];
            const CJson& notes = run.m_record["notes"];
            EXPECT_NE(std::find(notes.begin(), notes.end(), CJson(run.m_notes[0])), notes.end())
                << notes.dump();
        }
    }
}

// Without --polarity a switching run is converted as before (both binned together), with a
// note; a text export refuses the option; a polarity with no spectrum says so.
TEST(RunSignals, BothPolaritiesAreWarnedAndTheOptionRefusedWhereItMeansNothing)
{
    const CConversionResult both = Convert(Fixture("polarity.mzML"), EPolarity::Any);
    ASSERT_FALSE(both.m_failure.Failed()) << both.m_failure.Message();
    ASSERT_EQ(both.m_notes.size(), 1u);
    EXPECT_EQ(both.m_notes[0], "the run holds spectra of both polarities (4 positive, 4 "
                               "negative), binned together; --polarity positive or --polarity "
                               "negative keeps one");
    const CConversionResult positive = Convert(Fixture("polarity.mzML"), EPolarity::Positive);
    const CConversionResult negative = Convert(Fixture("polarity.mzML"), EPolarity::Negative);
    EXPECT_EQ(both.m_counts.m_nBinned, positive.m_counts.m_nBinned + negative.m_counts.m_nBinned);

    const CConversionResult text = Convert(Fixture("run.txt"), EPolarity::Negative);
    EXPECT_EQ(text.m_failure.m_eKind, EFailureKind::BadParameter);
    EXPECT_EQ(text.m_failure.m_strReason,
              "--polarity: a text export states no polarity (only mzML and mzXML runs)");

    const CConversionResult none = Convert(Fixture("mobility-value.mzML"), EPolarity::Negative);
    EXPECT_EQ(none.m_failure.m_eKind, EFailureKind::NothingBinned);
    EXPECT_NE(none.m_failure.m_strReason.find("no spectrum of MS level 1 is of negative polarity "
                                              "(8 of other polarities)"),
              std::string::npos)
        << none.m_failure.m_strReason;
}

// Spectra read without the parser (and those passed over unread) give the same records and
// the same polarities and mobility as every byte read by the parser, at each polarity.
TEST(RunSignals, FastPathEqualsTheFullXmlRead)
{
    for (const char* szFixture : {"polarity.mzML", "mobility-array.mzML", "mobility-value.mzML"})
        for (const EPolarity ePolarity : {EPolarity::Any, EPolarity::Positive, EPolarity::Negative})
        {
            SCOPED_TRACE(std::string(szFixture) + " at " + NameOf(ePolarity));
            CMzmlSource general;
            general.SetFastPath(false);
            general.SetPassOver(false);
            const std::string strGeneral = ReadAll(general, Fixture(szFixture), ePolarity, 1);
            for (const unsigned nWorkers : {1u, 2u})
                for (const bool bPassOver : {false, true})
                {
                    SCOPED_TRACE("workers " + std::to_string(nWorkers) +
                                 (bPassOver ? ", passing over" : ""));
                    CMzmlSource fast;
                    fast.SetPassOver(bPassOver);
                    EXPECT_EQ(ReadAll(fast, Fixture(szFixture), ePolarity, nWorkers), strGeneral);
                }
        }
}
