/*
 * Opens a capture's destinations before any frame is read, then writes each frame to them: a PNG
 * folder created on demand, a raw byte stream, and a timestamp list with an MD5 per frame. A path
 * of "-" means standard output. Open keeps a pointer to the options, so they must outlive this
 * object. Write stops at the first output that fails. Close flushes or closes both streams and
 * reports a failure of either.
 */
#include "capture/outputs.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/md5.h"
#include "common/png_writer.h"
#include "common/text.h"

namespace tcap_host {

bool MakeFolder(const std::string& path, std::string* pError) {
    // Creates each prefix that ends before a slash, then the whole path. Searching from pos + 1
    // skips a leading slash, so "/a/b" tries "/a" first rather than an empty prefix; a prefix that
    // already exists is accepted.
    for (size_t pos = 0;;) {
        pos = path.find('/', pos + 1);
        const std::string prefix = path.substr(0, pos);
        if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            return Fail(pError, "cannot create the folder " + prefix + ": " + strerror(errno));
        }
        if (pos == std::string::npos) break;
    }
    struct stat st = {};
    // EEXIST is also the answer when a plain file has that name, so the path is checked to be a
    // folder.
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(pError, path + " is not a folder");
    if (access(path.c_str(), W_OK | X_OK) != 0) {
        return Fail(pError, "cannot write into the folder " + path + ": " + strerror(errno));
    }
    return true;
}

Outputs::~Outputs() {
    if (pRaw_ && pRaw_ != stdout) fclose(pRaw_);
    if (pTimestamps_ && pTimestamps_ != stdout) fclose(pTimestamps_);
}

bool Outputs::Open(const CaptureOptions& options, std::string* pError) {
    pOptions_ = &options;
    // Sets the width of the zero-padded numbers in PNG names: at least 4 digits, more when the
    // last index needs them. For example, 25000 frames end at frame-24999, which gives 5 digits.
    nIndexDigits_ = std::max<int>(4, static_cast<int>(std::to_string(options.nFrames - 1).size()));
    if (!options.pngDir.empty() && !MakeFolder(options.pngDir, pError)) return false;
    if (!options.rawPath.empty() && !OpenFile(options.rawPath, "wb", &pRaw_, pError)) return false;
    if (!options.timestampsPath.empty()) {
        if (!OpenFile(options.timestampsPath, "w", &pTimestamps_, pError)) return false;
        if (fputs("# frame timestamp_ms bytes md5\n", pTimestamps_) == EOF) {
            return Fail(pError, "writing " + Name(options.timestampsPath) + ": " + strerror(errno));
        }
    }
    return true;
}

bool Outputs::Write(uint32_t nIndex, const VideoPacket& packet, const uint8_t* pFrame, std::string* pError) {
    const FrameSize& size = pOptions_->size;
    if (pRaw_ && fwrite(pFrame, 1, packet.ulDataSize, pRaw_) != packet.ulDataSize) {
        return Fail(pError, "writing the raw stream to " + Name(pOptions_->rawPath) + ": " + strerror(errno));
    }
    // Only frames whose index is a multiple of nPngEvery become PNG files; the slash in the name
    // joins it to pngDir.
    if (!pOptions_->pngDir.empty() && nIndex % pOptions_->nPngEvery == 0) {
        char szName[32];
        snprintf(szName, sizeof szName, "/frame-%0*u.png", nIndexDigits_, nIndex);
        if (!WriteBgrPng(pOptions_->pngDir + szName, pFrame, size.nWidth, size.nHeight, &pngScratch_, pError)) return false;
    }
    if (pTimestamps_) {
        const std::string digest = Md5::Of(pFrame, packet.ulDataSize);
        if (fprintf(pTimestamps_, "%u %u %u %s\n", nIndex, packet.ulTimestamp, packet.ulDataSize, digest.c_str()) < 0) {
            return Fail(pError, "writing " + Name(pOptions_->timestampsPath) + ": " + strerror(errno));
        }
    }
    return true;
}

bool Outputs::Close(std::string* pError) {
    bool bOk = CloseFile(&pRaw_, pOptions_->rawPath, pError);
    // The second stream is closed even when the first fails. If both fail, the message left is the
    // second one's.
    bOk = CloseFile(&pTimestamps_, pOptions_->timestampsPath, pError) && bOk;
    return bOk;
}

bool Outputs::OpenFile(const std::string& path, const char* pszMode, FILE** ppFile, std::string* pError) {
    *ppFile = path == "-" ? stdout : fopen(path.c_str(), pszMode);
    if (!*ppFile) return Fail(pError, "cannot write " + path + ": " + strerror(errno));
    return true;
}

bool Outputs::CloseFile(FILE** ppFile, const std::string& path, std::string* pError) {
    if (!*ppFile) return true;
    // The caller's pointer is cleared before closing, so the destructor never closes this stream
    // again.
    FILE* pFile = *ppFile;
    *ppFile = nullptr;
    const bool bOk = (pFile == stdout ? fflush(pFile) : fclose(pFile)) == 0;
    if (!bOk) *pError = "writing " + Name(path) + ": " + strerror(errno);
    return bOk;
}

}  // namespace tcap_host
