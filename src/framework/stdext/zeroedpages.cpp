#include "framework/stdext/zeroedpages.h"

#include <cerrno>
#include <cstring>

#include <sys/mman.h>

#include "framework/stdext/exception.h"

namespace stdext {

void* mapZeroedPages(std::size_t bytes)
{
    // No swap is reserved: the table is sparse by design, and a page the system cannot back
    // when it is first written is as fatal as any other allocation failing.
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pages == MAP_FAILED) throw exception("cannot map {} bytes of zero pages: {}", bytes, std::strerror(errno));
    return pages;
}

void unmapZeroedPages(void* pages, std::size_t bytes)
{
    munmap(pages, bytes);
}

} // namespace stdext
