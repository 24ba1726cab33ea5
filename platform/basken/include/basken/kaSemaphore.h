#ifndef BASKEN_KASEMAPHORE_H
#define BASKEN_KASEMAPHORE_H

// kaSemaphore: a lock that any thread may take and give back (a binary semaphore;
// it is not re-entrant: a thread that holds it and takes it again waits for ever).
//
//   create()        makes the operating-system object (a new kaSemaphore has none);
//   take(true)      waits until the semaphore is free and takes it; take(false) takes
//                   it only when it is free at once; both answer whether it was taken;
//   give()          gives it back;
//   isTaken()       whether some thread holds it;
//   destroy()       drops the operating-system object (the release does it too).
// take, give and isTaken on a semaphore that was not created report an error and answer false.

#include <basken/kaObject.h>

#include <atomic>

namespace Vesk {

class BASKEN_API kaSemaphore : public kaObject {
    KA_DECLARE_CLASS(kaSemaphore, kaObject)

public:
    kaSemaphore();

    bool create();
    void destroy();
    bool isCreated() const { return _handle != nullptr; }

    bool take(bool wait = true);
    void give();
    bool isTaken() const;

    void userRelease() override;

private:
    void* _handle;
    std::atomic<int> _taken;
};

} // namespace Vesk

#endif
