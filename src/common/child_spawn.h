#pragma once

#include <sys/types.h>

// Starts a program the way posix_spawn does: the child shares the caller's
// memory until its exec (clone with CLONE_VM | CLONE_VFORK), and the calling
// thread, not the child, is the one that waits. No copy of the caller ever
// waits for the caller, so a caller killed at any moment leaves at most a
// child that goes on to its exec or ends by itself, never a copy of the
// caller holding its descriptors.
//
// Unlike posix_spawn it runs a setup of the caller's in the child before the
// exec (limits, file mask, parent-death signal). The child then holds only
// its three standard descriptors.
class ChildSpawn
{
public:
    ChildSpawn() = delete;

    // Runs in the child, on a small stack of its own, in the caller's memory:
    // system calls only, no allocation, no lock, nothing written that the
    // caller reads.
    using Setup = void (*)(const void* context);

    struct Streams
    {
        int in;
        int out;
        int err;
    };

    // The child's process id, or -1 with errno set: the program could not be
    // executed (its exec's own error) or no child could be made. envp: the
    // child's environment; null: the caller's.
    static pid_t start(const char* path, char* const argv[], const Streams& streams, Setup setup, const void* context,
        char* const envp[] = nullptr);
};
