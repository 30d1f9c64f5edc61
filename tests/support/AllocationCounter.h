// Counts heap allocations made by the current thread while an AllocationCounter is alive.
#pragma once

namespace flis_test
{

class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();
    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    long count() const noexcept;

private:
    long start;
};

// False where a sanitizer owns malloc: then only operator new is counted.
bool countsMalloc() noexcept;

} // namespace flis_test
