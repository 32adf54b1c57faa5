#pragma once

// A test's way to run out of memory on purpose: the global operator new of the test program
// counts the allocations made on the thread that asks, and fails the one asked for with
// std::bad_alloc. Other threads allocate as usual.

// Fails the Count-th allocation of this thread from now (0: the next one), once.
void FailAllocation(long Count);
// Fails none any more; returns whether the one asked for failed.
bool StopFailingAllocations();
