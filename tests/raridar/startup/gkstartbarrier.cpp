// Preloaded into the shell by the start-up tests (LD_PRELOAD) to make
// simultaneous starts meet where starts at the very same moment would, which
// otherwise happens only now and then: before its first read of the process
// table (opendir("/proc")) and before its first kill(), each process
// announces itself in a subfolder of $GK_START_BARRIER and waits until
// $GK_START_BARRIER_COUNT processes have done so there, or one second has
// passed. Every kill() is recorded, before it is sent, as a line
// "<sender> <target>" in $GK_START_BARRIER/kills: a start that is ended
// while it waits still leaves the record of whom it was about to end.
// Nothing else changes.
#include <csignal>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using OpenDir = DIR* (*)(const char*);
using Kill = int (*)(pid_t, int);

OpenDir realOpenDir()
{
    static const OpenDir real = reinterpret_cast<OpenDir>(dlsym(RTLD_NEXT, "opendir"));
    return real;
}

int entries(const std::string& folder)
{
    DIR* dir = realOpenDir()(folder.c_str());
    if (!dir)
        return 0;
    int count = 0;
    while (const dirent* entry = readdir(dir))
        count += entry->d_name[0] != '.' ? 1 : 0;
    closedir(dir);
    return count;
}

void waitAt(const char* barrier)
{
    const char* root = std::getenv("GK_START_BARRIER");
    const char* expected = std::getenv("GK_START_BARRIER_COUNT");
    if (!root || !expected)
        return;
    const std::string folder = std::string(root) + "/" + barrier;
    mkdir(folder.c_str(), 0700);
    const std::string mark = folder + "/" + std::to_string(getpid());
    const int fd = open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (entries(folder) < std::atoi(expected) && std::chrono::steady_clock::now() < deadline)
        usleep(100);
}

} // namespace

extern "C" DIR* opendir(const char* name)
{
    static bool waited = false;
    if (!waited && std::strcmp(name, "/proc") == 0) {
        waited = true;
        waitAt("scan");
    }
    return realOpenDir()(name);
}

extern "C" int kill(pid_t pid, int signo)
{
    static const Kill real = reinterpret_cast<Kill>(dlsym(RTLD_NEXT, "kill"));
    if (const char* root = std::getenv("GK_START_BARRIER")) {
        const std::string record = std::string(root) + "/kills";
        const std::string line = std::to_string(getpid()) + " " + std::to_string(pid) + "\n";
        const int fd = open(record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const ssize_t written = write(fd, line.data(), line.size());
            (void)written;
            close(fd);
        }
    }
    static bool waited = false;
    if (!waited) {
        waited = true;
        waitAt("kill");
    }
    return real(pid, signo);
}
