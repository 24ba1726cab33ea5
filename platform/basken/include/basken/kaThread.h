#ifndef BASKEN_KATHREAD_H
#define BASKEN_KATHREAD_H

// kaThread: the engine's handle of a thread. getCallingThread() gives, on every call from
// one thread, the same object; different threads get different objects. The object lives
// as long as its thread.

#include <basken/BaskenApi.h>

namespace Vesk {

class BASKEN_API kaThread {
public:
    static kaThread* getCallingThread();
    // The operating system's id of the thread.
    unsigned long getThreadId() const { return _threadId; }

    kaThread(const kaThread&) = delete;
    kaThread& operator=(const kaThread&) = delete;

private:
    explicit kaThread(unsigned long threadId) : _threadId(threadId) {}
    unsigned long _threadId;
};

} // namespace Vesk

#endif
