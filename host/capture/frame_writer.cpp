/*
 * Sits between the capture loop and one writer thread. Next lends the loop a free buffer, Submit
 * queues it as a job, and Run writes the jobs in order through Outputs::Write and returns each
 * buffer to free_. Finish sets the closing flag, lets the queue drain and joins the thread. jobs_,
 * free_, bClosing_ and error_ are shared under mutex_, and changed_ is signalled after each change
 * to them. Start must run before Next, and only Next and Submit touch nCurrent_.
 */
#include "capture/frame_writer.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace tcap_host {

namespace {

// Frames ahead of the writer that the loop may read: enough to ride over a
// slow write; fewer for frames so large that three would be a burden.
constexpr size_t kMaxBuffers = 3;
constexpr size_t kBufferBudget = size_t{192} << 20;  // bytes

}  // namespace

FrameWriter::~FrameWriter() { Finish(nullptr); }

bool FrameWriter::Start(size_t nFrameBytes, std::string* pError) {
    // For example, 1920x1080x3 is 6,220,800 bytes, which fits 32 times in 192 MiB and is clamped
    // to 3; frames over 96 MiB get 1. The max with 1 avoids a division by zero.
    const size_t nWanted = std::clamp<size_t>(kBufferBudget / std::max<size_t>(nFrameBytes, 1), 1, kMaxBuffers);
    try {
        while (buffers_.size() < nWanted) {
            buffers_.emplace_back(nFrameBytes);
            free_.push_back(buffers_.size() - 1);
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory after the first buffer is tolerated, and the writer works with
        // fewer buffers.
        if (buffers_.empty()) {
            *pError = "no memory for a frame of " + std::to_string(nFrameBytes) + " bytes";
            return false;
        }
    }
    try {
        thread_ = std::thread(&FrameWriter::Run, this);
    } catch (const std::system_error& e) {
        *pError = std::string("cannot start the thread that writes the frames: ") + e.what();
        return false;
    }
    return true;
}

uint8_t* FrameWriter::Next() {
    if (nCurrent_ < 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !free_.empty() || !error_.empty(); });
        // Once a write has failed, the answer is null even when buffers are free.
        if (!error_.empty()) return nullptr;
        nCurrent_ = static_cast<int>(free_.back());
        free_.pop_back();
    }
    return buffers_[static_cast<size_t>(nCurrent_)].data();
}

void FrameWriter::Submit(uint32_t nIndex, const VideoPacket& packet) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back({nIndex, packet, static_cast<size_t>(nCurrent_)});
    }
    nCurrent_ = -1;
    changed_.notify_all();
}

bool FrameWriter::Finish(std::string* pError) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        bClosing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (error_.empty()) return true;
    if (pError) *pError = error_;
    return false;
}

void FrameWriter::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !jobs_.empty() || bClosing_; });
        if (jobs_.empty()) return;  // closing, and everything written
        const Job job = jobs_.front();
        jobs_.pop_front();
        std::string error;
        if (error_.empty()) {
            // The lock is released during the write so that Next and Submit can go on. buffers_ is
            // not resized after Start, so indexing it needs no lock.
            lock.unlock();
            const bool bWritten = pOutputs_->Write(job.nIndex, job.packet, buffers_[job.nBuffer].data(), &error);
            lock.lock();
            if (!bWritten) error_ = error;
        }
        free_.push_back(job.nBuffer);
        changed_.notify_all();
    }
}

}  // namespace tcap_host
