#pragma once
// The host services of the command line: every question the engine asks is answered from
// the arguments, so a run never waits for a person.

#include "HostServices.h"

#include <string>

class CCliHost : public CHostServices
{
public:
    // The files of the next run; also forgets why the last one refused its output.
    void Prepare(const std::string& strInput, const std::string& strOutput, bool bForce);

    // The open chooser answers with the input file.
    bool OpenChooser(const CChooserSettings& settings, std::string& strPath) override;
    // The save chooser answers with the output file, but declines one that exists unless
    // the user gave --force: the command line's form of the overwrite prompt.
    bool SaveChooser(const CChooserSettings& settings, std::string& strPath) override;
    // A message becomes the reason of the failure, worded for a command line: the file, what
    // could not be done and the system's reason ("cannot open: No such file or directory").
    void MessageBox(const std::string& strText, const std::string& strCaption) override;
    void FileFailed(const std::string& strText, const std::string& strCaption,
                    const CFileFailure& failure) override;

    // Why the save chooser declined, empty when it did not; read once the run has ended.
    const std::string& Refusal() const { return m_strRefusal; }
    // The failure's reason and the file it concerns; empty when the engine gave none.
    const std::string& FailureReason() const { return m_strFailureReason; }
    const std::string& FailedPath() const { return m_strFailedPath; }

    // The reason an existing output is refused, or empty when strOutput may be written.
    static std::string RefuseOutput(const std::string& strOutput, bool bForce);
    // Why an output could not be opened ("cannot open: ..."): a folder that does not exist is
    // named, where the system's "No such file or directory" would leave the user guessing.
    static std::string CannotOpen(const std::string& strOutput, int nError);
    // "the folder F does not exist" when strPath's folder is missing, else empty.
    static std::string MissingFolder(const std::string& strPath);

private:
    static std::string ReadersWords(const std::string& strText);

    std::string m_strInput;
    std::string m_strOutput;
    bool m_bForce = false;
    std::string m_strRefusal;
    std::string m_strFailureReason;
    std::string m_strFailedPath;
};
