// Memory a misbehaving plug-in cannot quietly damage: buffers whose end
// touches an inaccessible page, and reading text that may not be readable.
#ifndef TCAP_HOST_CHECK_GUARDED_MEMORY_H
#define TCAP_HOST_CHECK_GUARDED_MEMORY_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace tcap_host {

// nBytes of writable memory whose last byte is followed by an inaccessible
// page, and preceded by kGuardBytes of a known pattern. Writing past the end
// faults at once; writing before the start shows in GuardChanged().
class GuardedMemory {
public:
    static constexpr size_t kGuardBytes = 4096;
    static constexpr uint8_t kGuardPattern = 0xA5;

    explicit GuardedMemory(size_t nBytes);
    ~GuardedMemory();
    GuardedMemory(const GuardedMemory&) = delete;
    GuardedMemory& operator=(const GuardedMemory&) = delete;

    bool Ok() const { return pBase_ != nullptr; }
    uint8_t* Data() const { return pData_; }
    size_t Size() const { return nBytes_; }
    // The inaccessible page right after the data.
    uintptr_t FenceStart() const { return reinterpret_cast<uintptr_t>(pData_) + nBytes_; }
    uintptr_t FenceEnd() const;

    // How many guard bytes no longer hold the pattern; *pNearest is how far
    // before the data the nearest of them lies (1 = the byte just before).
    size_t GuardChanged(size_t* pNearest) const;

private:
    uint8_t* pBase_ = nullptr;
    size_t nMapped_ = 0;
    uint8_t* pData_ = nullptr;
    size_t nBytes_ = 0;
};

// Copies the NUL-terminated text at psz, up to nMax bytes, without touching
// memory the process cannot read. False when psz is unreadable or has no NUL
// within nMax bytes; *pText then holds what could be read.
bool SafeReadString(const char* psz, size_t nMax, std::string* pText);

}  // namespace tcap_host

#endif  // TCAP_HOST_CHECK_GUARDED_MEMORY_H
