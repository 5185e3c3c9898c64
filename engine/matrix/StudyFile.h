#pragma once
// The study file: the matrices of a study's runs, on one grid, in one HDF5 file that h5py,
// rhdf5, MATLAB and Julia read without Orvanto. Its layout:
//   /                 attributes: format "orvanto study", format_version 2, layout "dense" or
//                     "sparse", dimensions ("run", "mz", and the rows' axis), grid (the grid
//                     file's JSON text, or "null"), run_count, appending
//   /axes/mz          float32 (M): stored once, every run shares it
//   /axes/rows        float32 (R), its attribute axis "time", "scan" or "mobility"
//   /runs/name        text (N) of 256 bytes: each run's name, once in a study
//   /runs/record      text (N) of 64 KiB: each run's record (JSON) without the axes
//                     (version 1: variable-length text)
//   /runs/checksum    uint32 (N): the CRC-32 of each run's cells as float32 m/z lines
//                     (little-endian, C order); not in version 1
//   dense:  /matrices        float32 (N, M, R), compressed in chunks of one run's m/z lines
//   sparse: /sparse/indptr   int64 (N, M + 1): each run's CSR row pointers, from 0
//           /sparse/start    int64 (N): where each run's values start in indices and data,
//                            at a chunk of their own
//           /sparse/indices  int32: the row bin of each value
//           /sparse/data     float32
// A run's name is the last thing its append writes, after a flush of its cells, and an append
// writes only chunks of its own run: one cut short (a kill, a full disk) leaves the study
// readable with the runs before it. HDF5 keeps no journal, so a kill during a flush may leave
// its indexes half written: the root's "appending" attribute, 1 until the commit, tells the
// next writer, which makes the file anew from the runs that count before it appends.
//
// A run's shape is a list (M, R): the cells of one m/z line are the product of the others,
// so a run of more dimensions keeps these files' code.

#include "BinningParameters.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The filter of the cells' chunks, level 1 throughout (a study is written as fast as its runs
// come).
enum class EStudyFilter
{
    None,
    Deflate,        // gzip level 1
    ShuffleDeflate, // the bytes of each float grouped by rank, then gzip level 1
};

enum class EStudyLayout
{
    Dense,
    Sparse, // per run, compressed sparse rows over the m/z lines
};

// On BSA runs (bench/README.md) gzip made dense runs smallest, and shuffle then gzip sparse
// ones.
constexpr EStudyFilter DefaultStudyFilter(EStudyLayout eLayout)
{
    return eLayout == EStudyLayout::Sparse ? EStudyFilter::ShuffleDeflate : EStudyFilter::Deflate;
}

// A run's shape and what a new study takes from its first run: its axes and its grid.
class CStudyShape
{
public:
    std::vector<uint64_t> m_runShape; // (M, R)
    std::vector<float> m_mzAxis;      // M
    std::vector<float> m_rowAxis;     // R
    ERowAxis m_eRows = ERowAxis::Scan;
    std::string m_strGridJson = "null";
};

// Fills nCount m/z lines from line nFirst, each of the run's R cells, into pLines; false
// stops the append (cancelled, or the source failed: it keeps its own reason).
using FnReadLines = std::function<bool(uint64_t nFirst, uint64_t nCount, float* pLines)>;

class CStudyHandles;

// One writer of a study at a time, across processes: Open takes a lock on the file (flock)
// that it holds until the writer is destroyed. Appends from several threads take turns.
class CStudyWriter
{
public:
    CStudyWriter();
    ~CStudyWriter();
    CStudyWriter(const CStudyWriter&) = delete;
    CStudyWriter& operator=(const CStudyWriter&) = delete;

    // Opens the study at strPath to append to, made when it does not exist or is empty (its
    // axes come with its first run), or emptied with bReplace once it is locked. A new
    // study's cells take the filter, by default the layout's; a study that holds cells keeps
    // its own, and a filter given that is not its own is refused. Empty, or why not.
    std::string Open(const std::string& strPath, EStudyLayout eLayout,
                     std::optional<EStudyFilter> filter = std::nullopt, bool bReplace = false);
    // Appends a run of this shape: its name, its record and its lines. A name the study
    // holds, and axes other than the study's, are refused. Empty, or why not; the study is
    // left with the runs before it.
    std::string Append(const std::string& strName, const std::string& strRecord,
                       const CStudyShape& shape, const FnReadLines& fnReadLines);
    bool Holds(const std::string& strName) const;
    size_t RunCount() const;
    const std::string& Path() const { return m_strPath; }
    // For tests of an append cut short: a hook called once the cells are written and before
    // the name is; false stops there, as a kill would.
    std::function<bool()> m_fnBeforeName;

private:
    std::string OpenLocked(const std::string& strPath, EStudyLayout eLayout,
                           std::optional<EStudyFilter> filter, bool bReplace);
    std::string CreateFile(EStudyLayout eLayout, EStudyFilter eFilter);
    // Appends every run of the study at strFrom to another; empty or why not.
    static std::string CopyRuns(const std::string& strFrom, CStudyWriter& to);
    std::string Create(const CStudyShape& shape);
    std::string CheckShape(const CStudyShape& shape) const;
    std::string ReadBlocks(const FnReadLines& fnReadLines,
                           const std::function<std::string(uint64_t nFirst, uint64_t nCount,
                                                           const float*)>& fnBlock) const;
    std::string AppendDense(uint64_t nRun, const FnReadLines& fnReadLines);
    std::string AppendSparse(uint64_t nRun, const FnReadLines& fnReadLines);

    std::string m_strPath;
    std::string m_strCopiedOut; // the runs of a study being made anew, until copied back
    int m_nLockFile = -1;
    std::unique_ptr<CStudyHandles> m_pFile;
    EStudyLayout m_eLayout = EStudyLayout::Dense;
    EStudyFilter m_eFilter = EStudyFilter::Deflate;
    bool m_bHasAxes = false;
    std::vector<uint64_t> m_runShape;
    std::vector<float> m_mzAxis, m_rowAxis;
    std::vector<std::string> m_names;
    mutable std::mutex m_mutex;
};

// A study read back: its runs listed, one read at a time.
class CStudyReader
{
public:
    CStudyReader();
    ~CStudyReader();
    CStudyReader(const CStudyReader&) = delete;
    CStudyReader& operator=(const CStudyReader&) = delete;

    // Empty, or why the file is no study. Without bFileLocking, HDF5's lock is not asked
    // for (by the writer that holds the study's own).
    std::string Open(const std::string& strPath, bool bFileLocking = true);
    size_t RunCount() const { return m_names.size(); }
    const std::vector<std::string>& Names() const { return m_names; }
    EStudyLayout Layout() const { return m_eLayout; }
    const std::vector<uint64_t>& RunShape() const { return m_runShape; }
    const std::vector<float>& MzAxis() const { return m_mzAxis; }
    const std::vector<float>& RowAxis() const { return m_rowAxis; }
    ERowAxis Rows() const { return m_eRows; }
    const std::string& GridJson() const { return m_strGridJson; }
    // Run nRun's cells as m/z lines ((M, R) in C order) and its record; empty or why not.
    // Cells that do not match the checksum the writer kept, or a lost record, are refused
    // (the study was damaged), never handed on.
    std::string ReadRun(size_t nRun, std::vector<float>& values, std::string& strRecord) const;

private:
    std::string ReadCells(size_t nRun, std::vector<float>& values, std::string& strRecord) const;

    std::unique_ptr<CStudyHandles> m_pFile;
    EStudyLayout m_eLayout = EStudyLayout::Dense;
    std::vector<uint64_t> m_runShape;
    std::vector<float> m_mzAxis, m_rowAxis;
    ERowAxis m_eRows = ERowAxis::Scan;
    std::string m_strGridJson;
    std::vector<std::string> m_names;
};
