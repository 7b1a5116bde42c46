// The plug-in in a tcap-host child: `tcap-host stream PLUGIN`, spoken to over
// a socket pair that is the child's standard input and output (see
// host/stream/stream_protocol.h); standard error is shared, and no other
// descriptor of this process reaches the child. A child that dies is
// reported with the plug-in's name and the signal; the pipeline's process
// lives on. The child is watched and reaped through a pidfd, so that an
// application that ignores SIGCHLD (and has its children reaped for it)
// neither waits on nor signals a process that is gone.
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <poll.h>
#include <sys/pidfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <system_error>
#include <vector>

#include "frame_source.h"

namespace tcap_gst {

namespace {

using namespace tcap_stream;

// strerror's text, safe on the streaming thread.
std::string ErrorText(int nError) { return std::generic_category().message(nError); }

bool Fail(std::string* pError, const std::string& message) {
    *pError = message;
    return false;
}

// The folder of this module (libgsttcap.so), found through one of its functions.
std::string ModuleFolder() {
    Dl_info info = {};
    if (!dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) || !info.dli_fname) return ".";
    const std::string path = info.dli_fname;
    const size_t nSlash = path.rfind('/');
    return nSlash == std::string::npos ? "." : path.substr(0, nSlash);
}

// Where the tcap-host for plug-ins of this ELF class lives: the one its
// package installs beside the libraries of its architecture
// (/usr/lib/i386-linux-gnu/tcap/tcap-host, this module being in
// /usr/lib/x86_64-linux-gnu/gstreamer-1.0), or in a build tree the sibling
// build's (build/i386/host/tcap-host, this module in build/x86_64/gst).
std::vector<std::string> HostCandidates(int nElfClass) {
    const std::string folder = ModuleFolder();
    const bool b32 = nElfClass == 1;
    return {folder + "/../../" + (b32 ? "i386-linux-gnu" : "x86_64-linux-gnu") + "/tcap/tcap-host",
            folder + "/../../" + (b32 ? "i386" : "x86_64") + "/host/tcap-host"};
}

bool FindHost(const SourceSettings& settings, int nElfClass, std::string* pHost, std::string* pError) {
    if (!settings.hostPath.empty()) {
        *pHost = settings.hostPath;
        return true;
    }
    std::string tried;
    for (const std::string& candidate : HostCandidates(nElfClass)) {
        char* pszReal = realpath(candidate.c_str(), nullptr);  // without the "/../../" for messages
        const bool bFound = pszReal && access(pszReal, X_OK) == 0;
        if (bFound) *pHost = pszReal;
        free(pszReal);
        if (bFound) return true;
        tried += (tried.empty() ? "" : ", ") + candidate;
    }
    return Fail(pError, settings.pluginPath + ": no tcap-host for " + (nElfClass == 1 ? "32-bit" : "64-bit") +
                            " plug-ins to load it: looked for " + tried +
                            " (install tcap for that architecture, or name one with the tcap-host property)");
}

std::string SignalText(int nSignal) {
    const char* pszAbbrev = sigabbrev_np(nSignal);
    const char* pszDescription = sigdescr_np(nSignal);
    return std::string(pszAbbrev ? std::string("SIG") + pszAbbrev : "signal " + std::to_string(nSignal)) +
           (pszDescription ? std::string(" (") + pszDescription + ")" : "");
}

class ChildSource : public FrameSource {
public:
    ChildSource(std::string pluginPath, std::string hostPath) : plugin_(std::move(pluginPath)), host_(std::move(hostPath)) {}

    ~ChildSource() override {
        if (fd_ >= 0) close(fd_);  // the child stops and closes the plug-in and exits
        if (pid_ > 0) Reap();
    }

    // Starts the child and reads the plug-in's identity.
    bool Start(std::string* pError) {
        int sockets[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
            return Fail(pError, "cannot make a socket pair for tcap-host: " + ErrorText(errno));
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        std::string command = "stream";
        char* argv[] = {&host_[0], &command[0], &plugin_[0], nullptr};
        const int nSpawn = posix_spawn(&pid_, host_.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(sockets[1]);
        fd_ = sockets[0];
        if (nSpawn != 0) {
            pid_ = 0;
            return Fail(pError, plugin_ + ": cannot run " + host_ + " to load it: " + ErrorText(nSpawn));
        }
        // Fails when the child has ended and been reaped already (its end then
        // unknown), or where the system has no pidfds (reaped by polling then).
        pidfd_ = pidfd_open(pid_, 0);
        bPolled_ = pidfd_ < 0 && errno != ESRCH;
        std::vector<uint8_t> payload;
        if (!Expect(kReplyIdentity, &payload, pError)) return false;
        if (!DecodeIdentity(payload, &identity_)) return Fail(pError, plugin_ + ": " + host_ + " sent a malformed identity");
        pszPhase_ = "while starting the plug-in's session";
        return true;
    }

    bool Begin(int32_t nWidth, int32_t nHeight, int32_t nInput, std::string* pError) override {
        const RequestRecord request = {kRequestFormat, static_cast<uint32_t>(nWidth), static_cast<uint32_t>(nHeight),
                                       static_cast<uint32_t>(nInput)};
        std::vector<uint8_t> payload;
        pszPhase_ = "while starting the plug-in's session";
        if (!Send(request, pError) || !Expect(kReplyReady, &payload, pError)) return false;
        nFrameBytes_ = static_cast<uint32_t>(nWidth) * static_cast<uint32_t>(nHeight) * 3u;
        pszPhase_ = "in the middle of the stream";
        return true;
    }

    // Ends the conversation: a read or write on the socket returns at once.
    // The descriptor stays open until the destructor, so that this is safe
    // from any thread.
    void Interrupt() override { shutdown(fd_, SHUT_RDWR); }

    bool Read(uint8_t* pFrame, uint32_t* pTimestamp, std::string* pError) override {
        const RequestRecord request = {kRequestFrame, 0, 0, 0};
        ReplyHeader reply = {};
        if (!Send(request, pError) || !ReceiveHeader(&reply, pError)) return false;
        if (reply.nCode != kReplyFrame) return Unexpected(reply, pError);
        FrameHeader frame = {};
        if (reply.nLength != sizeof frame + nFrameBytes_ || !ReadAll(fd_, &frame, sizeof frame) ||
            frame.nDataSize != nFrameBytes_ || !ReadAll(fd_, pFrame, nFrameBytes_)) {
            return Broken(pError);
        }
        *pTimestamp = frame.nTimestamp;
        return true;
    }

private:
    bool Send(const RequestRecord& request, std::string* pError) {
        return WriteAll(fd_, &request, sizeof request) || Broken(pError);
    }

    bool ReceiveHeader(ReplyHeader* pReply, std::string* pError) {
        return ReadAll(fd_, pReply, sizeof *pReply) || Broken(pError);
    }

    // Reads a whole reply of the expected kind into *pPayload.
    bool Expect(uint32_t nCode, std::vector<uint8_t>* pPayload, std::string* pError) {
        ReplyHeader reply = {};
        if (!ReceiveHeader(&reply, pError)) return false;
        if (reply.nCode != nCode) return Unexpected(reply, pError);
        if (reply.nLength > (1u << 20)) return Broken(pError);
        pPayload->resize(reply.nLength);
        return ReadAll(fd_, pPayload->data(), reply.nLength) || Broken(pError);
    }

    // A failure the child reports (its message names the file), or a reply out of turn.
    bool Unexpected(const ReplyHeader& reply, std::string* pError) {
        std::string message(reply.nCode == kReplyFailure && reply.nLength < 4096 ? reply.nLength : 0, '\0');
        if (reply.nCode != kReplyFailure || !ReadAll(fd_, &message[0], message.size())) return Broken(pError);
        Reap();
        return Fail(pError, message.compare(0, plugin_.size(), plugin_) == 0 ? message : plugin_ + ": " + message);
    }

    // The stream broke off: says how the child ended.
    bool Broken(std::string* pError) {
        shutdown(fd_, SHUT_RDWR);
        const int nStatus = Reap();
        const std::string who =
            plugin_ + ": the plug-in's process (" + host_ + " stream, pid " + std::to_string(pidReaped_) + ")";
        if (nStatus == kKilled) return Fail(pError, who + " stopped answering and was killed");
        if (nStatus == kUnknown) {
            return Fail(pError, who + " ended " + pszPhase_ +
                                    "; how is unknown: this process ignores SIGCHLD, and the system reaped it");
        }
        if (WIFSIGNALED(nStatus)) return Fail(pError, who + " died of " + SignalText(WTERMSIG(nStatus)));
        return Fail(pError, who + " ended with exit status " + std::to_string(WEXITSTATUS(nStatus)) + " " +
                                pszPhase_ + " (see its messages above)");
    }

    // Waits up to two seconds for the child to end, then kills it. The wait
    // status; kKilled when it had to be killed; kUnknown when the system
    // reaped it (SIGCHLD ignored), which leaves no status.
    int Reap() {
        if (pid_ <= 0) return nStatus_;
        if (bPolled_) return ReapPolling();
        if (pidfd_ < 0) return Forget(kUnknown);
        pollfd ended = {pidfd_, POLLIN, 0};
        bool bKilled = false;
        if (poll(&ended, 1, 2000) != 1) {
            pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0);
            bKilled = true;
        }
        siginfo_t info = {};
        if (waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED) != 0) return Forget(kUnknown);
        if (bKilled) return Forget(kKilled);
        return Forget(info.si_code == CLD_EXITED ? W_EXITCODE(info.si_status, 0) : W_EXITCODE(0, info.si_status));
    }

    // The same without a pidfd: waitpid every 10 ms.
    int ReapPolling() {
        const timespec pause = {0, 10L * 1000 * 1000};
        for (int nWaits = 0; nWaits < 200; ++nWaits) {
            const pid_t waited = waitpid(pid_, &nStatus_, WNOHANG);
            if (waited == pid_) return Forget(nStatus_);
            if (waited < 0) return Forget(kUnknown);  // reaped by the system
            nanosleep(&pause, nullptr);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &nStatus_, 0);
        return Forget(kKilled);
    }

    int Forget(int nStatus) {
        nStatus_ = nStatus;
        pidReaped_ = pid_;
        pid_ = 0;
        if (pidfd_ >= 0) close(pidfd_);
        pidfd_ = -1;
        return nStatus;
    }

    static constexpr int kKilled = -1;
    static constexpr int kUnknown = -2;

    std::string plugin_;
    std::string host_;
    pid_t pid_ = 0;
    pid_t pidReaped_ = 0;
    int nStatus_ = 0;
    int fd_ = -1;
    int pidfd_ = -1;
    bool bPolled_ = false;  // no pidfd to be had
    const char* pszPhase_ = "before it sent the plug-in's identity";
    uint32_t nFrameBytes_ = 0;
};

}  // namespace

std::unique_ptr<FrameSource> OpenInChild(const SourceSettings& settings, int nElfClass, std::string* pError) {
    std::string host;
    if (!FindHost(settings, nElfClass ? nElfClass : (sizeof(void*) == 8 ? 2 : 1), &host, pError)) return nullptr;
    std::unique_ptr<ChildSource> child(new ChildSource(settings.pluginPath, host));
    if (!child->Start(pError)) return nullptr;
    return child;
}

}  // namespace tcap_gst
