// Replaces the global allocation functions with counting ones. Linked only into test binaries.
#include "support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // With either sanitizer macro defined, the malloc, calloc and realloc wrappers below are
    // compiled out, so only operator new and its aligned forms are counted, and countsMalloc
    // reports false.
    #define FLIS_COUNT_MALLOC 0
#else
    #define FLIS_COUNT_MALLOC 1
#endif

namespace
{
// The arm count is per thread, so only allocations on a thread that holds a live AllocationCounter
// are noted. Being a count rather than a flag lets counters nest. The total is shared by all
// threads, and relaxed increments are enough because it is only ever read as a sum.
thread_local int armed = 0;
std::atomic<long> allocations { 0 };

void note() noexcept
{
    if (armed > 0)
        allocations.fetch_add (1, std::memory_order_relaxed);
}

void* allocate (std::size_t size)
{
    if (! FLIS_COUNT_MALLOC) // otherwise malloc counts it
        note();
    // A request for 0 bytes is raised to 1 so that new still returns a distinct, non-null pointer.
    // If malloc(0) returned null here, it would be taken as failure and throw.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    // Aligned requests go through posix_memalign, which the wrappers do not cover, so they are
    // noted here in both builds.
    note();
    const auto a = static_cast<std::size_t> (alignment);
    void* p = nullptr;
    // posix_memalign needs an alignment of at least sizeof(void*). A request for 4 on a 64-bit
    // build is therefore raised to 8.
    if (posix_memalign (&p, a < sizeof (void*) ? sizeof (void*) : a, size == 0 ? 1 : size) == 0)
        return p;
    throw std::bad_alloc();
}
} // namespace

#if FLIS_COUNT_MALLOC
extern "C" {
// These are the glibc entry points the wrappers forward to. Calling malloc from inside the malloc
// wrapper would recurse forever.
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);

void* malloc (std::size_t size)
{
    note();
    return __libc_malloc (size);
}

void* calloc (std::size_t n, std::size_t size)
{
    note();
    return __libc_calloc (n, size);
}

void* realloc (void* p, std::size_t size)
{
    note();
    return __libc_realloc (p, size);
}
}
#endif

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size) { return allocate (size); }
// The nothrow forms share allocate and turn its bad_alloc into nullptr.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }

// Every delete form uses std::free, which releases both malloc and posix_memalign blocks. Frees
// are never counted.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace flis_test
{

// The start is taken from the shared total. Allocations by any other armed thread during this
// counter's life are therefore included in count.
AllocationCounter::AllocationCounter() noexcept : start (allocations.load())
{
    ++armed;
}

AllocationCounter::~AllocationCounter() { --armed; }

long AllocationCounter::count() const noexcept { return allocations.load() - start; }

bool countsMalloc() noexcept { return FLIS_COUNT_MALLOC != 0; }

} // namespace flis_test
