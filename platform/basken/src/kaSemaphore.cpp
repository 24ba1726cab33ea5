/*
 * Wraps a Windows semaphore with a count of one as a lock with a single holder, and uses _taken to
 * report and ignore a give without a matching take. create must come before take or give, and
 * userRelease closes the handle before releasing the object.
 */
#include <basken/kaSemaphore.h>

#include <basken/kaReport.h>

#include <windows.h>

namespace Vesk {

KA_REFLECT_CLASS(kaCoreReflection, kaSemaphore, KA_CONCRETE) {}

kaSemaphore::kaSemaphore() : _handle(nullptr), _taken(0) {}

bool kaSemaphore::create()
{
    if (_handle) return true;
    // The initial and maximum counts of one make it start free and allow at most one holder.
    _handle = CreateSemaphoreA(nullptr, 1, 1, nullptr);
    if (!_handle) {
        kaReportError("kaSemaphore: the semaphore could not be created.");
        return false;
    }
    _taken = 0;
    return true;
}

void kaSemaphore::destroy()
{
    if (_handle) {
        CloseHandle(static_cast<HANDLE>(_handle));
        _handle = nullptr;
    }
    _taken = 0;
}

bool kaSemaphore::take(bool wait)
{
    if (!_handle) {
        kaReportError("kaSemaphore: take() on a semaphore that was not created.");
        return false;
    }
    // With wait false the wait times out at once; a timeout or an error returns false.
    if (WaitForSingleObject(static_cast<HANDLE>(_handle), wait ? INFINITE : 0) != WAIT_OBJECT_0) return false;
    _taken = 1;
    return true;
}

void kaSemaphore::give()
{
    if (!_handle) {
        kaReportError("kaSemaphore: give() on a semaphore that was not created.");
        return;
    }
    // exchange clears the flag and tests it in one step, so two gives release the semaphore only
    // once.
    if (!_taken.exchange(0)) {
        kaReportError("kaSemaphore: give() on a semaphore that is not taken.");
        return;
    }
    ReleaseSemaphore(static_cast<HANDLE>(_handle), 1, nullptr);
}

bool kaSemaphore::isTaken() const
{
    return _handle && _taken.load() != 0;
}

void kaSemaphore::userRelease()
{
    destroy();
    kaObject::userRelease();
}

} // namespace Vesk
