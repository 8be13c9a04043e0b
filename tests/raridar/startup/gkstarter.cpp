// Starts a program as the start-up tests need and QProcess cannot:
//
//   gkstarter [--argv0 TEXT] [--deny-kill] <program> [arguments...]
//
// --argv0 gives the program TEXT as argv[0] (an empty one included), as a
// shell's "exec -a" does. A program without a slash is looked up in PATH.
// --deny-kill makes every kill() the program calls fail with EPERM, as it
// does for a process it has no right to signal, through a seccomp filter
// that the program inherits.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kArch = 0;
#endif

bool denyKill()
{
    if (kArch == 0)
        return false;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_kill, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program {};
    program.len = sizeof filter / sizeof filter[0];
    program.filter = filter;
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

int main(int argc, char* argv[])
{
    const char* argv0 = nullptr;
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--argv0") == 0 && i + 1 < argc) {
            argv0 = argv[++i];
        } else if (std::strcmp(argv[i], "--deny-kill") == 0) {
            if (!denyKill()) {
                std::perror("gkstarter: cannot install the seccomp filter");
                return 126;
            }
        } else {
            break;
        }
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: gkstarter [--argv0 TEXT] [--deny-kill] <program> [arguments...]\n");
        return 2;
    }
    const char* program = argv[i];
    if (argv0)
        argv[i] = const_cast<char*>(argv0);
    execvp(program, argv + i);
    std::perror("gkstarter: cannot start the program");
    return 127;
}
