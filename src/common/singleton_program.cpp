/*
 * Answers by trying to take the key's lock, so asking about a free key takes it.
 */
#include "singleton_program.h"

#include "platform/instance_lock.h"

SingletonProgram::SingletonProgram(QString key) : key(std::move(key)) {}

bool SingletonProgram::isRunning()
{
    return !InstanceLock::tryAcquire(key);
}
