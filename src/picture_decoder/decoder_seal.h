#pragma once

#include <QByteArray>
#include <QVector>

#include <sys/types.h>

// Shuts the calling process off, for good and in all its threads, from
// everything but working on what it holds: once sealed it makes only the
// system calls a decode makes (reading its body, writing its answer and
// messages, memory that is never executable, the waits of the threads it
// has, lowering its own threads' priority, its own end). So it can open no
// file (nor create, truncate, rename or remove one), make no socket, start
// no thread, process or program, signal no process but itself, trace, rein in or
// reprioritise no other process, and get no key, shared memory or namespace.
// The seal holds for every thread the process has when it seals itself, and
// needs no privilege: the process first gives up gaining any (no_new_privs).
// What it has open (its standard descriptors) it keeps using. The picture
// decoder seals itself once its reader is loaded; a reader that misbehaves
// on a hostile picture then reaches nothing outside the process.
namespace DecoderSeal {

// False with the reason when the kernel refused the filter. ownThreads are
// the threads, by id, whose priority the process may still lower (a thread
// may always lower its own).
bool seal(const QVector<pid_t>& ownThreads, QByteArray& error);

} // namespace DecoderSeal
