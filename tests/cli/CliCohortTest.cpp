// orvanto-cli for a cohort: one grid file for many runs, the NumPy matrices, the stack.

#include "CliRun.h"

#include "matrix/StudyFile.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>

namespace
{
using json = nlohmann::json;

// A run of two scans whose peaks span m/z fMzFirst to fMzLast and scans nFirst to nFirst + 1.
std::string TwoScans(float fMzFirst, float fMzLast, int nFirst)
{
    // std::to_string writes a float in fixed notation with six decimals, so 100.0f goes into the
    // text as 100.000000.
    const std::string strFirst = std::to_string(fMzFirst), strLast = std::to_string(fMzLast);
    // The second scan repeats only the lower peak. TwoScans(100, 300, 5) gives scan 5 at time 0.5
    // with 100 at 10 and 300 at 20, then scan 6 at time 1.5 with 100 at 30, so the m/z ends come
    // from the first scan and the last scan number and time from the second.
    return "Scan\t\t" + std::to_string(nFirst) + "\nRetention Time\t0.5\n" + strFirst + "\t10\n" +
           strLast + "\t20\nScan\t\t" + std::to_string(nFirst + 1) + "\nRetention Time\t1.5\n" +
           strFirst + "\t30\n";
}

// The length of a .npy file's header: magic, version, its own length and the dictionary.
size_t NpyHeaderLength(const std::string& strBytes)
{
    // Bytes 8 and 9 hold the dictionary's length, low byte first. The casts to uint8_t keep a byte
    // of 128 or more from turning negative. Bytes 0x76 0x00 mean 118, so the cells start at 10 +
    // 118 = 128. Text too short to hold the length gives 0, which keeps a later substr from that
    // offset in range.
    return strBytes.size() < 10 ? 0 : 10 + (uint8_t(strBytes[8]) | uint8_t(strBytes[9]) << 8);
}

// A .npy file of float32 cells in C order whose header gives this shape text.
std::string NpyBytes(const std::string& strShape, size_t nCells)
{
    // The shape is pasted in as it is and never compared with nCells, so a test can build a header
    // that contradicts the cells behind it.
    const std::string strDict =
        "{'descr': '<f4', 'fortran_order': False, 'shape': " + strShape + ", }\n";
    // The explicit length of 8 keeps the version's closing zero byte; built from the literal
    // alone, the string would end before it at 7 bytes.
    std::string s = std::string("\x93NUMPY\x01\x00", 8);
    // Low byte first, the order in which NpyHeaderLength reads the two bytes back.
    s += char(strDict.size() & 0xFF);
    s += char(strDict.size() >> 8);
    return s + strDict + std::string(nCells * sizeof(float), '\0');
}

// json::parse throws on text that is no JSON, so a broken file fails the test here rather than at
// a later comparison.
json ReadJson(const std::string& strPath)
{
    return json::parse(ReadFile(strPath));
}

// The three inputs each hold a different end of the result: low has m/z 100 to 300 and scans 5 to
// 6, high has m/z 250 to 900 and scans 1 to 2, and empty has only scan 40 at time 9. No single
// input, nor the last one read, gives the expected ranges.
TEST_F(CliTest, CohortGridTakesTheUnionOfEveryInputsRanges)
{
    const std::string strLow = m_dir.Write("low.txt", TwoScans(100.0f, 300.0f, 5));
    const std::string strHigh = m_dir.Write("high.txt", TwoScans(250.0f, 900.0f, 1));
    // No peaks: it contributes its scans, but nothing to the m/z axis.
    const std::string strEmpty = m_dir.Write("empty.txt", "Scan\t\t40\nRetention Time\t9\n");
    const std::string strGrid = m_dir.Path("grid.json");
    // The ends 0 and 1 lie outside the data on purpose: only the bin counts, 500 and 20, may reach
    // the grid file, and the ends must come from the inputs.
    const CRun run = RunCli({"grid", "-q", "--mz", "0:1:500", "--scan", "0:1:20", "-o", strGrid,
                             strLow, strHigh, strEmpty});
    ASSERT_EQ(run.m_nExit, 0) << run.m_strErr;
    const json grid = ReadJson(strGrid);
    // The start is low's first peak and the end is high's last one; the input without peaks must
    // not pull either of them, for instance towards 0.
    EXPECT_EQ(grid["mz"], json::parse(R"({"kind": "count", "start": 100.0, "end": 900.0,
                                          "bins": 500})"));
    // Scan 1 comes from high and scan 40 from the input without peaks, which shows that such a run
    // still widens the rows.
    EXPECT_EQ(grid["rows"],
              json::parse(R"({"axis": "scan", "start": 1.0, "end": 40.0, "bins": 20})"));

    // Without high, the times run from low's 0.5 to the 9.0 of the input without peaks; low alone
    // would end at 1.5.
    const CRun time = RunCli({"grid", "-q", "--axis", "time", "--time", "0:1:7", "-o",
                              m_dir.Path("time.json"), strLow, strEmpty});
    ASSERT_EQ(time.m_nExit, 0) << time.m_strErr;
    EXPECT_EQ(ReadJson(m_dir.Path("time.json"))["rows"],
              json::parse(R"({"axis": "time", "start": 0.5, "end": 9.0, "bins": 7})"));
}

// Every way of giving the m/z bins goes into the grid file and back out of it: a matrix made
// with the grid is the one made with the same bins over the grid's ends.
TEST_F(CliTest, CohortGridKeepsEveryKindOfMzBins)
{
    const std::string strRun = m_dir.Write("run.txt", TwoScans(100.0f, 300.0f, 5));
    const struct
    {
        // The bins part of --mz, whose suffix picks the kind: a bare number is a count, da a width
        // and ppm a relative width. The kind also decides which key of the grid file carries the
        // number: bins, width or ppm.
        std::string m_strBins;
        std::string m_strMz;
    } CASES[] = {
        {"7", R"({"kind": "count", "start": 100.0, "end": 300.0, "bins": 7})"},
        {"0.5da", R"({"kind": "width", "start": 100.0, "end": 300.0, "width": 0.5})"},
        {"2000ppm", R"({"kind": "ppm", "start": 100.0, "end": 300.0, "ppm": 2000.0})"},
    };
    for (const auto& c : CASES)
    {
        const std::string strGrid = m_dir.Path("grid.json");
        // The ends 1:2 and 0:1 are again replaced by the run's own, 100 to 300 and 5 to 6. --force
        // is needed because every case writes the same grid.json.
        const CRun grid = RunCli({"grid", "-q", "--force", "--mz", "1:2:" + c.m_strBins, "--scan",
                                  "0:1:2", "-o", strGrid, strRun});
        ASSERT_EQ(grid.m_nExit, 0) << grid.m_strErr;
        EXPECT_EQ(ReadJson(strGrid)["mz"], json::parse(c.m_strMz)) << c.m_strBins;

        const std::string strWithGrid = m_dir.Path("grid.csv"), strWithout = m_dir.Path("mz.csv");
        const CRun withGrid =
            RunCli({"process", "-q", "--force", "--grid", strGrid, "-o", strWithGrid, strRun});
        // The same grid spelled out by hand, with the ends that the grid file took from the run.
        // Equal bins on equal axes must give the same CSV byte for byte, so a bin width that lost
        // precision on its way through JSON would show up here.
        const CRun without = RunCli({"process", "-q", "--force", "--mz", "100:300:" + c.m_strBins,
                                     "--scan", "5:6:2", "-o", strWithout, strRun});
        ASSERT_EQ(withGrid.m_nExit + without.m_nExit, 0) << withGrid.m_strErr << without.m_strErr;
        EXPECT_EQ(ReadFile(strWithGrid), ReadFile(strWithout)) << c.m_strBins;
    }
}

// Exit 1, the reason, and no grid: a grid that leaves out a run would not hold it.
TEST_F(CliTest, CohortGridRefusesInputsItCannotCover)
{
    const std::string strRun = m_dir.Write("run.txt", RUN_TEXT);
    // A scan with a time but no peaks: as the only input it leaves the m/z axis without any range.
    // The notime.txt case below is the reverse, a peak but no time to build a time axis from.
    const std::string strEmpty = m_dir.Write("empty.txt", "Scan\t\t1\nRetention Time\t9\n");
    const std::string strExisting = m_dir.Write("existing.json", "{}");
    const struct
    {
        std::vector<std::string> m_args;
        std::string m_strOutput;
        std::string m_strMessage;
    } CASES[] = {
        {{strEmpty}, "a.json", "no input holds peaks"},
        {{"--axis", "time", m_dir.Write("notime.txt", "Scan\t\t1\n100\t1\n")},
         "b.json",
         "retention-time lines"},
        {{strRun, m_dir.Path("missing.txt")}, "c.json", "missing.txt"},
        {{strRun}, "existing.json", "--force"},
    };
    for (const auto& c : CASES)
    {
        const CRun run = RunCli(Args({"grid", "-q", "-o", m_dir.Path(c.m_strOutput)}, c.m_args));
        EXPECT_EQ(run.m_nExit, 1) << c.m_strOutput;
        EXPECT_TRUE(Contains(run.m_strErr, c.m_strMessage)) << run.m_strErr;
        // existing.json is there before the run, so its absence proves nothing; its content is
        // compared after the loop instead.
        if (c.m_strOutput != "existing.json")
        {
            EXPECT_FALSE(std::filesystem::exists(m_dir.Path(c.m_strOutput))) << c.m_strOutput;
        }
    }
    EXPECT_EQ(ReadFile(strExisting), "{}");
}

// A grid file is written by hand too: every mistake is a usage error that names its key.
TEST_F(CliTest, CohortGridFileMistakesAreUsageErrors)
{
    const std::string strRun = m_dir.Write("run.txt", RUN_TEXT);
    // This grid is valid by itself, so the cases that use it fail because of the option given
    // beside it, not because of the file.
    const std::string strGood =
        m_dir.Write("good.json", R"({"mz": {"kind": "count", "start": 100, "end": 103, "bins": 4},
                         "rows": {"axis": "scan", "start": 1, "end": 2, "bins": 2}})");
    // Apart from the text that is no JSON, each grid is well formed and wrong in one place. The
    // end 1e39 is a valid JSON number but beyond a float's largest value, about 3.4e38. A ppm axis
    // cannot start at 0, where a relative width is 0 too. Several grids leave out kind and expect
    // a complaint about another key, so kind must stay optional.
    const struct
    {
        // The grid file's text; empty means the valid grid above, for the cases whose mistake is
        // an extra option.
        std::string m_strGrid;
        std::vector<std::string> m_extra;
        std::string m_strMessage;
    } CASES[] = {
        {"not json", {}, "not a JSON object"},
        {R"({"rows": {"axis": "scan", "start": 1, "end": 2, "bins": 2}})", {}, "no mz"},
        {R"({"mz": {"kind": "bins", "start": 1, "end": 2, "bins": 2},
             "rows": {"axis": "scan", "start": 1, "end": 2, "bins": 2}})",
         {},
         "mz.kind"},
        {R"({"mz": {"kind": "ppm", "start": 1, "end": 2, "bins": 2},
             "rows": {"axis": "scan", "start": 1, "end": 2, "bins": 2}})",
         {},
         "mz.ppm"},
        {R"({"mz": {"kind": "ppm", "start": 0, "end": 2, "ppm": 5},
             "rows": {"axis": "scan", "start": 1, "end": 2, "bins": 2}})",
         {},
         "mz.start"},
        {R"({"mz": {"kind": "width", "start": 1, "end": 2, "width": -1},
             "rows": {"axis": "scan", "start": 1, "end": 2, "bins": 2}})",
         {},
         "mz.width"},
        {R"({"mz": {"start": 1, "end": "2", "bins": 2},
             "rows": {"axis": "scan", "start": 1, "end": 2, "bins": 2}})",
         {},
         "mz.end"},
        {R"({"mz": {"start": 1, "end": 2, "bins": 0},
             "rows": {"axis": "scan", "start": 1, "end": 2, "bins": 2}})",
         {},
         "mz.bins"},
        {R"({"mz": {"start": 1, "end": 1e39, "bins": 2},
             "rows": {"axis": "scan", "start": 1, "end": 2, "bins": 2}})",
         {},
         "mz.end"},
        {R"({"mz": {"start": 1, "end": 2, "bins": 2},
             "rows": {"axis": "rows", "start": 1, "end": 2, "bins": 2}})",
         {},
         "rows.axis"},
        {R"({"mz": {"start": 1, "end": 2, "bins": 2},
             "rows": {"axis": "mobility", "start": 1, "end": 2, "bins": 2, "unit": 7}})",
         {},
         "rows.unit"},
        {R"({"mz": {"start": 1, "end": 2, "bins": 2},
             "rows": {"axis": "mobility", "start": 1, "end": 2, "bins": 2},
             "mobility": {"start": 1, "end": 2, "bins": 2}})",
         {},
         "mobility must be left out"},
        {R"({"mz": {"start": 1, "end": 2, "bins": 2},
             "rows": {"axis": "time", "start": 1, "end": 2, "bins": 2},
             "mobility": {"start": 1, "end": 2}})",
         {},
         "mobility.bins"},
        {R"({"mz": {"start": 1, "end": 2, "bins": 2},
             "rows": {"axis": "time", "start": 1, "end": 2, "bins": 2},
             "mobility": {"start": 1, "end": 2, "bins": 2}})",
         {"--mobility", "1:2:3"},
         "--mobility cannot be given"},
        {R"({"grid_version": 2, "mz": {"start": 1, "end": 2, "bins": 2},
             "rows": {"axis": "scan", "start": 1, "end": 2, "bins": 2}})",
         {},
         "grid_version"},
        {"", {"--mz", "1:2:3"}, "--mz"},
        {"", {"--scan", "1:2:3"}, "--scan"},
        {"", {"--axis", "time"}, "--axis"},
        {"", {"--auto"}, "--auto"},
    };
    for (const auto& c : CASES)
    {
        const std::string strGrid =
            c.m_strGrid.empty() ? strGood : m_dir.Write("grid.json", c.m_strGrid);
        const CRun run = RunCli(Args(Args({"process", "-q", "--grid", strGrid}, c.m_extra),
                                     {"-o", m_dir.Path("out.csv"), strRun}));
        // Exit 2 marks a usage error, unlike the 1 that an input which cannot be read or converted
        // gives.
        EXPECT_EQ(run.m_nExit, 2) << c.m_strGrid;
        EXPECT_TRUE(Contains(run.m_strErr, c.m_strMessage)) << run.m_strErr;
        EXPECT_FALSE(std::filesystem::exists(m_dir.Path("out.csv")));
    }
}

// The .npy holds the averaged grid as the CSV does, in the CSV's orientation, exactly.
TEST_F(CliTest, CohortNpyHoldsTheCellsOfTheCsvAndTheRecordItsAxes)
{
    const std::string strRun = m_dir.Write("run.txt", RUN_TEXT);
    // A count's ends are the centres of the first and last bin: 4 bins from 100 to 103 are (103 -
    // 100) / 3 = 1 apart and lie at 100, 101, 102 and 103, as the record's axes must say.
    const std::string strGrid =
        m_dir.Write("grid.json", R"({"mz": {"kind": "count", "start": 100, "end": 103, "bins": 4},
                         "rows": {"axis": "scan", "start": 1, "end": 2, "bins": 2}})");
    // By the output's extension, and by --format into a folder.
    std::filesystem::create_directory(m_dir.Path("out"));
    const std::vector<std::string> OUTPUTS[] = {
        {"-o", m_dir.Path("run.npy")},
        {"--format", "npy", "-o", m_dir.Path("out")},
    };
    for (const auto& output : OUTPUTS)
    {
        const CRun run = RunCli(Args({"process", "-q", "--grid", strGrid}, Args(output, {strRun})));
        ASSERT_EQ(run.m_nExit, 0) << run.m_strErr;
    }
    for (const std::string& strNpy : {m_dir.Path("run.npy"), m_dir.Path("out/run.npy")})
    {
        const std::string strBytes = ReadFile(strNpy);
        const size_t nHeader = NpyHeaderLength(strBytes);
        // The .npy format pads its header so that the cells start at a multiple of 64 bytes.
        EXPECT_EQ(nHeader % 64, 0u);
        // Four m/z bins by two scans are 8 floats, or 32 bytes. This has to be an ASSERT: the
        // memcpy below reads that many bytes after the header and would run past the end of a
        // shorter file.
        ASSERT_EQ(strBytes.size(), nHeader + 8u * sizeof(float)) << strNpy;
        EXPECT_EQ(strBytes.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
        EXPECT_TRUE(Contains(strBytes.substr(10, nHeader - 10),
                             "{'descr': '<f4', 'fortran_order': False, 'shape': (4, 2), }"));
        EXPECT_EQ(strBytes[nHeader - 1], '\n');
        float cells[8];
        std::memcpy(cells, strBytes.data() + nHeader, sizeof cells);
        // m/z 100..103 by scans 1 and 2.
        const float EXPECTED[8] = {10, 0, 20, 0, 0, 30, 0, 40};
        // In C order the scan changes fastest, so cell k is m/z 100 + k / 2 at scan 1 + k % 2. The
        // 30 at k = 5 is therefore m/z 102 in scan 2; a transposed matrix would put it elsewhere.
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(cells[k], EXPECTED[k]) << k;

        // The record lies beside its matrix under the same name with the extension .json, in a
        // chosen folder as well.
        const json record = ReadJson(std::filesystem::path(strNpy).replace_extension(".json"));
        EXPECT_EQ(record["format"], "npy");
        EXPECT_EQ(record["grid"], strGrid);
        EXPECT_EQ(record["axes"], json::parse(R"({"mz": [100, 101, 102, 103], "rows": [1, 2]})"));
    }
}

// The refusal must name the first matrix, in the order of the command line, whose axes differ from
// those of the matrix at the front. The first two cases list matrices 2 and 3 in opposite orders,
// so the matrix named changes with the order, and with it the axis blamed.
TEST_F(CliTest, CohortStackRefusesMatricesOnOtherAxesNamingTheFirst)
{
    const std::string strRun = m_dir.Write("run.txt", RUN_TEXT);
    std::vector<std::string> matrices;
    // Matrices 0 and 1 share their ranges. Matrix 2 ends its m/z at 104 instead of 103, and matrix
    // 3 ends its scans at 3 instead of 2, each with unchanged bin counts: the shapes agree, so
    // only a comparison of the axis values can tell them apart.
    const std::vector<std::string> RANGES[] = {SMALL_RANGES,
                                               SMALL_RANGES,
                                               {"--mz", "100:104:4", "--scan", "1:2:2"},
                                               {"--mz", "100:103:4", "--scan", "1:3:2"}};
    for (size_t i = 0; i < std::size(RANGES); ++i)
    {
        matrices.push_back(m_dir.Path("m" + std::to_string(i) + ".npy"));
        const CRun run =
            RunCli(Args(Args({"process", "-q", "-o", matrices.back()}, RANGES[i]), {strRun}));
        ASSERT_EQ(run.m_nExit, 0) << run.m_strErr;
    }
    const std::string strStudy = m_dir.Path("study.npy");
    const struct
    {
        std::vector<std::string> m_matrices;
        std::string m_strMessage;
    } CASES[] = {
        {{matrices[0], matrices[1], matrices[2], matrices[3]}, matrices[2] + ": its m/z axis"},
        {{matrices[0], matrices[3], matrices[2]}, matrices[3] + ": its row axis"},
        {{matrices[0], strRun}, "not a NumPy array"},
    };
    for (const auto& c : CASES)
    {
        const CRun run = RunCli(Args({"stack", "-o", strStudy}, c.m_matrices));
        EXPECT_EQ(run.m_nExit, 1);
        EXPECT_TRUE(Contains(run.m_strErr, c.m_strMessage)) << run.m_strErr;
        // A refused stack leaves nothing behind, which is also why the good stack below needs no
        // --force.
        EXPECT_FALSE(std::filesystem::exists(strStudy));
    }

    // Given in reverse so that the runs must follow the command line rather than the file names.
    // Both matrices come from one input with the same ranges, so it is the paths in the record
    // that show the order.
    const CRun run = RunCli({"stack", "-o", strStudy, matrices[1], matrices[0]});
    ASSERT_EQ(run.m_nExit, 0) << run.m_strErr;
    const std::string strBytes = ReadFile(strStudy);
    const std::string strFirst = ReadFile(matrices[1]), strSecond = ReadFile(matrices[0]);
    const size_t nHeader = NpyHeaderLength(strBytes);
    EXPECT_TRUE(Contains(strBytes.substr(0, nHeader), "'shape': (2, 4, 2)"));
    // The run is the outermost dimension of the shape (2, 4, 2), so in C order the stack's cells
    // are simply those of each matrix end to end, without the headers.
    EXPECT_EQ(strBytes.substr(nHeader), strFirst.substr(NpyHeaderLength(strFirst)) +
                                            strSecond.substr(NpyHeaderLength(strSecond)));
    const json record = ReadJson(m_dir.Path("study.json"));
    EXPECT_EQ(record["runs"][0]["matrix"], matrices[1]);
    EXPECT_EQ(record["runs"][1]["matrix"], matrices[0]);
}
// Every way to a study file holds each run's own matrix under its name: stack of .npy, of
// .npz (dense or kept sparse), and process --study, which appends as it converts.
TEST_F(CliTest, CohortStudyFileHoldsEachRunsMatrixWhicheverWayItIsMade)
{
    std::vector<std::string> inputs;
    // Each run is shifted by 1 in m/z and in scans: run0 has 100 to 200 in scans 1 and 2, run2 has
    // 102 to 202 in scans 3 and 4. The shared grid thus spans 100 to 202 and scans 1 to 4, and the
    // runs fill different cells of it, so that swapped runs would be noticed.
    for (int i = 0; i < 3; ++i)
        inputs.push_back(m_dir.Write("run" + std::to_string(i) + ".txt",
                                     TwoScans(100.0f + float(i), 200.0f + float(i), i + 1)));
    const std::string strGrid = m_dir.Path("grid.json");
    ASSERT_EQ(
        RunCli(Args({"grid", "-q", "--mz", "0:1:30", "--scan", "0:1:3", "-o", strGrid}, inputs))
            .m_nExit,
        0);
    // One folder per format, because run0.npy and run0.npz would both put their record in
    // run0.json.
    std::filesystem::create_directories(m_dir.Path("npy"));
    std::filesystem::create_directories(m_dir.Path("npz"));
    std::vector<std::string> npy, npz;
    for (const char* szFormat : {"npy", "npz"})
    {
        const CRun run = RunCli(Args(
            {"process", "-q", "--grid", strGrid, "--format", szFormat, "-o", m_dir.Path(szFormat)},
            inputs));
        ASSERT_EQ(run.m_nExit, 0) << run.m_strErr;
    }
    for (int i = 0; i < 3; ++i)
    {
        npy.push_back(m_dir.Path("npy/run" + std::to_string(i) + ".npy"));
        npz.push_back(m_dir.Path("npz/run" + std::to_string(i) + ".npz"));
    }
    const struct
    {
        const char* m_szWhy;
        std::string m_strStudy;
        std::vector<std::string> m_args;
    } CASES[] = {
        {"stack of .npy", "a.h5", Args({"stack", "-q", "-o", m_dir.Path("a.h5")}, npy)},
        {"stack of .npz, dense", "b.h5", Args({"stack", "-q", "-o", m_dir.Path("b.h5")}, npz)},
        {"stack of .npz, sparse", "c.h5",
         Args({"stack", "-q", "--sparse", "--compression", "gzip", "-o", m_dir.Path("c.h5")}, npz)},
        {"process --study", "d.h5",
         Args({"process", "-q", "--grid", strGrid, "--study", m_dir.Path("d.h5")}, inputs)},
    };
    for (const auto& c : CASES)
    {
        SCOPED_TRACE(c.m_szWhy);
        const CRun run = RunCli(c.m_args);
        ASSERT_EQ(run.m_nExit, 0) << run.m_strErr;
        CStudyReader reader;
        // The reader's calls return the error as text, so an empty string means success.
        ASSERT_EQ(reader.Open(m_dir.Path(c.m_strStudy)), "");
        // The names are the file names without folder and extension, in the order given. The
        // ASSERT guards the loop below, which reads runs 0 to 2 by index.
        ASSERT_EQ(reader.Names(), (std::vector<std::string>{"run0", "run1", "run2"}));
        EXPECT_EQ(reader.RunShape(), (std::vector<uint64_t>{30, 3}));
        for (size_t i = 0; i < 3; ++i)
        {
            std::vector<float> values;
            std::string strRecord;
            ASSERT_EQ(reader.ReadRun(i, values, strRecord), "");
            // The .npy file is the reference for all four ways, also for those that never read it.
            // Comparing bytes rather than floats demands identical cells, with no tolerance for a
            // loss in compression or in the sparse form.
            const std::string strBytes = ReadFile(npy[i]);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(values.data()),
                                  values.size() * sizeof(float)),
                      strBytes.substr(NpyHeaderLength(strBytes)));
            // The record must still name the text file the run came from, even where stack read it
            // from a matrix file.
            EXPECT_EQ(json::parse(strRecord)["input"]["path"], inputs[i]);
            EXPECT_FALSE(json::parse(strRecord).contains("axes")); // the study's, once
        }
    }
    // A study keeps the filter it was made with (gzip, for dense runs by default).
    const CRun otherFilter =
        RunCli({"process", "-q", "--grid", strGrid, "--compression", "shuffle-gzip", "--study",
                m_dir.Path("a.h5"), m_dir.Write("run3.txt", TwoScans(103.0f, 203.0f, 4))});
    // a.h5 was stacked without --compression and so has the default filter. run3 is a name it does
    // not hold yet, which keeps the refusal from being about the name.
    EXPECT_EQ(otherFilter.m_nExit, 1);
    EXPECT_TRUE(Contains(otherFilter.m_strErr, "cells are kept with gzip, not shuffle-gzip"))
        << otherFilter.m_strErr;
    // stack --force replaces a study only once it holds the study's lock.
    {
        // O_CLOEXEC keeps this descriptor, and the lock that goes with it, out of the program
        // started below, so that closing it here really releases the lock.
        const int nHolder = ::open(m_dir.Path("a.h5").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(nHolder, 0);
        // A flock belongs to the open file description, so the program's own open of a.h5 meets it
        // as a stranger's lock. --force alone would allow the replacement, which leaves the lock
        // as the thing that stops it.
        ASSERT_EQ(::flock(nHolder, LOCK_EX), 0);
        const CRun replace =
            RunCli(Args({"stack", "-q", "--force", "-o", m_dir.Path("a.h5")}, npz));
        ::close(nHolder);
        EXPECT_EQ(replace.m_nExit, 1);
        EXPECT_TRUE(Contains(replace.m_strErr, "one writer at a time")) << replace.m_strErr;
        CStudyReader held;
        ASSERT_EQ(held.Open(m_dir.Path("a.h5")), "");
        // Still the three runs of the first stack: neither the refused run3 nor the refused
        // replacement changed the file.
        EXPECT_EQ(held.RunCount(), 3u);
    }
    // A name the study holds is refused, and the study keeps its runs.
    const CRun again =
        RunCli({"process", "-q", "--grid", strGrid, "--study", m_dir.Path("d.h5"), inputs[1]});
    // The name comes from the input's file name, run1.txt, and d.h5 got a run of that name when it
    // was made.
    EXPECT_EQ(again.m_nExit, 1);
    EXPECT_TRUE(Contains(again.m_strErr, "holds a run named run1 already")) << again.m_strErr;
    CStudyReader reader;
    ASSERT_EQ(reader.Open(m_dir.Path("d.h5")), "");
    EXPECT_EQ(reader.RunCount(), 3u);
}

TEST_F(CliTest, CohortStudyOptionsAreForAStudyFile)
{
    const std::string strRun = m_dir.Write("run.txt", RUN_TEXT);
    // The output's extension decides what it is: s.npy is a plain stack, which takes neither
    // --sparse nor --compression, while s.h5 is a study file. A study made by process needs
    // --grid, since all its runs must share their axes.
    const struct
    {
        std::vector<std::string> m_args;
        std::string m_strMessage;
    } CASES[] = {
        {{"stack", "--sparse", "-o", m_dir.Path("s.npy"), strRun}, "are for a study file"},
        {{"stack", "--compression", "none", "-o", m_dir.Path("s.npy"), strRun},
         "are for a study file"},
        {{"process", "--sparse", strRun}, "are for a study file"},
        {{"process", "--study", m_dir.Path("s.h5"), strRun}, "--grid"},
        {{"stack", "--compression", "lzf", "-o", m_dir.Path("s.h5"), strRun},
         "'lzf' is none of gzip, shuffle-gzip, none"},
    };
    for (const auto& c : CASES)
    {
        const CRun run = RunCli(c.m_args);
        // run.txt is no matrix, and reading it as one would end in exit 1, so exit 2 shows that
        // the options are judged before any input is opened.
        EXPECT_EQ(run.m_nExit, 2) << c.m_args[1];
        EXPECT_TRUE(Contains(run.m_strErr, c.m_strMessage)) << run.m_strErr;
    }
}

// A batch, one input at a time or several at once, gives the matrices and records of each
// input converted alone, and a failure among them is reported as in any batch. The runs
// differ in their ranges, so a worker's kept grid is reused with other axes.
TEST_F(CliTest, CohortJobsConvertAsOneAtATimeDoes)
{
    std::vector<std::string> inputs;
    // The lower m/z end grows with i while the upper one cycles through three values: run4 has 104
    // to 201 in scans 5 and 6. A grid that kept the axes of the run before it would give other
    // matrices than a fresh one.
    for (int i = 0; i < 7; ++i)
        inputs.push_back(m_dir.Write("run" + std::to_string(i) + ".txt",
                                     TwoScans(100.0f + float(i), 200.0f + float(i % 3), i + 1)));
    // In the middle of the list, so that good inputs come both before and after the failure. It
    // makes 8 inputs in all and is inputs[3] in the messages below.
    inputs.insert(inputs.begin() + 3, m_dir.Path("missing.txt"));
    const std::vector<std::string> OPTIONS = {"process", "-q",    "--auto",   "--mz", "0:1:50",
                                              "--scan",  "0:1:3", "--format", "npz"};
    // Each alone first: a fresh grid for every input.
    const std::string strAlone = m_dir.Path("alone");
    std::filesystem::create_directory(strAlone);
    std::map<std::string, std::string> first;
    // The exit codes are not looked at, as the missing input has to fail; the count of files below
    // tells whether the others worked.
    for (const std::string& strInput : inputs)
        RunCli(Args(OPTIONS, {"-o", strAlone, strInput}));
    for (const std::string& strName : FolderNames(strAlone))
    {
        std::string strBytes = ReadFile(strAlone + "/" + strName);
        if (strName.ends_with(".json"))
        {
            json record = json::parse(strBytes);
            // The outputs field names files in this run's own folder, so it differs between
            // folders even when everything else agrees.
            record.erase("outputs");
            strBytes = record.dump();
        }
        first[strName] = strBytes;
    }
    // Seven good inputs, each with a matrix and a record; the missing one leaves neither.
    EXPECT_EQ(first.size(), 14u);
    // One job converts the inputs in turn. With three jobs for eight inputs, some worker must take
    // more than one input and so reuse what it kept from the last.
    for (const std::string strJobs : {"1", "3"})
    {
        const std::string strFolder = m_dir.Path("jobs" + strJobs);
        std::filesystem::create_directory(strFolder);
        const CRun run = RunCli(Args(Args(OPTIONS, {"--jobs", strJobs, "-o", strFolder}), inputs));
        // One failed input makes the whole batch exit with 1, though the other seven are still
        // converted.
        EXPECT_EQ(run.m_nExit, 1) << strJobs;
        EXPECT_TRUE(Contains(run.m_strErr, "1 of 8 inputs failed:\n  " + inputs[3]))
            << run.m_strErr;
        const std::vector<std::string> names = FolderNames(strFolder);
        EXPECT_EQ(names.size(), 14u) << strJobs;
        for (const std::string& strName : names)
        {
            std::string strBytes = ReadFile(strFolder + "/" + strName);
            if (strName.ends_with(".json"))
            {
                json record = json::parse(strBytes);
                record.erase("outputs");
                strBytes = record.dump();
            }
            // For a name the single runs did not write, first[strName] yields an empty string, so
            // a surplus file fails the comparison as well.
            EXPECT_EQ(strBytes, first[strName]) << strJobs << " " << strName;
        }
    }
}
} // namespace

// What stack reads is checked before it is trusted: the .npy header's shape against the
// file's size and the record's axes, every field of the record it uses by its type. Each
// mistake is told on a line naming the file (and the field), exit 1, and nothing is written.
TEST_F(CliTest, CohortStackReadsItsInputsAsUntrusted)
{
    const std::string strRun = m_dir.Write("run.txt", RUN_TEXT);
    const std::string strGood = m_dir.Path("good.npy");
    const CRun made = RunCli(Args({"process", "-q", "-o", strGood}, Args(SMALL_RANGES, {strRun})));
    ASSERT_EQ(made.m_nExit, 0) << made.m_strErr;
    const std::string strRecord = ReadFile(m_dir.Path("good.json"));
    // Each altered record is a copy of a good one with a single field removed or given the wrong
    // type, so the message has to be about that field.
    json noInput = json::parse(strRecord);
    noInput.erase("input");
    json axesFive = json::parse(strRecord);
    axesFive["axes"] = 5;
    json mzText = json::parse(strRecord);
    mzText["axes"]["mz"] = "100 to 103";
    json rowAxisNumber = json::parse(strRecord);
    rowAxisNumber["parameters"]["row_axis"] = 1;
    // The shape (8, 2) agrees with its 16 cells and only the record contradicts it. For
    // 4611686018427387904, which is 2^62, times 4 the product is 2^64, which is 0 in 64-bit
    // arithmetic, so the size has to be checked in a way that notices the overflow.
    const struct
    {
        const char* m_szWhy;
        // An empty m_strNpy likewise stands for the good matrix, so each case spoils only one file
        // of the pair.
        std::string m_strNpy, m_strRecord; // the record: as process wrote it when empty
        std::string m_strMessage;
    } CASES[] = {
        {"twice the m/z bins of its record, the cells to match", NpyBytes("(8, 2)", 16), "",
         "its shape (8, 2) is not that of its record's axes (4 m/z by 2 rows"},
        {"a shape whose bytes wrap 64 bits", NpyBytes("(4611686018427387904, 4)", 8), "",
         "its size is not that of its shape (4611686018427387904, 4)"},
        {"a negative shape", NpyBytes("(-4, 2)", 8), "", "gives no shape of whole numbers"},
        {"a shape beyond 64 bits", NpyBytes("(99999999999999999999, 2)", 8), "",
         "gives no shape of whole numbers"},
        {"a shape of three dimensions", NpyBytes("(4, 2, 1)", 8), "",
         "its shape (4, 2, 1) is not that of its record's axes (0 mobility values"},
        {"no cells", NpyBytes("(0, 2)", 0), "", "its shape (0, 2) holds no cells"},
        {"a record without input", "", noInput.dump(), "it has no field input"},
        {"axes that are a number", "", axesFive.dump(), "its field axes is not an object"},
        {"an m/z axis that is a text", "", mzText.dump(),
         "its field axes.mz is not an array of numbers"},
        {"a row axis that is a number", "", rowAxisNumber.dump(),
         "its field parameters.row_axis is not a text"},
        {"a record that is no JSON", "", "{\"axes\": ", "is not JSON"},
        {"a record that is an array", "", "[1, 2]", "it is not a JSON object"},
    };
    const std::string strStudy = m_dir.Path("study.npy");
    for (const auto& c : CASES)
    {
        SCOPED_TRACE(c.m_szWhy);
        const std::string strBad =
            m_dir.Write("bad.npy", c.m_strNpy.empty() ? ReadFile(strGood) : c.m_strNpy);
        m_dir.Write("bad.json", c.m_strRecord.empty() ? strRecord : c.m_strRecord);
        // The good matrix comes first, so the mistake is met only after one input has been
        // accepted, and still no study may appear.
        const CRun run = RunCli({"stack", "-o", strStudy, strGood, strBad});
        EXPECT_EQ(run.m_nExit, 1);
        // The failure's line, then the batch's summary of it.
        const std::vector<std::string> lines = Lines(run.m_strErr);
        ASSERT_FALSE(lines.empty());
        // rfind with position 0 looks only at the start of the line, so the file's name must
        // follow the program's directly and not just occur somewhere in the message.
        EXPECT_EQ(lines[0].rfind("orvanto-cli: " + strBad + ": ", 0), 0u) << run.m_strErr;
        EXPECT_TRUE(Contains(lines[0], c.m_strMessage)) << run.m_strErr;
        EXPECT_FALSE(std::filesystem::exists(strStudy));
    }
}

// stack never replaces one of its inputs or their records, even with --force, whatever path
// leads to them.
TEST_F(CliTest, CohortStackNeverReplacesAnInput)
{
    const std::string strRun = m_dir.Write("run.txt", RUN_TEXT);
    const std::string strFirst = m_dir.Path("m0.npy"), strSecond = m_dir.Path("m1.npy");
    for (const std::string& strMatrix : {strFirst, strSecond})
    {
        const CRun run =
            RunCli(Args({"process", "-q", "-o", strMatrix}, Args(SMALL_RANGES, {strRun})));
        ASSERT_EQ(run.m_nExit, 0) << run.m_strErr;
    }
    // Another path to the first input: comparing the paths as text would miss it.
    std::filesystem::create_symlink(strFirst, m_dir.Path("link.npy"));
    // other.npy itself does not exist, but its record would be other.json, which is the same file
    // as m1.json. A hard link has no target to resolve, so only comparing the files' identity
    // reveals it.
    std::filesystem::create_hard_link(m_dir.Path("m1.json"), m_dir.Path("other.json"));
    const std::string strBytes = ReadFile(strFirst), strRecord = ReadFile(m_dir.Path("m0.json"));
    const struct
    {
        const char* m_szWhy;
        std::string m_strOutput;
    } CASES[] = {
        {"the first input", strFirst},
        {"a link to it", m_dir.Path("link.npy")},
        {"a path whose record is the second input's record", m_dir.Path("other.npy")},
    };
    for (const auto& c : CASES)
    {
        SCOPED_TRACE(c.m_szWhy);
        // --force lifts the refusal to overwrite an existing file, so what remains must be the
        // protection of the inputs.
        const CRun run = RunCli({"stack", "--force", "-o", c.m_strOutput, strFirst, strSecond});
        EXPECT_EQ(run.m_nExit, 1);
        EXPECT_TRUE(Contains(run.m_strErr, "is the input")) << run.m_strErr;
        EXPECT_EQ(ReadFile(strFirst), strBytes);
        EXPECT_EQ(ReadFile(m_dir.Path("m0.json")), strRecord);
        EXPECT_TRUE(std::filesystem::exists(m_dir.Path("m1.json")));
    }
}

// A grid file is read with a cap: /dev/zero, or a file of megabytes, is no grid file.
TEST_F(CliTest, CohortGridFileIsReadWithACap)
{
    const std::string strRun = m_dir.Write("run.txt", RUN_TEXT);
    // 3 << 20 is 3145728 bytes, three times the cap of 1048576.
    const std::string strBig = m_dir.Write("big.json", std::string(size_t(3) << 20, ' '));
    // /dev/zero never ends and reports no length, so the cap must hold while reading; a look at
    // the file's size beforehand would let it through and the read would not finish.
    for (const std::string& strGrid : {std::string("/dev/zero"), strBig})
    {
        SCOPED_TRACE(strGrid);
        const CRun run =
            RunCli({"process", "-q", "--grid", strGrid, "-o", m_dir.Path("out.csv"), strRun});
        EXPECT_EQ(run.m_nExit, 2);
        EXPECT_TRUE(Contains(run.m_strErr, "it is larger than 1048576 bytes")) << run.m_strErr;
        EXPECT_FALSE(std::filesystem::exists(m_dir.Path("out.csv")));
    }
}
