// A full disk, as far as this process can tell: writes past a size fail, for as long as the object lives.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace flis_test
{

struct FileSizeLimit
{
    rlimit before {};
    void (*handler) (int);

    explicit FileSizeLimit (rlim_t bytes)
    {
        handler = std::signal (SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of ending the process
        ::getrlimit (RLIMIT_FSIZE, &before);
        rlimit limit { bytes, before.rlim_max };
        ::setrlimit (RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &before);
        std::signal (SIGXFSZ, handler);
    }
    FileSizeLimit (const FileSizeLimit&) = delete;
    FileSizeLimit& operator= (const FileSizeLimit&) = delete;
};

} // namespace flis_test
