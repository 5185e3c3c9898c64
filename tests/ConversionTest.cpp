// The conversion door: every way a request can end as a result value, the matrix in memory
// against the file written, the windows' names, the study grid, and the names of the
// enumerations that the front ends read.

#include "Conversion.h"
#include "EnumNames.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

namespace
{
// The fixtures' folder is fixed when the tests are built. The path is only joined here, not
// checked, so a missing fixture first shows up where a test reads or converts it.
std::string Fixture(const std::string& strName)
{
    return std::string(ORVANTO_MS_FIXTURES) + "/" + strName;
}

// Both surveys are on, so the ranges come from the input itself. A test that needs fixed ranges
// switches them off afterwards; the other parameters keep their defaults until a test changes
// them.
CConversionRequest RequestFor(const std::string& strInput)
{
    CConversionRequest request;
    request.m_strInput = strInput;
    request.m_bSurveyMz = request.m_bSurveyRows = true;
    return request;
}

// The cells of a .npy matrix (m/z by rows, C order) in the grid's order (rows by m/z).
std::vector<float> NpyCellsAsGrid(const std::string& strPath, uint32_t nMz, uint32_t nRows)
{
    // The file is read whole. In this version of the format the header's length is the
    // little-endian 16-bit number at bytes 8 and 9, after the magic string and the version.
    const std::string strBytes = ReadFile(strPath);
    // The bytes go through uint8_t because a plain char may be signed, and a length byte of 128 or
    // more would then be widened to a huge size. Bytes 118 and 0 give 10 + 118 = 128, where the
    // cells begin.
    const size_t nHeader = 10 + size_t(uint8_t(strBytes[8])) + (size_t(uint8_t(strBytes[9])) << 8);
    EXPECT_EQ(strBytes.size(), nHeader + size_t(nMz) * nRows * sizeof(float));
    std::vector<float> cells(size_t(nMz) * nRows);
    // This transposes the matrix. With 3 m/z bins and 2 rows, the cell of m/z bin 1 in row 0 is
    // the file's float 1 * 2 + 0 = 2 and becomes the grid's float 0 * 3 + 1 = 1. The floats are
    // copied with memcpy because they lie in a char buffer, where they cannot portably be read
    // through a float pointer.
    for (uint32_t j = 0; j < nMz; ++j)
        for (uint32_t i = 0; i < nRows; ++i)
            std::memcpy(&cells[size_t(i) * nMz + j],
                        strBytes.data() + nHeader + (size_t(j) * nRows + i) * sizeof(float),
                        sizeof(float));
    return cells;
}
} // namespace

// Each case starts from a valid request for the same run and spoils one thing, so the failure
// reported can only come from that change. The kind, the error number and a part of the words are
// checked together, since a front end may rely on any of them.
TEST(Conversion, EachFailureIsAKindWithItsErrorAndWords)
{
    CTempDir dir;
    const std::string strExisting = dir.Write("exists.csv", "x");
    // The first 3000 bytes of a good run: the file opens, but its XML breaks off before the end.
    const std::string strMalformed =
        dir.Write("cut.mzML", ReadFile(Fixture("run-32.mzML")).substr(0, 3000));
    const struct
    {
        const char* m_szWhy;
        // Runs inside the loop, not when the table is built, so files that a case writes appear
        // only when its turn comes. It captures the temporary folder by reference, which must
        // outlive the table.
        std::function<void(CConversionRequest&)> m_fnSetUp;
        EFailureKind m_eKind;
        // An errno value where the system or a refused request gives one. It is 0 where the
        // content is the reason: a malformed run, or nothing to bin.
        int m_nError;
        const char* m_szReason; // a part of it
    } CASES[] = {
        {"a missing input", [&](CConversionRequest& r) { r.m_strInput = dir.Path("none.mzML"); },
         EFailureKind::InputOpen, ENOENT, "cannot open: No such file or directory"},
        {"a folder as the input", [&](CConversionRequest& r) { r.m_strInput = dir.Path(""); },
         EFailureKind::InputOpen, EISDIR, "cannot open: Is a directory"},
        {"an existing output", [&](CConversionRequest& r) { r.m_strOutput = strExisting; },
         EFailureKind::OutputRefused, EEXIST, "exists (--force replaces it)"},
        {"the input as the output, even when replacing",
         [&](CConversionRequest& r)
         {
             // The output exists, as it is the input. Allowing replacement rules out the EEXIST
             // refusal, so this case reaches the separate check that protects the input, which
             // answers EINVAL.
             r.m_strOutput = r.m_strInput;
             r.m_bReplace = true;
         },
         EFailureKind::OutputRefused, EINVAL, "is the input itself"},
        {"the record over the matrix",
         [&](CConversionRequest& r)
         {
             // Neither file exists yet, so the refusal must come from comparing the two names, not
             // from looking at the disk.
             r.m_strOutput = dir.Path("m.csv");
             r.m_strRecord = dir.Path("m.csv");
         },
         EFailureKind::OutputRefused, EINVAL, "would replace the matrix"},
        {"an MS level for a text export",
         [&](CConversionRequest& r)
         {
             // Only the flag is set and the level keeps its default: having chosen a level at all
             // is what a text export refuses.
             r.m_strInput = Fixture("run.txt");
             r.m_bMsLevelChosen = true;
         },
         EFailureKind::BadParameter, EINVAL, "a text export has no MS levels"},
        {"an isolation window for mzXML",
         [&](CConversionRequest& r)
         {
             r.m_strInput = Fixture("run-32.mzXML");
             r.m_parameters.m_dIsolation = 400.5;
         },
         EFailureKind::BadParameter, EINVAL, "mzML runs only"},
        {"ranges from a survey that finds no peaks",
         [&](CConversionRequest& r) { r.m_strInput = dir.Write("empty.txt", ""); },
         EFailureKind::NothingBinned, 0, "the input holds no peaks"},
        {"a range from a survey that is not finite",
         [&](CConversionRequest& r)
         { r.m_strInput = dir.Write("huge.txt", "Scan\t\t1\n1e39\t5\n"); },
         EFailureKind::BadParameter, EINVAL, "is not finite; give --mz"},
        {"a run cut short",
         [&](CConversionRequest& r)
         {
             // With the surveys off, it is the conversion's own reading that meets the cut.
             // AMalformedRunSaysWhere leaves them on and so covers the same input with a survey
             // first.
             r.m_strInput = strMalformed;
             r.m_bSurveyMz = r.m_bSurveyRows = false;
         },
         EFailureKind::Malformed, 0, "cannot read: "},
        {"no spectra of the MS level",
         [&](CConversionRequest& r)
         {
             // Fixed ranges keep the survey out of the way. Otherwise it could be the one to fail,
             // with its own words about finding no peaks.
             r.m_bSurveyMz = r.m_bSurveyRows = false;
             r.m_parameters.m_nMsLevel = 3;
         },
         EFailureKind::NothingBinned, 0, "no spectra of MS level 3"},
        {"no spectrum in the isolation window",
         [&](CConversionRequest& r)
         {
             // The windows of this run are centred at 400.5, 500.5 and 600.5, so 123 matches none
             // of them although the MS level does have spectra.
             r.m_strInput = Fixture("dia.mzML");
             r.m_bSurveyMz = r.m_bSurveyRows = false;
             r.m_parameters.m_nMsLevel = 2;
             r.m_parameters.m_dIsolation = 123.0;
         },
         EFailureKind::NothingBinned, 0, "has an isolation window at 123"},
        {"every peak dropped beyond the ranges",
         [&](CConversionRequest& r)
         {
             // The range lies beyond the run's peaks, and Drop discards what falls outside it, so
             // spectra are read but no cell receives a peak.
             r.m_bSurveyMz = r.m_bSurveyRows = false;
             r.m_parameters.m_fMzStart = 5000.0f;
             r.m_parameters.m_fMzEnd = 6000.0f;
             r.m_parameters.m_eOutside = EOutside::Drop;
         },
         EFailureKind::NothingBinned, 0, "could be binned"},
        {"a grid that no machine holds",
         [&](CConversionRequest& r)
         {
             // 4000000000 squared is 1.6e19 cells, which still fits in 64 bits, but at four bytes
             // for a float the size passes 2^64. The check has to notice this instead of working
             // with a wrapped, small size.
             r.m_parameters.m_nMzBins = 4000000000u;
             r.m_parameters.m_nScanCount = 4000000000u;
         },
         EFailureKind::NoMemory, ENOMEM, "not enough memory for a grid of"},
    };
    // One converter serves all the cases, so anything a failed call left behind would disturb the
    // next one.
    CConverter converter;
    for (const auto& c : CASES)
    {
        SCOPED_TRACE(c.m_szWhy);
        CConversionRequest request = RequestFor(Fixture("run-32.mzML"));
        c.m_fnSetUp(request);
        // The empty control asks for neither progress nor cancelling.
        const CConversionResult result = converter.Convert(request, {});
        EXPECT_EQ(result.m_failure.m_eKind, c.m_eKind);
        EXPECT_EQ(result.m_failure.m_nError, c.m_nError);
        // Only a part is looked for, because the full reason may also hold numbers or other
        // details of the case.
        EXPECT_NE(result.m_failure.m_strReason.find(c.m_szReason), std::string::npos)
            << result.m_failure.m_strReason;
        // A failure hands over no matrix, not even a partly filled one.
        EXPECT_FALSE(result.m_pMatrix);
    }
}

TEST(Conversion, AMalformedRunSaysWhere)
{
    CTempDir dir;
    const std::string strInput =
        dir.Write("cut.mzML", ReadFile(Fixture("run-32.mzML")).substr(0, 3000));
    CConverter converter;
    const CConversionResult result = converter.Convert(RequestFor(strInput), {});
    ASSERT_EQ(result.m_failure.m_eKind, EFailureKind::Malformed);
    EXPECT_EQ(result.m_failure.m_strPath, strInput);
    // The exact position depends on the fixture, so only its plausibility is checked: the cut lies
    // after the first line, and a column of 0 does not count as a position.
    EXPECT_GT(result.m_failure.m_nLine, 1u);
    EXPECT_GT(result.m_failure.m_nColumn, 0u);
}

TEST(Conversion, AnEmptyMatrixIsAResultWhenAllowed)
{
    CConversionRequest request = RequestFor(Fixture("run-32.mzML"));
    request.m_bSurveyMz = request.m_bSurveyRows = false;
    // The same level fails with NothingBinned in the table of failures. The permission to be empty
    // is the only thing that turns it into a result here.
    request.m_parameters.m_nMsLevel = 3;
    request.m_bAllowEmpty = true;
    CConverter converter;
    const CConversionResult result = converter.Convert(request, {});
    ASSERT_FALSE(result.m_failure.Failed()) << result.m_failure.Message();
    ASSERT_TRUE(result.m_pMatrix);
    const CBinnedMatrix& matrix = *result.m_pMatrix;
    // The product is taken in size_t because both counts are 32 bits wide. ASSERT stops at the
    // first cell that is not zero instead of reporting each one.
    for (size_t k = 0; k < size_t(matrix.m_nMz) * matrix.m_nRows; ++k)
        ASSERT_EQ(matrix.m_pValues[k], 0.0f);
    EXPECT_EQ(result.m_record["counts"]["peaks_binned"], 0);
}

// The matrix handed over in memory is the one written to a file, in every format, and a
// saved matrix is that file byte for byte.
TEST(Conversion, TheMatrixInMemoryIsTheMatrixWritten)
{
    // For each input, one conversion without an output gives the reference matrix. Each format is
    // then written by a second conversion and again by SaveMatrix from the reference, and all of
    // them must agree.
    CTempDir dir;
    for (const char* szInput : {"run-32.mzML", "run-32.mzXML.gz", "run.txt"})
    {
        SCOPED_TRACE(szInput);
        CConversionRequest request = RequestFor(Fixture(szInput));
        // Axis 1 puts retention time on the rows, which the check of m_eRows below confirms.
        request.m_parameters.m_nAxis = 1;
        request.m_parameters.m_eMzKind = EMzBinKind::Ppm;
        // A ppm bin grows with its m/z: 2000 ppm is 0.2 %, so a bin near m/z 500 is about 1 wide.
        request.m_parameters.m_dMzPpm = 2000.0;
        CConverter converter;
        const CConversionResult inMemory = converter.Convert(request, {});
        ASSERT_FALSE(inMemory.m_failure.Failed()) << inMemory.m_failure.Message();
        const CBinnedMatrix& matrix = *inMemory.m_pMatrix;
        EXPECT_EQ(matrix.m_eRows, ERowAxis::Time);
        // No output was asked for, so the record names none.
        EXPECT_TRUE(inMemory.m_record["outputs"]["matrix"].is_null());

        for (const EMatrixFormat eFormat :
             {EMatrixFormat::Csv, EMatrixFormat::Npy, EMatrixFormat::Npz})
        {
            const std::string strName = NameOf(eFormat);
            request.m_parameters.m_eFormat = eFormat;
            request.m_strOutput = dir.Path(std::string(szInput) + "." + strName);
            request.m_strRecord = request.m_strOutput + ".json";
            // The matrix is wanted in memory as well as in the file, since the comparison below
            // needs both.
            request.m_bKeepMatrix = true;
            const CConversionResult written = converter.Convert(request, {});
            ASSERT_FALSE(written.m_failure.Failed()) << written.m_failure.Message();
            ASSERT_TRUE(written.m_pMatrix);
            // The sizes are asserted before the cells because the length of the comparison comes
            // from the reference; a smaller matrix would be read past its end.
            ASSERT_EQ(written.m_pMatrix->m_nMz, matrix.m_nMz);
            ASSERT_EQ(written.m_pMatrix->m_nRows, matrix.m_nRows);
            // Comparing bytes is stricter than comparing floats: 0 and -0 would differ here.
            EXPECT_EQ(std::memcmp(written.m_pMatrix->m_pValues.get(), matrix.m_pValues.get(),
                                  size_t(matrix.m_nMz) * matrix.m_nRows * sizeof(float)),
                      0);
            EXPECT_EQ(written.m_record["format"], strName);
            // Only the counts are compared, as the records differ by design in the outputs they
            // name.
            EXPECT_EQ(written.m_record["counts"], inMemory.m_record["counts"]);

            const std::string strSaved = dir.Path(std::string("saved-") + szInput + "." + strName);
            // The cells come from the reference conversion, which wrote no file, while the record
            // comes from the written one. Equal files therefore show that saving later loses
            // nothing.
            const CConversionFailure saved =
                SaveMatrix(matrix, written.m_record, strSaved, eFormat, strSaved + ".json", false);
            ASSERT_FALSE(saved.Failed()) << saved.Message();
            EXPECT_EQ(ReadFile(strSaved), ReadFile(request.m_strOutput));
            // Only this format holds the cells as plain floats that can be read back directly; the
            // others are text and an archive.
            if (eFormat == EMatrixFormat::Npy)
            {
                const std::vector<float> cells =
                    NpyCellsAsGrid(request.m_strOutput, matrix.m_nMz, matrix.m_nRows);
                EXPECT_EQ(
                    std::memcmp(cells.data(), matrix.m_pValues.get(), cells.size() * sizeof(float)),
                    0);
            }
        }
    }
}

TEST(Conversion, RangesAreTheSurveysOrAsGiven)
{
    CConverter converter;
    CSurveyRequest survey;
    survey.m_strInput = Fixture("run-32.mzML");
    const CSurveyResult found = converter.Survey(survey, {});
    ASSERT_FALSE(found.m_failure.Failed());
    EXPECT_EQ(found.Json()["input"], survey.m_strInput);

    CConversionRequest request = RequestFor(survey.m_strInput);
    const CConversionResult surveyed = converter.Convert(request, {});
    ASSERT_FALSE(surveyed.m_failure.Failed());
    // Exact equality is meant: the conversion must use the very floats that the survey reports,
    // without a rounding in between.
    EXPECT_EQ(surveyed.m_parameters.m_fMzStart, found.m_dimensions.m_fMzStart);
    EXPECT_EQ(surveyed.m_parameters.m_fScanEnd, found.m_dimensions.m_fScanEnd);
    EXPECT_EQ(surveyed.m_record["parameters"]["ranges_from_survey"], true);

    // With the surveys off, the request's own ranges stand, whatever the peaks in the input span.
    request.m_bSurveyMz = request.m_bSurveyRows = false;
    request.m_parameters.m_fMzStart = 123.0f;
    const CConversionResult given = converter.Convert(request, {});
    ASSERT_FALSE(given.m_failure.Failed());
    EXPECT_EQ(given.m_parameters.m_fMzStart, 123.0f);
    EXPECT_EQ(given.m_record["parameters"]["ranges_from_survey"], false);
}

TEST(Conversion, ACancelEndsTheCallAsCancelled)
{
    // A run that keeps the reader busy long enough for a poll: many copies of the text
    // export's lines.
    CTempDir dir;
    std::string strBig;
    const std::string strRun = ReadFile(Fixture("run.txt"));
    // 64u << 20 is 67108864 bytes. Whole copies are added until that size is reached, so the last
    // one may go beyond it and no line is cut.
    while (strBig.size() < (64u << 20))
        strBig += strRun;
    const std::string strInput = dir.Write("big.txt", strBig);
    // Atomic, so that the count holds whichever thread does the polling.
    std::atomic<int> nPolls = 0;
    CConversionControl control;
    // The first two polls let the run go on and the third cancels it, so the cancel arrives when
    // work has begun.
    control.m_fnCancelled = [&] { return ++nPolls > 2; };
    std::vector<std::string> statuses;
    control.m_fnProgress = [&](const std::string& strStatus, float, float)
    { statuses.push_back(strStatus); };
    CConverter converter;
    CConversionRequest request = RequestFor(strInput);
    request.m_strOutput = dir.Path("out.csv");
    const CConversionResult result = converter.Convert(request, control);
    EXPECT_EQ(result.m_failure.m_eKind, EFailureKind::Cancelled);
    // A cancelled conversion must not leave an output behind, not even a partial one.
    EXPECT_FALSE(std::filesystem::exists(request.m_strOutput));
    EXPECT_FALSE(statuses.empty());
}

// Each window's matrix and record are named by its centre, in full: centres that share
// their whole part keep apart, and a matrix without an extension keeps its record apart too.
TEST(Conversion, EachWindowHasItsOwnNames)
{
    CTempDir dir;
    CConversionRequest request = RequestFor(Fixture("dia.mzML"));
    request.m_parameters.m_nMsLevel = 2;
    request.m_bMsLevelChosen = true;
    request.m_strOutput = dir.Path("outfile");
    // This gives "outfile.json". The window's centre has to be worked into both names, or the
    // three records would overwrite each other.
    request.m_strRecord = RecordNameFor(request.m_strOutput);
    CConverter converter;
    const std::vector<CConversionResult> results = converter.ConvertEachWindow(request, {});
    // Asserted, because the loop below indexes three results.
    ASSERT_EQ(results.size(), 3u);
    const char* const NAMES[] = {"outfile_400.5", "outfile_500.5", "outfile_600.5"};
    for (size_t i = 0; i < 3; ++i)
    {
        ASSERT_FALSE(results[i].m_failure.Failed()) << results[i].m_failure.Message();
        EXPECT_EQ(results[i].m_strOutput, dir.Path(NAMES[i]));
        EXPECT_EQ(results[i].m_strRecord, dir.Path(NAMES[i]) + ".json");
        // The centres are 400.5, 500.5 and 600.5. Halves are exact in binary, so comparing doubles
        // for equality is sound.
        EXPECT_EQ(results[i].m_record["parameters"]["isolation"], 400.5 + 100.0 * double(i));
    }

    // A request that cannot be split into windows still returns one result, which carries the
    // failure, so a caller finds the reason in the same place.
    request.m_strInput = Fixture("run-32.mzML");
    request.m_parameters.m_nMsLevel = 1;
    const std::vector<CConversionResult> none = converter.ConvertEachWindow(request, {});
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].m_failure.m_eKind, EFailureKind::BadParameter);
}

// Only a matrix format's extension gives way to .json; after anything else .json is appended.
// Treating ".34" as an extension would name the records of 445.34 and 445.38 alike, and one would
// replace the other.
TEST(Conversion, RecordNames)
{
    const struct
    {
        const char* m_szMatrix;
        const char* m_szRecord;
        const char* m_szWhy;
    } CASES[] = {
        {"run.csv", "run.json", "a matrix format's extension is replaced"},
        {"out/run.npz", "out/run.json", ""},
        {"run_445.34.npy", "run_445.34.json", "a window's centre stays"},
        {"outfile_445.34", "outfile_445.34.json", "a window's centre without an extension"},
        {"outfile_445.38", "outfile_445.38.json", "... stays apart from its neighbour"},
        {"matrix", "matrix.json", "no extension"},
        {"matrix.json", "matrix.json.json", "never the matrix itself"},
        {"matrix.dat", "matrix.dat.json", "another extension stays"},
    };
    for (const auto& c : CASES)
    {
        SCOPED_TRACE(c.m_szMatrix);
        EXPECT_EQ(RecordNameFor(c.m_szMatrix), c.m_szRecord) << c.m_szWhy;
    }
}

TEST(Conversion, TheStudyGridHoldsEveryRunAndWarnsOfRowsThatBarelyMeet)
{
    CTempDir dir;
    // Two exports whose scan numbers do not meet.
    const std::string strFirst = dir.Write("a.txt", "Scan\t\t1\n100.0\t5\nScan\t\t10\n200.0\t5\n");
    const std::string strSecond =
        dir.Write("b.txt", "Scan\t\t500\n150.0\t5\nScan\t\t600\n300.0\t5\n");
    CGridRequest request;
    request.m_inputs = {strFirst, strSecond};
    // A range from 0 to 0 leaves the limits to the survey, while the number of bins is the
    // caller's and comes back unchanged.
    request.m_mz = {0.0f, 0.0f, 10};
    request.m_rows = {0.0f, 0.0f, 5};
    CConverter converter;
    const CGridResult result = converter.SurveyGrid(request, {});
    // The message is built only when the check fails, so the first failure is not touched while
    // the list is empty.
    ASSERT_TRUE(result.m_failures.empty()) << result.m_failures[0].Message();
    // The grid spans both runs: m/z from the lower start, 100, to the higher end, 300, and rows
    // from scan 1 of the first run to scan 600 of the second.
    EXPECT_EQ(result.m_grid.m_mz.m_fStart, 100.0f);
    EXPECT_EQ(result.m_grid.m_mz.m_fEnd, 300.0f);
    EXPECT_EQ(result.m_grid.m_rows.m_fStart, 1.0f);
    EXPECT_EQ(result.m_grid.m_rows.m_fEnd, 600.0f);
    EXPECT_EQ(result.m_grid.m_rows.m_nBins, 5u);
    // Scans 1 to 10 and 500 to 600 have none in common, hence one note and a share of 0 %. The
    // survey still succeeds: this is a warning, not a failure.
    ASSERT_EQ(result.m_notes.size(), 1u);
    EXPECT_NE(result.m_notes[0].find("share 0 %"), std::string::npos) << result.m_notes[0];
    EXPECT_EQ(result.Json()["surveyed"].size(), 2u);

    // The same run twice shares all its rows, so there is nothing to warn of.
    request.m_inputs = {strFirst, strFirst};
    EXPECT_TRUE(converter.SurveyGrid(request, {}).m_notes.empty());
    // One missing run is reported as a failure of its own, next to an input that is good.
    request.m_inputs = {strFirst, dir.Path("missing.txt")};
    const CGridResult failed = converter.SurveyGrid(request, {});
    ASSERT_EQ(failed.m_failures.size(), 1u);
    EXPECT_EQ(failed.m_failures[0].m_eKind, EFailureKind::InputOpen);
}

// Every name reads back as its value, and no two values share a name.
TEST(Conversion, EachEnumerationsNamesReadBack)
{
    // The argument only carries the enumeration's type into the generic lambda; the vector itself
    // stays empty and is not read.
    const auto check = [](auto table)
    {
        using E = typename decltype(table)::value_type;
        for (const CNamed<E>& named : CNameTable<E>::NAMES)
        {
            SCOPED_TRACE(named.m_szName);
            // Checking both directions also catches a name used twice: it reads back as one value
            // and so fails for the other.
            EXPECT_EQ(FromName<E>(named.m_szName), named.m_eValue);
            EXPECT_STREQ(NameOf(named.m_eValue), named.m_szName);
        }
        // Some values print as an empty name, but an empty name must not read back as one of them.
        EXPECT_FALSE(FromName<E>("").has_value());
        EXPECT_FALSE(FromName<E>("Scan").has_value()); // names are exact
    };
    check(std::vector<ERowAxis>());
    check(std::vector<EAggregation>());
    check(std::vector<EOutside>());
    check(std::vector<EMatrixFormat>());
    check(std::vector<EMzBinKind>());
    check(std::vector<EPolarity>());
    check(std::vector<EMobilityKind>());
    EXPECT_EQ(NameList<EMatrixFormat>(), "csv|npy|npz");
    EXPECT_STREQ(NameOf(EAggregation::AsIntegrate), "");
    EXPECT_STREQ(NameOf(EPolarity::Any), ""); // no option given: every polarity
}
