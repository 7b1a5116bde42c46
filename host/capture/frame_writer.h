// Hands captured frames to the outputs on a thread of their own: the raw
// stream, the PNG files and the digests of the timestamp list (an MD5 of a
// 1920x1080 frame takes longer than a frame period at 60 frames/s on some
// CPUs) cost the capture loop a hand-over, and the loop reads the next frame
// while the last is written. Frames are written in the order they are
// handed over; a loop that gets ahead of the writer waits for a free buffer.
#ifndef TCAP_HOST_CAPTURE_FRAME_WRITER_H
#define TCAP_HOST_CAPTURE_FRAME_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/outputs.h"
#include "lin_tcap.h"

namespace tcap_host {

class FrameWriter {
public:
    explicit FrameWriter(Outputs* pOutputs) : pOutputs_(pOutputs) {}
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;
    ~FrameWriter();

    // Makes buffers for frames of nFrameBytes (up to three, fewer for large
    // frames) and starts the thread. False, with a message, when there is no
    // memory for even one.
    bool Start(size_t nFrameBytes, std::string* pError);

    // The buffer to read the next frame into: the one handed out last if it
    // was not submitted, else a free one, waiting for the writer if need be.
    // Null once a write has failed.
    uint8_t* Next();

    // Queues the frame in the buffer from Next(), as frame nIndex.
    void Submit(uint32_t nIndex, const VideoPacket& packet);

    // Waits until every queued frame is written and stops the thread. False,
    // with the first write's message, when one failed.
    bool Finish(std::string* pError);

private:
    struct Job {
        uint32_t nIndex;
        VideoPacket packet;
        size_t nBuffer;
    };

    void Run();

    Outputs* pOutputs_;
    std::vector<std::vector<uint8_t>> buffers_;
    int nCurrent_ = -1;  // the buffer Next() handed out and Submit() has not taken
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    std::vector<size_t> free_;
    bool bClosing_ = false;
    std::string error_;  // the first write that failed
    std::thread thread_;
};

}  // namespace tcap_host

#endif  // TCAP_HOST_CAPTURE_FRAME_WRITER_H
