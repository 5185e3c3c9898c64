// orvanto-cli's pictures: beside a process run's matrices (--png) and of a matrix file
// (render), drawn without a display, of exactly the numbers in the matrix.

#include "CliRun.h"
#include "MatrixPicture.h"
#include "MatrixReader.h"

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace
{
// Sets or removes environment variables for the programs a test starts, and puts them back.
class CEnvironment
{
public:
    void Set(const char* szName, const char* szValue)
    {
        const char* szOld = std::getenv(szName);
        m_saved.push_back({szName, szOld ? std::optional<std::string>(szOld) : std::nullopt});
        if (szValue)
            ::setenv(szName, szValue, 1);
        else
            ::unsetenv(szName);
    }
    ~CEnvironment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// The picture that the library draws of a matrix file, with the given title's file name and
// note: what the command line must have written.
QImage ExpectedPicture(const std::string& strMatrix, const std::string& strName,
                       const std::string& strNote, bool bLinear)
{
    CMatrix matrix;
    EXPECT_EQ(ReadMatrixFile(strMatrix, matrix), "");
    CPictureOptions options;
    options.m_strTitle = PictureTitle(strName, matrix.View(), strNote);
    options.m_bLinear = bLinear;
    return CMatrixPicture(matrix.View(), options).Image();
}

QImage Picture(const std::string& strPath)
{
    return QImage(QString::fromStdString(strPath)).convertToFormat(QImage::Format_RGB32);
}

// The run's values are whole numbers, so its matrix holds them exactly and a picture of the
// file is a picture of the grid the run averaged. No display is needed, whatever the
// environment says about one.
TEST_F(CliTest, ProcessAndRenderDrawTheMatrixWithoutADisplay)
{
    const std::string strInput = m_dir.Write("run.txt", RUN_TEXT);
    const struct
    {
        const char* m_szPlatform; // QT_QPA_PLATFORM; DISPLAY is never set
        bool m_bLinear;
    } CASES[] = {{nullptr, false}, {"xcb", true}};
    for (const auto& testCase : CASES)
    {
        CEnvironment environment;
        environment.Set("DISPLAY", nullptr);
        environment.Set("WAYLAND_DISPLAY", nullptr);
        environment.Set("QT_QPA_PLATFORM", testCase.m_szPlatform);
        std::vector<std::string> linear;
        if (testCase.m_bLinear)
            linear.push_back("--linear");

        const std::string strMatrix = m_dir.Path("run.csv"), strPng = m_dir.Path("run.png");
        const CRun process = RunCli(Args(
            Args({"process", "-q", "--force", "--png", strPng, strInput}, SMALL_RANGES), linear));
        ASSERT_EQ(process.m_nExit, 0) << process.m_strErr;
        EXPECT_EQ(process.m_strOut + process.m_strErr, "");
        const QImage expected =
            ExpectedPicture(strMatrix, "run.txt", "mean over each row's scans", testCase.m_bLinear);
        EXPECT_EQ(Picture(strPng), expected);

        const std::string strRendered = m_dir.Path("rendered.png");
        const CRun render =
            RunCli(Args({"render", "--force", strMatrix, "-o", strRendered}, linear));
        ASSERT_EQ(render.m_nExit, 0) << render.m_strErr;
        EXPECT_EQ(render.m_strOut + render.m_strErr, "");
        EXPECT_EQ(Picture(strRendered),
                  ExpectedPicture(strMatrix, "run.csv", "", testCase.m_bLinear));
        EXPECT_NE(Picture(strRendered), expected); // the title names the file drawn
    }
}

// render draws the .npy and .npz that process writes (axes from the record) as it draws the
// CSV, and each run of a stack or of a study file that names it; --run beyond the runs is
// refused.
TEST_F(CliTest, RenderDrawsArraysAndOneRunOfAStudy)
{
    const std::string strInput = m_dir.Write("run.txt", RUN_TEXT);
    const std::string strCsv = m_dir.Path("run.csv");
    ASSERT_EQ(RunCli(Args({"process", "-q", "-o", strCsv, strInput}, SMALL_RANGES)).m_nExit, 0);
    const QImage csv = [&]
    {
        const std::string strPng = m_dir.Path("csv.png");
        EXPECT_EQ(RunCli({"render", strCsv, "-o", strPng}).m_nExit, 0);
        return Picture(strPng);
    }();
    for (const char* szFormat : {"npy", "npz"})
    {
        SCOPED_TRACE(szFormat);
        // Named apart from each other and from run.csv: each record is NAME.json.
        const std::string strMatrix = m_dir.Path(std::string(szFormat) + "-array." + szFormat);
        ASSERT_EQ(RunCli(Args({"process", "-q", "-o", strMatrix, strInput}, SMALL_RANGES)).m_nExit,
                  0);
        const std::string strPng = m_dir.Path(std::string(szFormat) + ".png");
        const CRun render = RunCli({"render", strMatrix, "-o", strPng});
        ASSERT_EQ(render.m_nExit, 0) << render.m_strErr;
        // The same cells and axes as the CSV's; only the title's file name differs.
        EXPECT_EQ(Picture(strPng).size(), csv.size());
    }
    // Two runs of one grid under their own names: a study file refuses a name twice.
    std::filesystem::copy_file(m_dir.Path("npy-array.npy"), m_dir.Path("again.npy"));
    std::filesystem::copy_file(m_dir.Path("npy-array.json"), m_dir.Path("again.json"));
    const struct
    {
        const char* m_szStudy;
        const char* m_szNames[2]; // as the list names the runs: their inputs, or their matrices
    } STUDIES[] = {{"study.npy", {"run.txt", "run.txt"}}, {"study.h5", {"npy-array", "again"}}};
    for (const auto& study : STUDIES)
    {
        SCOPED_TRACE(study.m_szStudy);
        const std::string strStudy = m_dir.Path(study.m_szStudy);
        const CRun stack = RunCli(
            {"stack", "-q", "-o", strStudy, m_dir.Path("npy-array.npy"), m_dir.Path("again.npy")});
        ASSERT_EQ(stack.m_nExit, 0) << stack.m_strErr;
        for (const int nRun : {1, 2})
        {
            const std::string strPng = m_dir.Path("study" + std::to_string(nRun) + ".png");
            const CRun render = RunCli(
                {"render", "--force", "--run", std::to_string(nRun), strStudy, "-o", strPng});
            EXPECT_EQ(render.m_nExit, 0) << render.m_strErr;
            // The run's cells, titled with the study and the run.
            EXPECT_EQ(Picture(strPng),
                      ExpectedPicture(strCsv,
                                      std::string(study.m_szStudy) + TITLE_SEPARATOR + "run " +
                                          std::to_string(nRun) + ": " + study.m_szNames[nRun - 1],
                                      "", false));
        }
        const CRun beyond = RunCli({"render", "--run", "3", strStudy, "-o", m_dir.Path("3.png")});
        EXPECT_EQ(beyond.m_nExit, 1);
        EXPECT_TRUE(Contains(beyond.m_strErr, "holds 2 runs; --run 3 is not one of them"))
            << beyond.m_strErr;
        const CRun zero = RunCli({"render", "--run", "0", strStudy, "-o", m_dir.Path("0.png")});
        EXPECT_EQ(zero.m_nExit, 2) << zero.m_strErr;
    }
}

// With several inputs --png names a folder, and each picture is named like its matrix; a
// bad input leaves no picture.
TEST_F(CliTest, BatchDrawsOnePicturePerInput)
{
    const std::string strFolder = m_dir.Path("out");
    std::filesystem::create_directory(strFolder);
    const std::vector<std::string> inputs = {m_dir.Write("a.txt", RUN_TEXT),
                                             m_dir.Path("missing.txt"),
                                             m_dir.Write("c.raw.txt", RUN_TEXT)};
    const CRun run = RunCli(
        Args(Args({"process", "-q", "-o", strFolder, "--png", strFolder}, SMALL_RANGES), inputs));
    EXPECT_EQ(run.m_nExit, 1);
    EXPECT_EQ(FolderNames(strFolder),
              (std::vector<std::string>{"a.csv", "a.json", "a.png", "c.raw.csv", "c.raw.json",
                                        "c.raw.png"}));
    EXPECT_EQ(Picture(strFolder + "/c.raw.png"),
              ExpectedPicture(strFolder + "/c.raw.csv", "c.raw.txt", "mean over each row's scans",
                              false));
}

// Exit 1 and the reason; nothing is written where something was refused.
TEST_F(CliTest, PictureFailuresSayWhy)
{
    const std::string strInput = m_dir.Write("run.txt", RUN_TEXT);
    const std::string strTaken = m_dir.Write("taken.png", "keep");
    const std::string strBad = m_dir.Write("bad.csv", "ScanNum->,1.000000,2.000000\n"
                                                      "100.000000,1.000000,x\n");
    const struct
    {
        std::vector<std::string> m_args;
        std::string m_strMessage;
    } CASES[] = {
        {Args({"process", "-o", m_dir.Path("run.csv"), "--png", strTaken, strInput}, SMALL_RANGES),
         "output " + strTaken + " exists (--force replaces it)"},
        {{"process", "-o", m_dir.Path("same.csv"), "--png", m_dir.Path("same.csv"), strInput},
         "would replace the matrix"},
        {{"render", strBad, "-o", m_dir.Path("bad.png")}, "bad.csv: line 2, field 3: 'x'"},
        {{"render", m_dir.Path("missing.csv"), "-o", m_dir.Path("missing.png")}, "cannot open"},
        {{"render", strBad, "-o", strTaken}, "exists (--force replaces it)"},
        {{"render", m_dir.Write("good.csv", "ScanNum->,1.000000\n100.000000,1.000000\n"), "-o",
          m_dir.Path("no/such/folder.png")},
         "cannot write the picture " + m_dir.Path("no/such/folder.png")},
    };
    for (const auto& testCase : CASES)
    {
        const CRun run = RunCli(testCase.m_args);
        EXPECT_EQ(run.m_nExit, 1) << run.m_strErr;
        EXPECT_TRUE(Contains(run.m_strErr, testCase.m_strMessage)) << run.m_strErr;
    }
    EXPECT_EQ(ReadFile(strTaken), "keep");
    EXPECT_EQ(FolderNames(m_dir.Path("")),
              (std::vector<std::string>{"bad.csv", "good.csv", "run.txt", "taken.png"}));
}
} // namespace
