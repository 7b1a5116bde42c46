// The paint log that joins tcapsrc and tcapverify: one text line per buffer,
// "COUNTER MICROSECONDS", the frame counter the plug-in painted and the
// wall-clock time (CLOCK_REALTIME, microseconds since 1970) when its
// Read_Packet returned. tcapsrc writes it line by line, flushed as it goes;
// tcapverify reads it as it grows, in this process or another one, and
// takes a frame's latency as its arrival time minus its paint time.
#ifndef TCAP_GST_PAINT_LOG_H
#define TCAP_GST_PAINT_LOG_H

#include <stdint.h>
#include <stdio.h>

#include <map>
#include <string>

namespace tcap_gst {

// Microseconds of CLOCK_REALTIME now.
int64_t WallClockMicroseconds();

class PaintLogWriter {
public:
    PaintLogWriter() = default;
    ~PaintLogWriter() { Close(); }
    PaintLogWriter(const PaintLogWriter&) = delete;
    PaintLogWriter& operator=(const PaintLogWriter&) = delete;

    // Starts the file afresh. False with a message when it cannot be written.
    bool Open(const std::string& path, std::string* pError);
    // One line, flushed. False with a message when it cannot be written.
    bool Write(int64_t counter, int64_t paintedUs, std::string* pError);
    void Close();

private:
    FILE* pFile_ = nullptr;
    std::string path_;
};

class PaintLogReader {
public:
    explicit PaintLogReader(std::string path) : path_(std::move(path)) {}
    ~PaintLogReader();
    PaintLogReader(const PaintLogReader&) = delete;
    PaintLogReader& operator=(const PaintLogReader&) = delete;

    // The paint time of `counter`, reading what the log has gained since the
    // last call. False when the log (still) lacks it. A log started afresh
    // (shorter than what was read) is read again from its start.
    bool PaintTime(int64_t counter, int64_t* pPaintedUs);

private:
    void ReadNew();
    void Parse(const std::string& line);

    std::string path_;
    FILE* pFile_ = nullptr;
    long offset_ = 0;        // bytes parsed, whole lines only
    std::string partial_;    // the start of a line not yet ended
    std::map<int64_t, int64_t> painted_;  // counter -> microseconds, the latest few thousand
};

}  // namespace tcap_gst

#endif  // TCAP_GST_PAINT_LOG_H
