#pragma once
// The grid file: the axes that every matrix of a study shares, as `orvanto-cli grid` writes
// them from a survey of the study's runs, or as a person writes them by hand. JSON:
//   {"grid": "orvanto grid", "grid_version": 1,
//    "mz": {"kind": "count", "start": 50, "end": 700, "bins": 651},
//    "rows": {"axis": "scan", "start": 1, "end": 150, "bins": 75}}
// Each axis has the values start + i * step, step = (end - start) / (bins - 1). The m/z axis
// may instead give "kind": "width" with "width" (Da) or "kind": "ppm" with "ppm" in place of
// "bins". Other keys (the inputs it was made from) are for people and are not read.

#include "AxisRange.h"
#include "Record.h"

#include <string>

class CGridFile
{
public:
    CAxisRange m_mz;      // its kind and width or ppm too
    bool m_bTime = false; // rows by retention time, else by scan number
    CAxisRange m_rows;
};

// The m/z axis object; empty or what is wrong.
std::string ParseMzAxis(const CJson& axis, CGridFile& grid);
// The whole file's text; empty or what is wrong, naming the key.
std::string ParseGrid(const std::string& strText, CGridFile& grid);
// The file; empty or what is wrong.
std::string ReadGridFile(const std::string& strPath, CGridFile& grid);
CJson GridJson(const CGridFile& grid);
