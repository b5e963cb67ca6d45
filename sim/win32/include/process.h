// Thread and process creation of the Windows C library, for Linux.
#pragma once

#include <windows.h>

#define _P_WAIT 0

// Returns a waitable thread handle, or 0. The stack size is a commit size on Windows: every thread gets a full stack.
WINBASEAPI uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned(__stdcall* start)(void*),
                                    void* argument, unsigned flags, unsigned* threadId);

// Runs the program with the argument vector, without a shell, and waits for it. Returns its exit code (128 plus the
// signal's number when it was killed), or -1 when it could not be started.
WINBASEAPI intptr_t _spawnv(int mode, const char* path, const char* const* arguments);
