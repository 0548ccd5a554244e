#pragma once
// The allocation functions of the test binary that links failingheap.cpp:
// counted, with one chosen allocation made to fail.
namespace failingheap {

// The `n`-th operator new call from now fails (1: the next one): the
// throwing forms raise std::bad_alloc, the nothrow forms give null. 0 turns
// it off. Returns whether the failure set before this call happened.
bool failNth(long n);

// Blocks from operator new not yet given back.
long liveBlocks();

}  // namespace failingheap
