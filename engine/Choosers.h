#pragma once
// The settings of the two file choosers that the passes show.

#include "HostServices.h"

inline CChooserSettings InputChooserSettings(const std::string& strInitialName)
{
    CChooserSettings settings;
    settings.m_strTitle = "Input Data";
    settings.m_strInitialName = strInitialName;
    settings.m_strDefaultExt = "*.txt";
    // Runs are recognised by their content, so the last entry only helps to find them.
    settings.m_strFilter = "Text Files (*.txt)|*.txt|CSV Files (*.csv)|*.csv|All Files (*.*)|*.*|"
                           "Mass Spectrometry Files (*.mzML *.mzXML *.gz)|*.mzML;*.mzXML;*.gz||";
    return settings;
}

inline CChooserSettings OutputChooserSettings(const std::string& strInitialName)
{
    CChooserSettings settings;
    settings.m_strTitle = "Output Data";
    settings.m_strInitialName = strInitialName;
    settings.m_strDefaultExt = "*.csv";
    settings.m_strFilter = "CSV Files (*.csv)|*.csv|Text Files (*.txt)|*.txt|All Files (*.*)|*.*||";
    settings.m_bOverwritePrompt = true;
    return settings;
}
