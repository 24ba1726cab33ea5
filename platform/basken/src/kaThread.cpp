/*
 * Gives each calling thread one kaThread object, made on its first call.
 */
#include <basken/kaThread.h>

#include <windows.h>

namespace Vesk {

kaThread* kaThread::getCallingThread()
{
    static thread_local kaThread thread(GetCurrentThreadId());
    return &thread;
}

} // namespace Vesk
