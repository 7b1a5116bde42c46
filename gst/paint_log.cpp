/*
 * Links a source's paint times to a verifier's arrival times through a text file of lines holding
 * a counter and microseconds. The writer flushes every line, and the reader tails the file from
 * the offset after its last whole line, filling a map from counter to paint time. The reader reads
 * further only when a counter is missing from the map. Both sides stamp times with
 * WallClockMicroseconds on the realtime clock, so times from separate processes can be compared.
 */
#include "paint_log.h"

#include <errno.h>
#include <inttypes.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <system_error>

namespace tcap_gst {

namespace {

// Counters kept, below the highest read: far more frames than any pipeline
// holds between a source and its end.
constexpr int64_t kKeptCounters = 4096;

// strerror's text, safe on the streaming thread.
std::string ErrorText(int nError) { return std::generic_category().message(nError); }

}  // namespace

int64_t WallClockMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

bool PaintLogWriter::Open(const std::string& path, std::string* pError) {
    Close();
    pFile_ = fopen(path.c_str(), "w");
    if (!pFile_) {
        *pError = "cannot write the paint log " + path + ": " + ErrorText(errno);
        return false;
    }
    path_ = path;
    return true;
}

bool PaintLogWriter::Write(int64_t counter, int64_t paintedUs, std::string* pError) {
    // Each line is flushed at once, so a reader tailing the file sees it without waiting for the
    // buffer to fill.
    if (fprintf(pFile_, "%" PRId64 " %" PRId64 "\n", counter, paintedUs) < 0 || fflush(pFile_) != 0) {
        *pError = "cannot write the paint log " + path_ + ": " + ErrorText(errno);
        return false;
    }
    return true;
}

void PaintLogWriter::Close() {
    if (pFile_) fclose(pFile_);
    pFile_ = nullptr;
}

PaintLogReader::~PaintLogReader() {
    if (pFile_) fclose(pFile_);
}

bool PaintLogReader::PaintTime(int64_t counter, int64_t* pPaintedUs) {
    auto it = painted_.find(counter);
    // A miss reads what was appended since; a counter not yet written gives false now and may be
    // found on a later call.
    if (it == painted_.end()) {
        ReadNew();
        it = painted_.find(counter);
    }
    if (it == painted_.end()) return false;
    *pPaintedUs = it->second;
    return true;
}

void PaintLogReader::ReadNew() {
    struct stat st {};
    if (!pFile_) pFile_ = fopen(path_.c_str(), "r");
    if (!pFile_ || fstat(fileno(pFile_), &st) != 0) return;
    if (st.st_size < offset_) {  // written afresh since
        painted_.clear();
        partial_.clear();
        offset_ = 0;
    }
    // Seeking to offset_ skips the lines already parsed and clears the end-of-file state left by
    // the last read.
    if (fseek(pFile_, offset_, SEEK_SET) != 0) return;
    char sz[256];
    while (fgets(sz, sizeof sz, pFile_)) {
        partial_ += sz;
        if (partial_.back() != '\n') continue;
        // offset_ advances only past whole lines, so a line split by the 256-byte buffer, or one
        // still being written, is never parsed in part.
        offset_ += static_cast<long>(partial_.size());
        Parse(partial_);
        partial_.clear();
    }
    // A line still being written is read again, whole, next time.
    partial_.clear();
    clearerr(pFile_);
}

void PaintLogReader::Parse(const std::string& line) {
    const char* p = line.c_str();
    char* pEnd = nullptr;
    errno = 0;
    const long long counter = strtoll(p, &pEnd, 10);
    if (pEnd == p || errno != 0) return;
    p = pEnd;
    const long long us = strtoll(p, &pEnd, 10);
    if (pEnd == p || errno != 0) return;
    painted_[counter] = us;
    while (!painted_.empty() && painted_.begin()->first < painted_.rbegin()->first - kKeptCounters) painted_.erase(painted_.begin());
}

}  // namespace tcap_gst
