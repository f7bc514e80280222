// The shell runs of the MacShell module: "/bin/sh -c <command>" with standard input from
// /dev/null, standard output and error together in a file of the run's own, the output read as
// text once the shell has ended. The output and exit status of the last run that ended are kept
// as one pair.
#pragma once

#include <wx/string.h>

#include <mutex>
#include <string>

class CMacShellAPI {
public:
    static CMacShellAPI& GetSingleton();

    // A command whose UTF-8 form has this many bytes or more is refused: cutting it would run a
    // different command.
    static constexpr size_t kCommandLimit = 2048;

    // Runs the command and waits for its end. False when the run failed (an empty or too long
    // command, no output file, no shell, or the runtime shutting down, which kills the shell's
    // process group); a command that runs and fails is a successful run.
    bool exec(const wxString& command);
    wxString getOutput();
    int getExitCode();
    bool getIsRunning() const { return false; }
    void Close() {}

    // The private folder (mode 0700) that holds the runs' output files; made on first use.
    std::string PrivateFolder();
    // Removes the private folder (module shut-down); a later run makes a new one.
    void RemovePrivateFolder();

private:
    CMacShellAPI() = default;
    void Store(const std::string& output, int exitCode);

    std::mutex m_resultMutex;
    std::string m_output;  // UTF-8
    int m_exitCode = 0;

    std::mutex m_folderMutex;
    std::string m_folder;
};
