#include "ChooserPaths.h"

#include <filesystem>
#include <utility>

std::optional<std::string> CChooserPaths::BeforeOpen(CChooserSettings& settings)
{
    std::lock_guard guard(m_mutex);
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
