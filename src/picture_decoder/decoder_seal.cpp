#include "decoder_seal.h"

#include <seccomp.h>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <unistd.h>

namespace DecoderSeal {

namespace {

// Refused with EPERM: what opens, makes or changes a file, a socket or a
// process. Everything else the toolkit may need (memory, its pipes, its
// threads' futexes, the clock) stays allowed.
const int kRefused[] = {
    SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(openat2), SCMP_SYS(creat), SCMP_SYS(open_by_handle_at),
    SCMP_SYS(truncate), SCMP_SYS(ftruncate), SCMP_SYS(unlink), SCMP_SYS(unlinkat), SCMP_SYS(rename),
    SCMP_SYS(renameat), SCMP_SYS(renameat2), SCMP_SYS(link), SCMP_SYS(linkat), SCMP_SYS(symlink),
    SCMP_SYS(symlinkat), SCMP_SYS(mkdir), SCMP_SYS(mkdirat), SCMP_SYS(rmdir), SCMP_SYS(mknod), SCMP_SYS(mknodat),
    SCMP_SYS(chmod), SCMP_SYS(fchmod), SCMP_SYS(fchmodat), SCMP_SYS(chown), SCMP_SYS(fchown), SCMP_SYS(lchown),
    SCMP_SYS(fchownat), SCMP_SYS(utime), SCMP_SYS(utimes), SCMP_SYS(utimensat), SCMP_SYS(futimesat),
    SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind), SCMP_SYS(listen),
    SCMP_SYS(accept), SCMP_SYS(accept4), SCMP_SYS(fork), SCMP_SYS(vfork), SCMP_SYS(execve), SCMP_SYS(execveat),
    SCMP_SYS(ptrace), SCMP_SYS(process_vm_writev), SCMP_SYS(process_vm_readv), SCMP_SYS(pidfd_open),
    SCMP_SYS(pidfd_send_signal), SCMP_SYS(pidfd_getfd), SCMP_SYS(tkill), SCMP_SYS(io_uring_setup),
    SCMP_SYS(memfd_create), SCMP_SYS(mount), SCMP_SYS(umount2), SCMP_SYS(chroot), SCMP_SYS(setsid),
    SCMP_SYS(setpgid), SCMP_SYS(inotify_init), SCMP_SYS(inotify_init1), SCMP_SYS(fanotify_init),
};

class Filter
{
public:
    Filter()
        : context(seccomp_init(SCMP_ACT_ALLOW))
    {
    }
    ~Filter() { seccomp_release(context); }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    scmp_filter_ctx context;
};

} // namespace

bool seal(QByteArray& error)
{
    Filter filter;
    if (!filter.context) {
        error = "seccomp not available";
        return false;
    }
    const auto refuse = SCMP_ACT_ERRNO(EPERM);
    int status = 0;
    for (const int call : kRefused)
        if (status == 0)
            status = seccomp_rule_add(filter.context, refuse, call, 0);
    // clone starts threads too; only one that shares the process's memory
    // (a thread) passes. clone3 passes its flags in memory no filter reads:
    // refused as unknown, glibc falls back to clone.
    if (status == 0)
        status = seccomp_rule_add(
            filter.context, refuse, SCMP_SYS(clone), 1, SCMP_A0_64(SCMP_CMP_MASKED_EQ, CLONE_VM, 0));
    if (status == 0)
        status = seccomp_rule_add(filter.context, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    // Signals to itself only (abort() raises SIGABRT through tgkill).
    const auto self = scmp_datum_t(::getpid());
    if (status == 0)
        status = seccomp_rule_add(filter.context, refuse, SCMP_SYS(kill), 1, SCMP_A0_32(SCMP_CMP_NE, self));
    if (status == 0)
        status = seccomp_rule_add(filter.context, refuse, SCMP_SYS(tgkill), 1, SCMP_A0_32(SCMP_CMP_NE, self));
    if (status == 0)
        status = seccomp_rule_add(
            filter.context, refuse, SCMP_SYS(rt_tgsigqueueinfo), 1, SCMP_A0_32(SCMP_CMP_NE, self));
    if (status == 0)
        status = seccomp_rule_add(filter.context, refuse, SCMP_SYS(rt_sigqueueinfo), 1, SCMP_A0_32(SCMP_CMP_NE, self));
    // Loading the filter needs no privilege once the process can gain none.
    if (status == 0)
        status = seccomp_attr_set(filter.context, SCMP_FLTATR_CTL_NNP, 1);
    if (status == 0)
        status = seccomp_attr_set(filter.context, SCMP_FLTATR_CTL_TSYNC, 1);
    if (status == 0)
        status = seccomp_load(filter.context);
    if (status != 0) {
        error = "seccomp filter not loaded: " + QByteArray(std::strerror(-status));
        return false;
    }
    return true;
}

} // namespace DecoderSeal
