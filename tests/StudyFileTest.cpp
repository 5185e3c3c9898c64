// The study file: runs appended and read back in each layout and filter, the refusals (a name
// twice, other axes, a second writer), and an append cut short by a kill.

#include "TestSupport.h"

#include "Conversion.h"
#include "matrix/StudyFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

namespace
{
// The two sizes differ, so a mix-up of the dimensions changes where cells land: 37 m/z lines of 23
// rows make 851 cells.
constexpr uint64_t MZ = 37, ROWS = 23;

CStudyShape Shape()
{
    CStudyShape shape;
    shape.m_runShape = {MZ, ROWS};
    for (uint64_t j = 0; j < MZ; ++j)
        shape.m_mzAxis.push_back(100.0f + float(j) * 0.5f);
    for (uint64_t i = 0; i < ROWS; ++i)
        shape.m_rowAxis.push_back(float(i) / 7.0f);
    shape.m_eRows = ERowAxis::Time;
    shape.m_strGridJson = R"({"grid": "orvanto grid"})";
    return shape;
}

// Run nSeed's cells as m/z lines: mostly zero, with values whose every bit matters.
std::vector<float> RunCells(int nSeed)
{
    std::vector<float> cells(MZ * ROWS, 0.0f);
    // The seed sets both the first filled cell and the step, so runs differ in pattern as well as
    // in values: seed 0 fills cells 0, 3, 6 and so on, seed 1 fills 1, 5, 9, seed 2 fills 2, 7,
    // 12. nextafter then moves the value up by one float step. Even cell 0 of seed 0, whose
    // formula gives 0, becomes the smallest positive float and must not be dropped as an empty
    // cell.
    for (size_t k = size_t(nSeed) % 5; k < cells.size(); k += 3 + size_t(nSeed))
        cells[k] = std::nextafter(float(k) * 1.37f + float(nSeed), 1e9f);
    return cells;
}

// The returned callback keeps a reference to cells, so the vector must outlive each use of it;
// Append's local lives until the writer has returned.
FnReadLines LinesOf(const std::vector<float>& cells)
{
    return [&cells](uint64_t nFirst, uint64_t nCount, float* pLines)
    {
        std::copy_n(cells.begin() + long(nFirst * ROWS), nCount * ROWS, pLines);
        return true;
    };
}

// Returns the writer's error text, which is empty on success. The name is pasted into the record
// unescaped, so it must hold no quotes or backslashes.
std::string Append(CStudyWriter& writer, const std::string& strName, int nSeed,
                   const CStudyShape& shape)
{
    const std::vector<float> cells = RunCells(nSeed);
    return writer.Append(strName, "{\"run\": \"" + strName + "\"}", shape, LinesOf(cells));
}

// Needs the writers of the file gone, since a reader cannot open it while one works, and a seed
// for each name. A failed ASSERT leaves only this helper, not the test that called it.
void ExpectRuns(const std::string& strPath, const std::vector<std::string>& names,
                const std::vector<int>& seeds)
{
    CStudyReader reader;
    ASSERT_EQ(reader.Open(strPath), "");
    ASSERT_EQ(reader.Names(), names);
    for (size_t i = 0; i < names.size(); ++i)
    {
        std::vector<float> values;
        std::string strRecord;
        ASSERT_EQ(reader.ReadRun(i, values, strRecord), "");
        EXPECT_EQ(values, RunCells(seeds[i])) << names[i];
        EXPECT_EQ(strRecord, "{\"run\": \"" + names[i] + "\"}");
    }
}

class StudyFile : public ::testing::Test
{
protected:
    CTempDir m_dir;
};

TEST_F(StudyFile, EveryLayoutAndFilterReadsBackEachRunExactly)
{
    const struct
    {
        EStudyLayout eLayout;
        EStudyFilter eFilter;
    } CASES[] = {
        {EStudyLayout::Dense, EStudyFilter::None},
        {EStudyLayout::Dense, EStudyFilter::Deflate},
        {EStudyLayout::Dense, EStudyFilter::ShuffleDeflate},
        {EStudyLayout::Sparse, EStudyFilter::None},
        {EStudyLayout::Sparse, EStudyFilter::ShuffleDeflate},
    };
    int nCase = 0;
    for (const auto& c : CASES)
    {
        SCOPED_TRACE(nCase);
        const std::string strPath = m_dir.Path("study" + std::to_string(nCase++) + ".h5");
        const CStudyShape shape = Shape();
        {
            // The block ends the first writer before the second opens, as a study takes one writer
            // at a time.
            CStudyWriter writer;
            ASSERT_EQ(writer.Open(strPath, c.eLayout, c.eFilter), "");
            ASSERT_EQ(Append(writer, "a", 0, shape), "");
            ASSERT_EQ(Append(writer, "b", 1, shape), "");
        }
        {
            // Reopened: the next run goes after them (after the sparse values, too).
            CStudyWriter writer;
            ASSERT_EQ(writer.Open(strPath, c.eLayout, c.eFilter), "");
            EXPECT_EQ(writer.RunCount(), 2u);
            ASSERT_EQ(Append(writer, "c", 2, shape), "");
        }
        ExpectRuns(strPath, {"a", "b", "c"}, {0, 1, 2});
        CStudyReader reader;
        ASSERT_EQ(reader.Open(strPath), "");
        EXPECT_EQ(reader.MzAxis(), shape.m_mzAxis);
        EXPECT_EQ(reader.RowAxis(), shape.m_rowAxis);
        EXPECT_EQ(reader.Rows(), ERowAxis::Time);
        EXPECT_EQ(reader.GridJson(), shape.m_strGridJson);
        EXPECT_EQ(reader.Layout(), c.eLayout);
    }
}

TEST_F(StudyFile, RefusesANameTwiceOtherAxesASecondWriterAndAnotherLayout)
{
    const std::string strPath = m_dir.Path("study.h5");
    const CStudyShape shape = Shape();
    CStudyWriter writer;
    ASSERT_EQ(writer.Open(strPath, EStudyLayout::Dense, EStudyFilter::Deflate), "");
    ASSERT_EQ(Append(writer, "a", 0, shape), "");
    EXPECT_NE(Append(writer, "a", 1, shape).find("holds a run named a already"), std::string::npos);
    CStudyShape other = shape;
    // One entry of 37 moves from 101.5 by 0.001, far more than the float spacing there (about
    // 0.000008). The sizes still agree, so only a comparison of the axis values can refuse this.
    other.m_mzAxis[3] += 0.001f;
    EXPECT_EQ(Append(writer, "b", 1, other), "its m/z axis differs from the study's");
    // Starts again from the good shape, so the m/z axis matches. The row axis and the shape then
    // shrink together, 23 to 22, which keeps the shape consistent in itself and different only
    // from the study's.
    other = shape;
    other.m_rowAxis.pop_back();
    other.m_runShape[1] -= 1;
    EXPECT_NE(Append(writer, "b", 1, other).find("is 37 x 22"), std::string::npos);
    const std::vector<float> cells = RunCells(1);
    EXPECT_EQ(writer.Append("b", std::string(70000, ' '), shape, LinesOf(cells)),
              "its record is 70000 bytes, more than the study keeps (65536)");
    EXPECT_EQ(writer.RunCount(), 1u);

    CStudyWriter second;
    EXPECT_NE(second.Open(strPath, EStudyLayout::Dense, EStudyFilter::Deflate)
                  .find("one writer at a time"),
              std::string::npos);
    CStudyReader busy; // HDF5's own lock keeps a reader out while the writer works
    EXPECT_NE(busy.Open(strPath), "");
}

TEST_F(StudyFile, RefusesAnotherLayoutAndFilesThatAreNoStudy)
{
    const std::string strPath = m_dir.Path("study.h5");
    {
        CStudyWriter writer;
        ASSERT_EQ(writer.Open(strPath, EStudyLayout::Sparse, EStudyFilter::None), "");
    }
    CStudyWriter writer;
    // The layout is fixed when the study is made, before it holds a run, so an empty study refuses
    // the other layout too.
    EXPECT_EQ(writer.Open(strPath, EStudyLayout::Dense, EStudyFilter::None),
              "the study is sparse, not dense (give --sparse)");
    CStudyReader reader;
    // The refused writer is still in scope, so this also shows that its failed Open left no hold
    // on the file.
    EXPECT_EQ(reader.Open(strPath), "");
    EXPECT_EQ(reader.RunCount(), 0u);
    EXPECT_EQ(reader.Open(m_dir.Path("missing.h5")), "cannot open: No such file or directory");
    EXPECT_EQ(reader.Open(m_dir.Write("text.h5", "not a study\n")), "not an HDF5 file");
    CStudyWriter textWriter;
    // Open makes a new study where no file exists, but a file of another kind is refused rather
    // than written over.
    EXPECT_EQ(textWriter.Open(m_dir.Path("text.h5"), EStudyLayout::Dense, EStudyFilter::None),
              "not an HDF5 file");
}

// An append cut between its flushed cells and its name: a child process stops there and
// leaves with _exit, so that nothing more is closed or flushed.
TEST_F(StudyFile, AnAppendCutShortLeavesTheRunsBeforeIt)
{
    for (const EStudyLayout eLayout : {EStudyLayout::Dense, EStudyLayout::Sparse})
    {
        SCOPED_TRACE(int(eLayout));
        const std::string strPath =
            m_dir.Path(eLayout == EStudyLayout::Dense ? "dense.h5" : "sparse.h5");
        const CStudyShape shape = Shape();
        {
            // This writer must be gone before the fork, or the child's own Open would be refused
            // as a second writer.
            CStudyWriter writer;
            ASSERT_EQ(writer.Open(strPath, eLayout, EStudyFilter::ShuffleDeflate), "");
            ASSERT_EQ(Append(writer, "a", 0, shape), "");
        }
        const pid_t nChild = ::fork();
        ASSERT_GE(nChild, 0);
        // The child reports by exit code alone: 2 for a failed open, 3 for an append that
        // returned, 0 for reaching the hook. A failed gtest assertion here would return into the
        // framework, and the child would go on running tests as a second copy of the program.
        if (nChild == 0)
        {
            CStudyWriter writer;
            if (!writer.Open(strPath, eLayout, EStudyFilter::ShuffleDeflate).empty())
                ::_exit(2);
            writer.m_fnBeforeName = []
            {
                ::_exit(0);
                return false;
            };
            Append(writer, "b", 1, shape);
            ::_exit(3);
        }
        int nStatus = 0;
        ASSERT_EQ(::waitpid(nChild, &nStatus, 0), nChild);
        ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
        ExpectRuns(strPath, {"a"}, {0});
        {
            // The next append takes the place of the one cut short.
            CStudyWriter writer;
            ASSERT_EQ(writer.Open(strPath, eLayout, EStudyFilter::ShuffleDeflate), "");
            // Seed 2, not the child's seed 1, so cells left from the cut append would show as
            // wrong values.
            ASSERT_EQ(Append(writer, "b", 2, shape), "");
        }
        ExpectRuns(strPath, {"a", "b"}, {0, 2});
    }
}

// SIGKILL at moments spread over a run of appends, small runs whose sparse values would
// share chunks: every run committed before the kill reads back exactly, and the study takes
// the next run. HDF5 keeps no journal: a kill in the middle of a flush may damage the index
// of committed runs, and then their reads fail (a chunk lost from the index reads as zeros,
// and is told by its checksum), never giving other values, and the study is not appended to.
TEST_F(StudyFile, AKillAtAnyMomentLeavesEveryCommittedRun)
{
    const CStudyShape shape = Shape();
    // Trial n kills the child 200 + 1700 * n microseconds after its first append is reported, so
    // after 0.2 ms at trial 0 and 15.5 ms at trial 9, for each layout.
    for (const EStudyLayout eLayout : {EStudyLayout::Dense, EStudyLayout::Sparse})
        for (int nTrial = 0; nTrial < 10; ++nTrial)
        {
            SCOPED_TRACE(std::to_string(int(eLayout)) + " trial " + std::to_string(nTrial));
            const std::string strPath =
                m_dir.Path("killed" + std::to_string(nTrial) +
                           (eLayout == EStudyLayout::Dense ? "d" : "s") + ".h5");
            // The pipe tells the parent that run r0 is committed; without it an early kill could
            // come before the study exists.
            int pipeEnds[2];
            ASSERT_EQ(::pipe(pipeEnds), 0);
            const pid_t nChild = ::fork();
            ASSERT_GE(nChild, 0);
            if (nChild == 0)
            {
                CStudyWriter writer;
                if (!writer.Open(strPath, eLayout).empty())
                    ::_exit(2);
                // The count only has to outlast the longest wait. The child is meant to be killed
                // within the loop, and one that got through it would fail the WIFSIGNALED check.
                for (int i = 0; i < 100000; ++i)
                {
                    // Name and seed follow from the index alone, so the parent can work out what
                    // each run must hold.
                    if (!Append(writer, "r" + std::to_string(i), i % 7, shape).empty())
                        ::_exit(3);
                    if (i == 0 && ::write(pipeEnds[1], "1", 1) != 1)
                        ::_exit(4);
                }
                ::_exit(0);
            }
            ::close(pipeEnds[1]);
            char cCommitted = 0;
            // The parent closed its own write end first, so a child that dies early gives end of
            // file, a count of 0, instead of a read that waits for ever.
            ASSERT_EQ(::read(pipeEnds[0], &cCommitted, 1), 1) << "the child's first append";
            ::close(pipeEnds[0]);
            ::usleep(useconds_t(200 + 1700 * nTrial));
            ::kill(nChild, SIGKILL);
            int nStatus = 0;
            ASSERT_EQ(::waitpid(nChild, &nStatus, 0), nChild);
            ASSERT_TRUE(WIFSIGNALED(nStatus)) << nStatus;

            std::vector<std::string> names;
            std::vector<int> seeds;
            bool bDamaged = false;
            {
                CStudyReader reader;
                ASSERT_EQ(reader.Open(strPath), "");
                names = reader.Names();
                for (size_t i = 0; i < names.size(); ++i)
                {
                    // The names must run r0, r1, r2 without a gap, so a lost run in the middle is
                    // noticed.
                    ASSERT_EQ(names[i], "r" + std::to_string(i));
                    seeds.push_back(int(i % 7));
                    std::vector<float> values;
                    std::string strRecord;
                    const std::string strError = reader.ReadRun(i, values, strRecord);
                    // One failed read marks the study as damaged; the loop goes on, as the other
                    // runs must still either read back exactly or fail.
                    bDamaged = bDamaged || !strError.empty();
                    if (strError.empty())
                    {
                        EXPECT_EQ(values, RunCells(seeds.back())) << names[i];
                    }
                }
            }
            ASSERT_FALSE(names.empty());
            if (bDamaged)
            {
                CStudyWriter writer;
                EXPECT_NE(writer.Open(strPath, eLayout), "");
                continue;
            }
            {
                CStudyWriter writer;
                ASSERT_EQ(writer.Open(strPath, eLayout), "");
                ASSERT_EQ(Append(writer, "next", 3, shape), "");
            }
            names.push_back("next");
            seeds.push_back(3);
            ExpectRuns(strPath, names, seeds);
        }
}

TEST_F(StudyFile, AStoppedSourceLeavesTheStudyAsItWas)
{
    const std::string strPath = m_dir.Path("study.h5");
    const CStudyShape shape = Shape();
    {
        CStudyWriter writer;
        ASSERT_EQ(writer.Open(strPath, EStudyLayout::Dense, EStudyFilter::None), "");
        ASSERT_EQ(Append(writer, "a", 0, shape), "");
        // The source returns false at its first call. Append reports this as "stopped" and does
        // not take the name, so b can be appended with real cells right after.
        EXPECT_EQ(writer.Append("b", "{}", shape, [](uint64_t, uint64_t, float*) { return false; }),
                  "stopped");
        EXPECT_FALSE(writer.Holds("b"));
        ASSERT_EQ(Append(writer, "b", 1, shape), "");
    }
    ExpectRuns(strPath, {"a", "b"}, {0, 1});
}

// The door's view of a study, for the matrix window: names, then one run as a conversion
// hands its matrix over (row by row), with its axes and record.
TEST_F(StudyFile, TheDoorHandsOneRunOverAsAConversionDoes)
{
    const std::string strPath = m_dir.Path("study.h5");
    const CStudyShape shape = Shape();
    {
        CStudyWriter writer;
        ASSERT_EQ(writer.Open(strPath, EStudyLayout::Sparse, EStudyFilter::ShuffleDeflate), "");
        ASSERT_EQ(Append(writer, "a", 0, shape), "");
        ASSERT_EQ(Append(writer, "b", 1, shape), "");
    }
    CConversionFailure failure;
    EXPECT_EQ(StudyRunNames(strPath, failure), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(failure.Failed());
    const CConversionResult result = ReadStudyRun(strPath, 1);
    ASSERT_FALSE(result.m_failure.Failed()) << result.m_failure.Message();
    const CBinnedMatrix& matrix = *result.m_pMatrix;
    ASSERT_EQ(matrix.m_nMz, MZ);
    ASSERT_EQ(matrix.m_nRows, ROWS);
    EXPECT_EQ(matrix.m_eRows, ERowAxis::Time);
    // RunCells gives m/z lines and the door hands over rows, so the indices swap: row 1 at m/z 2
    // is 1 * 37 + 2 = 39 in the matrix and 2 * 23 + 1 = 47 in the lines.
    const std::vector<float> lines = RunCells(1);
    for (size_t i = 0; i < ROWS; ++i)
        for (size_t j = 0; j < MZ; ++j)
            ASSERT_EQ(matrix.m_pValues[i * MZ + j], lines[j * ROWS + i]) << i << " " << j;
    EXPECT_EQ(matrix.m_pMzAxis[MZ - 1], shape.m_mzAxis.back());
    EXPECT_EQ(matrix.m_pRowAxis[ROWS - 1], shape.m_rowAxis.back());
    EXPECT_EQ(result.m_record["run"], "b");

    // The first index past the end: runs are counted from 0, so two runs are 0 and 1.
    EXPECT_EQ(ReadStudyRun(strPath, 2).m_failure.m_strReason, "it holds no run 2 (it holds 2)");
    EXPECT_EQ(ReadStudyRun(m_dir.Path("none.h5"), 0).m_failure.m_eKind, EFailureKind::InputRead);
}

} // namespace
