// A child for the process tests. It writes what it was started with to the file named by
// QEL_PROBE_OUT (written whole, then renamed into place):
//   pid:<id>  arg:<each argument, argv[0] first>  cwd:<working folder>  fd:<each open descriptor>
// then, when QEL_PROBE_WAIT names a file, waits (at most a minute) until that file exists.
// With QEL_PROBE_IGNORE_TERM set it ignores SIGTERM.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (getenv("QEL_PROBE_IGNORE_TERM")) signal(SIGTERM, SIG_IGN);
    const char* out = getenv("QEL_PROBE_OUT");
    if (!out) return 2;
    std::string report = "pid:" + std::to_string(getpid()) + "\n";
    for (int i = 0; i < argc; ++i) report += std::string("arg:") + argv[i] + "\n";
    char cwd[4096];
    report += std::string("cwd:") + (getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
    if (DIR* fds = opendir("/proc/self/fd")) {
        const int own = dirfd(fds);
        while (dirent* entry = readdir(fds)) {
            if (entry->d_name[0] == '.' || atoi(entry->d_name) == own) continue;
            report += std::string("fd:") + entry->d_name + "\n";
        }
        closedir(fds);
    }
    const std::string partial = std::string(out) + ".part";
    FILE* file = fopen(partial.c_str(), "w");
    if (!file) return 3;
    fputs(report.c_str(), file);
    fclose(file);
    rename(partial.c_str(), out);
    if (const char* wait = getenv("QEL_PROBE_WAIT")) {
        for (int i = 0; i < 6000 && access(wait, F_OK) != 0; ++i) usleep(10000);
    }
    return 0;
}
