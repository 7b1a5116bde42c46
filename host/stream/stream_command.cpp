/*
 * Serves the child side of the stream protocol. RunStream keeps the original standard output for
 * replies, loads the plug-in, sends its identity unasked, then passes each request read from
 * standard input to Serve. Serve begins sessions on format requests and reads frames into one
 * reused buffer, laid out as FrameHeader then pixels. Any failure sends a failure reply and ends
 * the loop with its exit status.
 */
#include "stream/stream_command.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <vector>

#include "common/exit_status.h"
#include "common/text.h"
#include "stream/plugin_session.h"
#include "stream/stream_protocol.h"

namespace tcap_host {

namespace {

using namespace tcap_stream;

// Sends the failure to the parent and answers the exit status that goes with it.
int Failure(int fd, const std::string& message) {
    WriteReply(fd, kReplyFailure, message.data(), message.size());
    fprintf(stderr, "tcap-host: %s\n", message.c_str());
    return kExitFailure;
}

// This value differs from every exit status (0, 1, 2), so RunStream can tell "go on" from "stop".
constexpr int kGoOn = -1;

// Answers the reply's outcome: go on, or stop with a failure (the parent is gone).
int Sent(bool bWritten) { return bWritten ? kGoOn : kExitFailure; }

// Serves one request. Answers kGoOn, or the exit status to stop with.
int Serve(int fd, const RequestRecord& request, PluginSession* pSession, std::vector<uint8_t>* pFrame) {
    std::string error;
    if (request.nCode == kRequestFormat) {
        const auto nWidth = static_cast<int32_t>(request.nWidth), nHeight = static_cast<int32_t>(request.nHeight);
        if (!pSession->Begin(nWidth, nHeight, static_cast<int32_t>(request.nInput), &error)) return Failure(fd, error);
        try {
            // The header and the pixels share one buffer, so a frame reply goes out in one
            // WriteReply; at 640x480 that is 8 + 921600 bytes.
            pFrame->assign(sizeof(FrameHeader) + pSession->FrameBytes(), 0);
        } catch (const std::bad_alloc&) {
            return Failure(fd, "no memory for a frame of " + std::to_string(pSession->FrameBytes()) + " bytes");
        }
        const ReadyRecord ready = {request.nWidth, request.nHeight};
        return Sent(WriteReply(fd, kReplyReady, &ready, sizeof ready));
    }
    // The buffer stays empty until a format has succeeded, so a frame request before that falls
    // through to the failure below.
    if (request.nCode == kRequestFrame && !pFrame->empty()) {
        FrameHeader header = {0, pSession->FrameBytes()};
        if (!pSession->Read(pFrame->data() + sizeof header, &header.nTimestamp, &error)) return Failure(fd, error);
        // The header is copied in only after the read, because the read fills its timestamp.
        memcpy(pFrame->data(), &header, sizeof header);
        return Sent(WriteReply(fd, kReplyFrame, pFrame->data(), pFrame->size()));
    }
    return Failure(fd, "request " + std::to_string(request.nCode) + " out of place: a frame before any format, or unknown");
}

}  // namespace

int RunStream(const std::string& pluginPath) {
    // The replies keep the original standard output; what else is printed
    // there from now on goes to standard error.
    const int fd = dup(STDOUT_FILENO);
    // The dup must come before dup2, which points descriptor 1 at standard error; after that, a
    // plug-in's printf cannot corrupt the reply stream.
    if (fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        perror("tcap-host: stream");
        return kExitFailure;
    }
    std::string error;
    const std::unique_ptr<PluginLibrary> library = PluginLibrary::Load(pluginPath, &error);
    if (!library) return Failure(fd, error);
    const std::vector<uint8_t> identity = EncodeIdentity(ReadIdentity(library->Api()));
    // There is no Failure call here: if the identity cannot be written, the parent is gone and no
    // one is left to tell.
    if (!WriteReply(fd, kReplyIdentity, identity.data(), identity.size())) return kExitFailure;

    PluginSession session(library->Api());
    std::vector<uint8_t> frame;
    RequestRecord request = {};
    // ReadAll answers false once the parent closes its end, and the loop then ends with status 0.
    while (ReadAll(STDIN_FILENO, &request, sizeof request)) {
        const int nStatus = Serve(fd, request, &session, &frame);
        if (nStatus != kGoOn) return nStatus;
    }
    return kExitOk;
}

std::string StreamHelp() {
    // The nine-space indent lines up with the name margin that main's CommandHelp pads to.
    return "loads the plug-in for GStreamer's tcapsrc and serves its identity,\n"
           "         sessions and frames over standard input and output (a protocol\n"
           "         of binary records, host/stream/stream_protocol.h). tcapsrc runs\n"
           "         it for a plug-in of the other architecture and with isolate=true.\n";
}

int StreamCommand(const std::vector<std::string>& args, CommandLineRefusal* pRefusal) {
    std::string pluginPath;
    if (!ParsePluginOnly("stream", args, &pluginPath, pRefusal)) return kExitUsage;
    return RunStream(pluginPath);
}

}  // namespace tcap_host
