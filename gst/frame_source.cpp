#include "frame_source.h"

#include <stdio.h>

#include <mutex>

#include "common/plugin_library.h"
#include "stream/plugin_session.h"

namespace tcap_gst {

namespace {

// The plug-in in this process, through the host's loader and session.
class InProcessSource : public FrameSource {
public:
    explicit InProcessSource(std::unique_ptr<tcap_host::PluginLibrary> library)
        : library_(std::move(library)), session_(library_->Api()) {
        identity_ = tcap_host::ReadIdentity(library_->Api());
    }
    ~InProcessSource() override { session_.End(); }

    bool Begin(int32_t nWidth, int32_t nHeight, int32_t nInput, std::string* pError) override {
        return session_.Begin(nWidth, nHeight, nInput, pError);
    }

    bool Read(uint8_t* pFrame, uint32_t* pTimestamp, std::string* pError) override {
        return session_.Read(pFrame, pTimestamp, pError);
    }

private:
    std::unique_ptr<tcap_host::PluginLibrary> library_;
    tcap_host::PluginSession session_;  // declared after the library it calls
};

}  // namespace

int ElfClass(const std::string& path) {
    unsigned char ident[5] = {};
    FILE* pFile = fopen(path.c_str(), "rb");
    if (!pFile) return 0;
    const size_t nRead = fread(ident, 1, sizeof ident, pFile);
    fclose(pFile);
    const bool bElf = nRead == sizeof ident && ident[0] == 0x7f && ident[1] == 'E' && ident[2] == 'L' && ident[3] == 'F';
    return bElf && (ident[4] == 1 || ident[4] == 2) ? ident[4] : 0;
}

bool LoadsInProcess(int nElfClass) { return nElfClass == 0 || nElfClass == (sizeof(void*) == 8 ? 2 : 1); }

namespace {

// The choice between the library as it is loaded in this process and a
// copy apart is made under this lock, so that two elements starting at once
// cannot both take the one copy.
std::mutex g_loadLock;

// This element's own copy of the library: the ordinary load when nothing in
// the process has the file open, else a copy in a namespace of its own, so
// that two elements never share the plug-in's state. *pApart tells which.
std::unique_ptr<tcap_host::PluginLibrary> LoadOwnCopy(const std::string& path, bool* pApart, std::string* pError) {
    const std::lock_guard<std::mutex> lock(g_loadLock);
    *pApart = tcap_host::PluginLibrary::IsMapped(path);
    return *pApart ? tcap_host::PluginLibrary::LoadApart(path, pError) : tcap_host::PluginLibrary::Load(path, pError);
}

}  // namespace

std::unique_ptr<FrameSource> OpenInProcess(const std::string& pluginPath, bool* pApart, std::string* pError) {
    std::unique_ptr<tcap_host::PluginLibrary> library = LoadOwnCopy(pluginPath, pApart, pError);
    if (!library) return nullptr;
    return std::unique_ptr<FrameSource>(new InProcessSource(std::move(library)));
}

// In this process when it can load the plug-in and is not told to isolate
// it; in a child otherwise, and when no namespace is left for a copy apart.
std::unique_ptr<FrameSource> OpenFrameSource(const SourceSettings& settings, std::string* pError) {
    const int nElfClass = ElfClass(settings.pluginPath);
    if (settings.bIsolate || !LoadsInProcess(nElfClass)) return OpenInChild(settings, nElfClass, pError);
    bool bApart = false;
    std::unique_ptr<FrameSource> source = OpenInProcess(settings.pluginPath, &bApart, pError);
    if (source || !bApart) return source;
    const std::string apartError = *pError;
    source = OpenInChild(settings, nElfClass, pError);
    if (!source) *pError = apartError + "; nor in a child: " + *pError;
    return source;
}

}  // namespace tcap_gst
