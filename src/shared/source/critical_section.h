#pragma once

#include <windows.h>

#include "shared/source/application_calls.h"

namespace QUARN {

// The runtime's one kind of lock. It is recursive: the thread that holds it may enter it again. Each thread counts the
// locks that it holds, so that the application's code that comes due under them runs once it has let go of them all.
class CCriticalSection {
public:
    CCriticalSection() { InitializeCriticalSectionAndSpinCount(&m_section, kSpinCount); }
    ~CCriticalSection() { DeleteCriticalSection(&m_section); }
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void Enter() {
        EnterCriticalSection(&m_section);
        NoteLockTaken();
    }
    void Leave() {
        LeaveCriticalSection(&m_section);
        NoteLockReleased();
    }

private:
    // The top bit has the system make the wait event at once, so that entering cannot fail later.
    static constexpr DWORD kSpinCount = 0x80000400;

    CRITICAL_SECTION m_section;
};

// Holds a critical section until the end of the scope.
class [[nodiscard]] CScopedLock {
public:
    explicit CScopedLock(CCriticalSection& section) : m_section(section) { m_section.Enter(); }
    ~CScopedLock() { m_section.Leave(); }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

private:
    CCriticalSection& m_section;
};

}  // namespace QUARN
