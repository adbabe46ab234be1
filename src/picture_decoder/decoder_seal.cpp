#include "decoder_seal.h"

#include <seccomp.h>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace DecoderSeal {

namespace {

// All of them hold.
using Conditions = std::vector<scmp_arg_cmp>;

// A call let through in any of its forms (none: in every form).
struct Allowed
{
    int call;
    std::vector<Conditions> forms;
};

scmp_arg_cmp argumentIs(unsigned argument, scmp_datum_t value)
{
    return { argument, SCMP_CMP_EQ, value, 0 };
}

scmp_arg_cmp bitsAre(unsigned argument, scmp_datum_t mask, scmp_datum_t value)
{
    return { argument, SCMP_CMP_MASKED_EQ, mask, value };
}

// Advice from MADV_HWPOISON on acts on the page itself, which other
// processes may share (a library's code).
constexpr scmp_datum_t kFirstPageAdvice = 100;

// What a decode calls once its reader is loaded (traced over every format,
// depth and size it takes, and its failures), with what abort() calls, in
// the order of a decode's life. Everything else fails with
// EPERM: a library that looks for something it may lack (the toolkit looks
// for its logging rules on a reader's first warning) goes on without it, and
// the picture still shows.
std::vector<Allowed> allowList(pid_t self, const QVector<pid_t>& ownThreads)
{
    const Conditions notExecutable { bitsAre(2, PROT_EXEC, 0) };
    std::vector<Conditions> lowered;
    std::vector<Conditions> idle;
    for (const pid_t thread : QVector<pid_t> { 0 } + ownThreads) {
        lowered.push_back({ argumentIs(0, PRIO_PROCESS), argumentIs(1, scmp_datum_t(thread)), argumentIs(2, 19) });
        idle.push_back({ argumentIs(0, scmp_datum_t(thread)), argumentIs(1, SCHED_IDLE) });
    }
    return {
        // Its answer and messages out; the body was mapped before the seal.
        { SCMP_SYS(write), {} },
        // Memory of any size, never executable: nothing is loaded once sealed.
        { SCMP_SYS(mmap), { notExecutable } },
        { SCMP_SYS(mprotect), { notExecutable } },
        { SCMP_SYS(mremap), {} },
        { SCMP_SYS(munmap), {} },
        { SCMP_SYS(madvise), { { { 2, SCMP_CMP_LT, kFirstPageAdvice, 0 } } } },
        { SCMP_SYS(brk), {} },
        // Its threads, all started before the seal (the toolkit scales on
        // one of its pool): they wait on each other and end. None starts:
        // clone is refused below, so that a reader taken over cannot take
        // the machine's processes a thread at a time.
        { SCMP_SYS(futex), {} },
        { SCMP_SYS(rt_sigprocmask), {} },
        { SCMP_SYS(exit), {} },
        // Past half its CPU the signal's handler lowers its threads, and
        // what the signal interrupted goes on.
        { SCMP_SYS(setpriority), lowered },
        { SCMP_SYS(sched_setscheduler), idle },
        { SCMP_SYS(rt_sigreturn), {} },
        { SCMP_SYS(restart_syscall), {} },
        // Its end, abort() included: signals to itself.
        { SCMP_SYS(getpid), {} },
        { SCMP_SYS(gettid), {} },
        { SCMP_SYS(kill), { { argumentIs(0, scmp_datum_t(self)) } } },
        { SCMP_SYS(tgkill), { { argumentIs(0, scmp_datum_t(self)) } } },
        { SCMP_SYS(exit_group), {} },
    };
}

#ifdef VTL_SEAL_LEAVE_OUT_HOOK
// A build for tests only: VTL_SEAL_LEAVE_OUT=first|last leaves that entry of
// the list out, to show that a decode needs it.
void leaveOut(std::vector<Allowed>& list)
{
    const QByteArray which = qgetenv("VTL_SEAL_LEAVE_OUT");
    if (which == "first")
        list.erase(list.begin());
    else if (which == "last")
        list.pop_back();
}
#endif

class Filter
{
public:
    Filter()
        : context(seccomp_init(SCMP_ACT_ERRNO(EPERM)))
    {
    }
    ~Filter() { seccomp_release(context); }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    int add(uint32_t action, int call, const Conditions& conditions = {})
    {
        return seccomp_rule_add_array(context, action, call, unsigned(conditions.size()), conditions.data());
    }

    scmp_filter_ctx context;
};

} // namespace

bool seal(const QVector<pid_t>& ownThreads, QByteArray& error)
{
    Filter filter;
    if (!filter.context) {
        error = "seccomp not available";
        return false;
    }
    const pid_t self = ::getpid();
    std::vector<Allowed> allowed = allowList(self, ownThreads);
#ifdef VTL_SEAL_LEAVE_OUT_HOOK
    leaveOut(allowed);
#endif
    int status = 0;
    for (const Allowed& entry : allowed) {
        if (entry.forms.empty() && status == 0)
            status = filter.add(SCMP_ACT_ALLOW, entry.call);
        for (const Conditions& form : entry.forms)
            if (status == 0)
                status = filter.add(SCMP_ACT_ALLOW, entry.call, form);
    }
    // A decode never starts a process nor signals another; a reader that
    // tries has been taken over, and ends at once, before its next try (the
    // client logs SIGSYS). A new thread fails (EPERM) as a thread the system
    // cannot start does.
    const auto end = SCMP_ACT_KILL_PROCESS;
    if (status == 0)
        status = filter.add(end, SCMP_SYS(clone), { bitsAre(0, CLONE_THREAD, 0) });
    for (const int call : { SCMP_SYS(kill), SCMP_SYS(tgkill) })
        if (status == 0)
            status = filter.add(end, call, { { 0, SCMP_CMP_NE, scmp_datum_t(self), 0 } });
    // clone3 passes its flags in memory no filter reads: refused as unknown,
    // glibc falls back to clone, and is refused there.
    if (status == 0)
        status = filter.add(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3));
    // A call of another architecture (int 0x80) is no call of a decode.
    if (status == 0)
        status = seccomp_attr_set(filter.context, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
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
