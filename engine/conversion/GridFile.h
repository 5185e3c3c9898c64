#pragma once
// The grid file: the axes that every matrix of a study shares, as `orvanto-cli grid` writes
// them from a survey of the study's runs, or as a person writes them by hand. JSON:
//   {"grid": "orvanto grid", "grid_version": 1,
//    "mz": {"kind": "count", "start": 50, "end": 700, "bins": 651},
//    "rows": {"axis": "scan", "start": 1, "end": 150, "bins": 75}}
// Each axis has the values start + i * step, step = (end - start) / (bins - 1). The m/z axis
// may instead give "kind": "width" with "width" (Da) or "kind": "ppm" with "ppm" in place of
// "bins". Ion mobility is the rows ("axis": "mobility") or a third axis, a "mobility" object
// of the same keys beside the rows; either may name its "unit" ("Vs/cm^2" or "ms"), and a run
// whose mobility is in another unit is then refused. Other keys (the inputs it was made
// from) are for people and are not read.

#include "AxisRange.h"
#include "Record.h"

#include <string>

class CGridFile
{
public:
    CAxisRange m_mz; // its kind and width or ppm too
    ERowAxis m_eRows = ERowAxis::Scan;
    CAxisRange m_rows;
    CAxisRange m_mobility; // a third axis after the rows; 0 bins: none
    // The unit of the mobility axis, the rows' or the third; empty: not stated.
    std::string m_strMobilityUnit;
};

// The m/z axis object; empty or what is wrong.
std::string ParseMzAxis(const CJson& axis, CGridFile& grid);
// The whole file's text; empty or what is wrong, naming the key.
std::string ParseGrid(const std::string& strText, CGridFile& grid);
// The file; empty or what is wrong.
std::string ReadGridFile(const std::string& strPath, CGridFile& grid);
CJson GridJson(const CGridFile& grid);
