// Reading what verify checks: the recording, as packed bgr24 rows of some
// stride, and capture's list of timestamps, turned into the tick counts
// each frame may have been painted at.
#ifndef TCAP_HOST_VERIFY_RECORDING_H
#define TCAP_HOST_VERIFY_RECORDING_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace tcap_host {

// Reads the recording in pieces of any size, and takes bytes back when a
// frame turns out to be shorter than was read. Keeps the recording's first
// bytes (up to nHeadBytes), for a second look at another frame size.
class Reader {
public:
    explicit Reader(FILE* pFile, size_t nHeadBytes = 0) : pFile_(pFile), nHeadBytes_(nHeadBytes) {}

    // Appends up to n bytes to *pOut; fewer only at the end of the input or
    // on a read error.
    size_t Read(size_t n, std::vector<uint8_t>* pOut) { return ReadAt(pOut->size(), n, pOut); }

    // As Read, into *pOut from byte `at` on, *pOut ending after them: the
    // bytes it already held are overwritten, not cleared first.
    size_t ReadAt(size_t at, size_t n, std::vector<uint8_t>* pOut);

    // Puts the last n bytes of *pData back in front of the input.
    void Unread(std::vector<uint8_t>* pData, size_t n);

    bool Failed() const { return ferror(pFile_) != 0; }
    // The reason the read failed, kept when it failed (errno changes on).
    int ErrorNumber() const { return nErrno_; }

    // The recording's first bytes, and how many it has given so far.
    const std::vector<uint8_t>& Head() const { return head_; }
    uint64_t BytesRead() const { return nRead_; }

private:
    FILE* pFile_;
    int nErrno_ = 0;
    std::vector<uint8_t> back_;
    size_t nHeadBytes_;
    std::vector<uint8_t> head_;
    uint64_t nRead_ = 0;
};

// The frame in the painter's layout from rows of rowBytes bytes (longer
// rows lose their padding, shorter ones leave zeros where bytes are missing):
// data's own bytes when they are laid out so already, else built in *pWork.
// Valid while data and *pWork are unchanged.
const uint8_t* Unstride(const std::vector<uint8_t>& data, size_t rowBytes, int32_t nWidth, int32_t nHeight,
                        std::vector<uint8_t>* pWork);

// tcap-host's list of a capture's timestamps ("index timestamp_ms bytes
// md5" lines). The capture loads the plug-in afresh, so the frame of index
// k carries counter k + 1.
struct TimestampList {
    int64_t firstIndex = 0;       // the index of the list's first line
    std::vector<int64_t> stamps;  // ms, from that index on

    // The entry of the frame that carries counter d, or -1.
    int64_t EntryOf(int64_t d) const {
        const int64_t entry = d - 1 - firstIndex;
        return entry >= 0 && entry < static_cast<int64_t>(stamps.size()) ? entry : -1;
    }
};
bool ReadTimestamps(const std::string& path, size_t nFrameBytes, TimestampList* pList, std::string* pError);

// The tick counts T1 that the frame of entry nEntry may have been painted
// at, from its timestamp: [tLo, tHi], and t2Lo, the lowest clock reading
// after painting. False when the list cannot say (no offset given, and the
// list lacks the capture's first frame).
struct StampWindow {
    int64_t tLo = 0, tHi = 0, t2Lo = 0;
};
bool TicksFromStamp(const TimestampList& list, size_t nEntry, bool bTimeOffset, int32_t nTimeOffset, StampWindow* pWindow);

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_RECORDING_H
