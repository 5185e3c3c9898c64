/*
 * Keeps three paths behind one mutex, which each member holds for its whole body, so neither
 * thread sees a path half replaced. Opened and Saved store paths that BeforeOpen and BeforeSave
 * later turn into starting names. RunFilterFirst works on its argument alone and needs no lock.
 */
#include "ChooserPaths.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

std::optional<std::string> CChooserPaths::BeforeOpen(CChooserSettings& settings)
{
    std::lock_guard guard(m_mutex);
    // The exchange empties the name as it takes it, so it answers one chooser only; the settings
    // stay as they were.
    if (m_strNamedInput)
        return std::exchange(m_strNamedInput, std::nullopt);
    if (!m_strLastInput.empty())
        settings.m_strInitialName = m_strLastInput;
    return std::nullopt;
}

void CChooserPaths::Opened(const std::string& strPath)
{
    std::lock_guard guard(m_mutex);
    m_strLastInput = strPath;
}

void CChooserPaths::BeforeSave(CChooserSettings& settings)
{
    std::lock_guard guard(m_mutex);
    if (m_strLastOutput.empty())
        return;
    // The offered name still follows the input; only the folder is the last output's.
    const std::filesystem::path offered(settings.m_strInitialName);
    // With a last output of /out/a.csv, an offered /runs/b.csv becomes /out/b.csv.
    settings.m_strInitialName =
        (std::filesystem::path(m_strLastOutput).parent_path() / offered.filename()).string();
}

void CChooserPaths::Saved(const std::string& strPath)
{
    std::lock_guard guard(m_mutex);
    m_strLastOutput = strPath;
}

std::string CChooserPaths::LastOutput()
{
    std::lock_guard guard(m_mutex);
    return m_strLastOutput;
}

void CChooserPaths::NameInput(const std::string& strPath)
{
    std::lock_guard guard(m_mutex);
    m_strNamedInput = strPath;
}

void CChooserPaths::ForgetNamedInput()
{
    std::lock_guard guard(m_mutex);
    m_strNamedInput.reset();
}

std::string RunFilterFirst(const std::string& strFilter)
{
    // Pairs of a description and its patterns, separated by '|' and ended by "||".
    std::vector<std::string> parts;
    size_t nStart = 0;
    for (size_t nBar; (nBar = strFilter.find('|', nStart)) != std::string::npos; nStart = nBar + 1)
        parts.push_back(strFilter.substr(nStart, nBar - nStart));
    std::vector<std::pair<std::string, std::string>> entries;
    // The empty part that "||" leaves ends the list, and a description without patterns is
    // dropped.
    for (size_t i = 0; i + 1 < parts.size() && !parts[i].empty(); i += 2)
        entries.emplace_back(parts[i], parts[i + 1]);
    const auto itRuns = std::find_if(entries.begin(), entries.end(),
                                     [](const auto& entry)
                                     { return entry.second.find("*.mzML") != std::string::npos; });
    if (itRuns == entries.end())
        return strFilter;
    // Only the found entry jumps forward: A, B, C with C found becomes C, A, B.
    std::rotate(entries.begin(), itRuns, itRuns + 1);
    std::string strReordered;
    for (const auto& [strDescription, strPatterns] : entries)
        strReordered += strDescription + "|" + strPatterns + "|";
    // Each entry already ends in a bar, so one more makes the closing "||".
    return strReordered + "|";
}
