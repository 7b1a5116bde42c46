#include "check/guarded_memory.h"

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tcap_host {

namespace {

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

GuardedMemory::GuardedMemory(size_t nBytes) : nBytes_(nBytes) {
    const size_t nPage = PageSize();
    const size_t nWritable = (kGuardBytes + nBytes + nPage - 1) / nPage * nPage;
    if (nBytes > SIZE_MAX / 2) return;
    void* pBase = mmap(nullptr, nWritable + nPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pBase == MAP_FAILED) return;
    pBase_ = static_cast<uint8_t*>(pBase);
    nMapped_ = nWritable + nPage;
    if (mprotect(pBase_ + nWritable, nPage, PROT_NONE) != 0) {
        munmap(pBase_, nMapped_);
        pBase_ = nullptr;
        return;
    }
    pData_ = pBase_ + nWritable - nBytes;
    memset(pData_ - kGuardBytes, kGuardPattern, kGuardBytes);
}

GuardedMemory::~GuardedMemory() {
    if (pBase_) munmap(pBase_, nMapped_);
}

uintptr_t GuardedMemory::FenceEnd() const { return FenceStart() + PageSize(); }

size_t GuardedMemory::GuardChanged(size_t* pNearest) const {
    size_t nChanged = 0;
    *pNearest = 0;
    for (size_t i = 1; i <= kGuardBytes; ++i) {
        if (pData_[-static_cast<ptrdiff_t>(i)] != kGuardPattern) {
            if (nChanged++ == 0) *pNearest = i;
        }
    }
    return nChanged;
}

bool SafeReadString(const char* psz, size_t nMax, std::string* pText) {
    pText->clear();
    if (!psz) return false;
    // The kernel reads the byte for a write into a pipe and answers EFAULT
    // for memory the process cannot read, where a plain read would fault.
    // One byte of each page is tried that way, then the page is read up to
    // the NUL and no further.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    bool bTerminated = false;
    const uintptr_t nPage = PageSize();
    const char* p = psz;
    while (!bTerminated && pText->size() < nMax) {
        char c = 0;
        if (write(fds[1], p, 1) != 1 || read(fds[0], &c, 1) != 1) break;
        const uintptr_t pageEnd = (reinterpret_cast<uintptr_t>(p) / nPage + 1) * nPage;
        for (; reinterpret_cast<uintptr_t>(p) < pageEnd && pText->size() < nMax; ++p) {
            if (*p == '\0') {
                bTerminated = true;
                break;
            }
            pText->push_back(*p);
        }
    }
    close(fds[0]);
    close(fds[1]);
    return bTerminated;
}

}  // namespace tcap_host
