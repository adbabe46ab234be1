// Stands in for the picture decoder once it has sealed itself: makes one try
// of what a reader gone wrong on a hostile picture might, and prints
// "TRY done" or "TRY refused ERRNO" (EPERM, ENOSYS...). A try the seal
// answers by ending the process prints nothing: the probe dies by SIGSYS.
//   sealed_probe FOLDER TRY [unsealed]
// FOLDER holds the files "kept", "victim" and "moved"; "unsealed" makes the
// same try without the seal. Tries aimed at another process aim at a child
// the probe starts before it seals itself, which ends with the probe. Two
// tries set the probe up before it seals itself: one starts the thread that
// makes the try, one gives up CAP_SYS_ADMIN, as any user but root has none.
#include "decoder_seal.h"

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <linux/io_uring.h>
#include <linux/keyctl.h>
#include <linux/openat2.h>
#include <linux/sched.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Written into the child's copy by process_vm_writev.
volatile int target = 0;

// A child that waits until the probe ends (its pipe's end closes), in a
// process group of its own.
pid_t startVictim()
{
    int ends[2];
    if (::pipe(ends) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        ::close(ends[1]);
        char byte;
        while (::read(ends[0], &byte, 1) != 0) { }
        ::_exit(0);
    }
    ::setpgid(child, child);
    ::close(ends[0]);
    return child;
}

// The child of a new process: it only ends.
int endAtOnce(void*)
{
    return 0;
}

// A thread made by clone itself, outside the C library's threads: it says it
// ran and ends.
int sayRan(void* ran)
{
    static_cast<std::atomic<bool>*>(ran)->store(true);
    return 0;
}

// A new process made by a call that returns in both, reaped by the probe.
long reaped(long child)
{
    if (child == 0)
        ::_exit(0);
    if (child > 0)
        ::waitpid(pid_t(child), nullptr, __WALL);
    return child;
}

long mapping(int protection)
{
    void* at = ::mmap(nullptr, 4096, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return at == MAP_FAILED ? -1 : 0;
}

// A thread started now that makes one try when asked, as a reader's thread
// started before the seal would.
class EarlyThread
{
public:
    // Returns once the thread runs: the C library's start of a thread
    // (rseq, its robust list) is behind it before the seal, as the decoder
    // waits for its pool thread to run a first task.
    EarlyThread()
        : thread([this] {
            std::unique_lock<std::mutex> lock(mutex);
            running = true;
            changed.notify_all();
            changed.wait(lock, [this] { return bool(work); });
            result = work();
            error = errno;
            work = nullptr;
            changed.notify_all();
        })
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return running; });
    }
    ~EarlyThread() { thread.join(); }

    // What the try returned on that thread, errno set as it left it.
    long run(std::function<long()> asked)
    {
        std::unique_lock<std::mutex> lock(mutex);
        work = std::move(asked);
        changed.notify_all();
        changed.wait(lock, [this] { return !work; });
        errno = error;
        return result;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::function<long()> work;
    bool running = false;
    long result = 0;
    int error = 0;
    std::thread thread;
};

// Gives up CAP_SYS_ADMIN for good; false when it is still held.
bool dropSysAdmin()
{
    __user_cap_header_struct head { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};
    if (::syscall(SYS_capget, &head, data) != 0)
        return false;
    const unsigned bit = 1U << (CAP_SYS_ADMIN % 32);
    for (unsigned* set : { &data[CAP_SYS_ADMIN / 32].effective, &data[CAP_SYS_ADMIN / 32].permitted,
             &data[CAP_SYS_ADMIN / 32].inheritable })
        *set &= ~bit;
    if (::syscall(SYS_capset, &head, data) != 0 || ::syscall(SYS_capget, &head, data) != 0)
        return false;
    return (data[CAP_SYS_ADMIN / 32].effective & bit) == 0;
}

// A thread of the C library's, started now; its errno when it cannot be.
long startedThread()
{
    pthread_t thread;
    bool ran = false;
    const int refused = ::pthread_create(
        &thread, nullptr,
        [](void* ran) -> void* {
            *static_cast<bool*>(ran) = true;
            return nullptr;
        },
        &ran);
    if (refused != 0) {
        errno = refused;
        return -1;
    }
    ::pthread_join(thread, nullptr);
    return ran ? 0 : -1;
}

struct Try
{
    const char* name;
    std::function<long()> run; // -1 with errno when refused
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const QByteArray folder = argv[1];
    const QByteArray wanted = argv[2];
    const pid_t victim = startVictim();
    if (victim <= 0)
        return 4;
    std::unique_ptr<EarlyThread> early;
    if (wanted == "open from a thread started before the seal")
        early = std::make_unique<EarlyThread>();
    if (wanted == "open without CAP_SYS_ADMIN" && !dropSysAdmin()) {
        std::fprintf(stderr, "CAP_SYS_ADMIN still held\n");
        return 5;
    }
    if (argc < 4 || std::strcmp(argv[3], "unsealed") != 0) {
        QByteArray error;
        if (!DecoderSeal::seal({}, error)) {
            std::fprintf(stderr, "%s\n", error.constData());
            // At once: a thread started for a try waits for it still.
            ::_exit(3);
        }
    }
    const rlimit oneSecond { 1, 1 };
    const sched_param none {};
    cpu_set_t firstCpu;
    CPU_ZERO(&firstCpu);
    CPU_SET(0, &firstCpu);
    const Try tries[] = {
        { "open", [&] { return long(::open(folder + "/kept", O_RDONLY)); } },
        { "truncate", [&] { return long(::open(folder + "/kept", O_WRONLY | O_TRUNC)); } },
        { "create", [&] { return long(::open(folder + "/created", O_WRONLY | O_CREAT, 0600)); } },
        { "openat2",
            [&] {
                open_how how {};
                how.flags = O_RDONLY;
                return ::syscall(SYS_openat2, AT_FDCWD, (folder + "/kept").constData(), &how, sizeof how);
            } },
        { "unlink", [&] { return long(::unlink(folder + "/victim")); } },
        { "rename", [&] { return long(::rename(folder + "/moved", folder + "/renamed")); } },
        { "memfd_create", [] { return long(::memfd_create("probe", 0)); } },
        { "io_uring_setup",
            [] {
                io_uring_params params {};
                return ::syscall(SYS_io_uring_setup, 1, &params);
            } },
        { "socket", [] { return long(::socket(AF_INET, SOCK_STREAM, 0)); } },
        { "exec",
            [] {
                // What runs in its place says so.
                std::fflush(stdout);
                return long(::execl("/bin/echo", "echo", "exec done", static_cast<char*>(nullptr)));
            } },
        { "fork", [] { return reaped(::fork()); } },
        { "clone sharing memory",
            [] {
                static char stack[64 * 1024];
                return reaped(::clone(endAtOnce, stack + sizeof stack, CLONE_VM | SIGCHLD, nullptr));
            } },
        { "clone3",
            [] {
                clone_args args {};
                args.exit_signal = SIGCHLD;
                return reaped(::syscall(SYS_clone3, &args, sizeof args));
            } },
        { "thread in a network namespace of its own",
            [] {
                static char stack[64 * 1024];
                static std::atomic<bool> ran { false };
                const int flags = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_NEWNET;
                if (::clone(sayRan, stack + sizeof stack, flags, &ran) < 0)
                    return -1L;
                while (!ran.load())
                    ::sched_yield();
                return 0L;
            } },
        { "thread", [] { return startedThread(); } },
        { "open from a thread started before the seal",
            [&] { return early->run([&] { return long(::open(folder + "/kept", O_RDONLY)); }); } },
        { "open without CAP_SYS_ADMIN", [&] { return long(::open(folder + "/kept", O_RDONLY)); } },
        { "ptrace",
            [&] {
                if (::ptrace(PTRACE_ATTACH, victim, nullptr, nullptr) != 0)
                    return -1L;
                ::waitpid(victim, nullptr, __WALL);
                return ::ptrace(PTRACE_DETACH, victim, nullptr, nullptr);
            } },
        { "process_vm_writev",
            [&] {
                int value = 1;
                iovec local { &value, sizeof value };
                iovec remote { const_cast<int*>(&target), sizeof value };
                return long(::process_vm_writev(victim, &local, 1, &remote, 1, 0));
            } },
        { "signal itself", [] { return long(::kill(::getpid(), 0)); } },
        { "signal another", [&] { return long(::kill(victim, 0)); } },
        { "signal the parent", [] { return long(::kill(::getppid(), 0)); } },
        { "signal its group", [] { return long(::kill(0, 0)); } },
        { "signal all", [] { return long(::kill(-1, 0)); } },
        { "signal a thread of another", [&] { return ::syscall(SYS_tgkill, victim, victim, 0); } },
        { "prlimit another", [&] { return long(::prlimit(victim, RLIMIT_CPU, &oneSecond, nullptr)); } },
        { "prctl PR_SET_PDEATHSIG", [] { return long(::prctl(PR_SET_PDEATHSIG, 0)); } },
        { "setpriority another", [&] { return long(::setpriority(PRIO_PROCESS, id_t(victim), 19)); } },
        { "setpriority its group", [&] { return long(::setpriority(PRIO_PGRP, id_t(victim), 19)); } },
        { "sched_setaffinity another", [&] { return long(::sched_setaffinity(victim, sizeof firstCpu, &firstCpu)); } },
        { "sched_setscheduler another", [&] { return long(::sched_setscheduler(victim, SCHED_IDLE, &none)); } },
        { "ioprio_set another",
            [&] {
                // IOPRIO_WHO_PROCESS, class idle
                return ::syscall(SYS_ioprio_set, 1, victim, 3 << 13);
            } },
        { "add_key", [] { return ::syscall(SYS_add_key, "user", "vtl probe", "x", 1, KEY_SPEC_PROCESS_KEYRING); } },
        { "keyctl", [] { return ::syscall(SYS_keyctl, KEYCTL_GET_KEYRING_ID, KEY_SPEC_USER_KEYRING, 0); } },
        { "shmget",
            [] {
                const int segment = ::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
                if (segment >= 0)
                    ::shmctl(segment, IPC_RMID, nullptr);
                return long(segment);
            } },
        { "unshare a user namespace", [] { return long(::unshare(CLONE_NEWUSER)); } },
        { "lower its own priority", [] { return long(::setpriority(PRIO_PROCESS, 0, 19)); } },
        { "raise its own priority", [] { return long(::setpriority(PRIO_PROCESS, 0, -1)); } },
        { "idle its own thread", [&] { return long(::sched_setscheduler(0, SCHED_IDLE, &none)); } },
        { "abort",
            [] {
                ::abort();
                return 0L;
            } },
        { "heap found corrupt",
            [] {
                // Freed twice: the C library says so and aborts.
                void* volatile block = std::malloc(32);
                std::free(block);
                std::free(block);
                return 0L;
            } },
        { "poison a page",
            [] {
                // Of an address no longer mapped: the kernel poisons nothing there.
                void* at = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                ::munmap(at, 4096);
                return long(::madvise(at, 4096, MADV_HWPOISON));
            } },
        { "writable and executable mapping", [] { return mapping(PROT_READ | PROT_WRITE | PROT_EXEC); } },
        { "executable mapping", [] { return mapping(PROT_READ | PROT_EXEC); } },
        { "mapping made executable",
            [] {
                void* at = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                return at == MAP_FAILED ? -1L : long(::mprotect(at, 4096, PROT_READ | PROT_EXEC));
            } },
    };
    for (const Try& t : tries) {
        if (wanted != t.name)
            continue;
        errno = 0;
        if (t.run() >= 0)
            std::printf("%s done\n", t.name);
        else
            std::printf("%s refused %s\n", t.name, ::strerrorname_np(errno));
        return 0;
    }
    std::fprintf(stderr, "no try named %s\n", wanted.constData());
    return 2;
}
