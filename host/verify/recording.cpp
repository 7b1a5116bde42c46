#include "verify/recording.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "common/plugin_contract.h"

namespace tcap_host {

namespace {

// How far a frame's tick count may lie below its stamp's: the painting
// between the two readings of the clock.
constexpr int64_t kPaintMs = 250;
// How long after Start_Source the first frame may be stamped, when the
// time offset is taken to be the tick count at Start_Source.
constexpr int64_t kStartMs = 250;

}  // namespace

size_t Reader::ReadAt(size_t at, size_t n, std::vector<uint8_t>* pOut) {
    pOut->resize(at + n);  // filled only where it grows
    uint8_t* p = pOut->data() + at;
    const size_t fromBack = std::min(n, back_.size());
    std::copy(back_.begin(), back_.begin() + static_cast<std::ptrdiff_t>(fromBack), p);
    back_.erase(back_.begin(), back_.begin() + static_cast<std::ptrdiff_t>(fromBack));
    size_t got = fromBack;
    while (got < n) {
        errno = 0;
        const size_t r = fread(p + got, 1, n - got, pFile_);
        if (r == 0) {
            if (ferror(pFile_) && nErrno_ == 0) nErrno_ = errno;
            break;
        }
        if (head_.size() < nHeadBytes_) head_.insert(head_.end(), p + got, p + got + std::min(r, nHeadBytes_ - head_.size()));
        nRead_ += r;
        got += r;
    }
    pOut->resize(at + got);
    return got;
}

void Reader::Unread(std::vector<uint8_t>* pData, size_t n) {
    back_.insert(back_.begin(), pData->end() - static_cast<std::ptrdiff_t>(n), pData->end());
    pData->resize(pData->size() - n);
}

const uint8_t* Unstride(const std::vector<uint8_t>& data, size_t rowBytes, int32_t nWidth, int32_t nHeight,
                        std::vector<uint8_t>* pWork) {
    const size_t want = static_cast<size_t>(nWidth) * 3, frameBytes = want * static_cast<size_t>(nHeight);
    if (rowBytes == want && data.size() >= frameBytes) return data.data();  // the usual case: the frame as read
    pWork->assign(frameBytes, 0);
    const size_t n = std::min(rowBytes, want);
    for (int32_t y = 0; y < nHeight; ++y) {
        const size_t at = static_cast<size_t>(y) * rowBytes;
        if (at >= data.size()) break;
        memcpy(pWork->data() + static_cast<size_t>(y) * want, data.data() + at, std::min(n, data.size() - at));
    }
    return pWork->data();
}

namespace {

// Whether nothing but blanks is left of a line: the bytes and md5 columns
// are optional (other tools' lists give the index and timestamp alone).
bool Blank(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    return *p == '\0';
}

// The whole number at *pp, after blanks; *pp moves past it.
bool NextNumber(const char** pp, unsigned long long* pValue) {
    while (**pp == ' ' || **pp == '\t') ++*pp;
    if (!isdigit(static_cast<unsigned char>(**pp))) return false;
    char* pEnd = nullptr;
    errno = 0;
    *pValue = strtoull(*pp, &pEnd, 10);
    *pp = pEnd;
    return errno == 0;
}

}  // namespace

// Lines "index timestamp_ms bytes md5", the indexes one after another from
// any first one (a list trimmed to part of a capture), the bytes, when
// given, those of this frame size.
bool ReadTimestamps(const std::string& path, size_t nFrameBytes, TimestampList* pList, std::string* pError) {
    FILE* pFile = fopen(path.c_str(), "r");
    if (!pFile) {
        *pError = "cannot read " + path + ": " + strerror(errno);
        return false;
    }
    char line[512];
    unsigned nLine = 0;
    bool bOk = true;
    std::vector<int64_t>& stamps = pList->stamps;
    while (fgets(line, sizeof line, pFile) && bOk) {
        ++nLine;
        if (line[0] == '#' || line[0] == '\n') continue;
        const char* p = line;
        unsigned long long index = 0, stamp = 0, bytes = nFrameBytes;
        const bool bParsed = NextNumber(&p, &index) && NextNumber(&p, &stamp) && stamp <= UINT32_MAX &&
                             (Blank(p) || NextNumber(&p, &bytes));
        if (stamps.empty() && bParsed) pList->firstIndex = static_cast<int64_t>(index);
        const uint64_t expected = static_cast<uint64_t>(pList->firstIndex) + stamps.size();
        if (!bParsed || index != expected) {
            *pError = path + " line " + std::to_string(nLine) + ": not \"index timestamp_ms bytes md5\" for frame " + std::to_string(expected);
            bOk = false;
        } else if (bytes != nFrameBytes) {
            *pError = path + " line " + std::to_string(nLine) + ": frames of " + std::to_string(bytes) + " bytes, not " +
                      std::to_string(nFrameBytes) + ": the list of a capture at another size";
            bOk = false;
        } else {
            stamps.push_back(static_cast<int64_t>(stamp));
        }
    }
    fclose(pFile);
    return bOk;
}

// stamp = T2 + offset + 15, T2 the clock read after painting. Without an
// offset given, it is the tick count at Start_Source, a little below the
// first frame's T2: stamp0 - 15 = T2(0) + S; a list without the capture's
// first frame says nothing of it.
bool TicksFromStamp(const TimestampList& list, size_t nEntry, bool bTimeOffset, int32_t nTimeOffset, StampWindow* pWindow) {
    if (nEntry >= list.stamps.size() || (!bTimeOffset && list.firstIndex != 0)) return false;
    const int64_t base = list.stamps[nEntry] - static_cast<int64_t>(kTimestampLeadMs);
    int64_t t2Lo = 0, t2Hi = 0;
    if (bTimeOffset) {
        t2Lo = t2Hi = static_cast<int32_t>(static_cast<uint32_t>(base - nTimeOffset));
    } else {
        const int64_t first = list.stamps[0] - static_cast<int64_t>(kTimestampLeadMs);
        const int64_t sHi = first / 2, sLo = (first - kStartMs) / 2;
        t2Lo = base - sHi;
        t2Hi = base - sLo;
    }
    pWindow->t2Lo = t2Lo;
    pWindow->tLo = std::max<int64_t>(0, t2Lo - kPaintMs);
    pWindow->tHi = std::max<int64_t>(pWindow->tLo, t2Hi);
    return true;
}

}  // namespace tcap_host
