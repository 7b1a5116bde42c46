/*
 * Opens a plug-in with dlopen or dlmopen and fills a PluginApi by looking each entry point up by
 * name. Both loaders pass the handle to Resolve, which puts it into a PluginLibrary at once, so
 * the destructor closes it on any later failure. Resolve names every missing entry point in one
 * message.
 */
#include "plugin_library.h"

#include <dlfcn.h>

namespace tcap_host {

namespace {

// Looks one symbol up; null when the library does not define it.
void* Lookup(void* pHandle, const char* pszName) {
    dlerror();  // clear any earlier error so that the check below is about this lookup
    void* pSymbol = dlsym(pHandle, pszName);
    // A defined symbol may be null, so dlerror, not the pointer, decides whether the lookup
    // failed.
    return dlerror() ? nullptr : pSymbol;
}

}  // namespace

// Example: "plugin.so" becomes "./plugin.so"; "lib/plugin.so" is kept as given.
std::string OpenPath(const std::string& path) { return path.find('/') == std::string::npos ? "./" + path : path; }

std::unique_ptr<PluginLibrary> PluginLibrary::Load(const std::string& path, std::string* pError) {
    const std::string openPath = OpenPath(path);
    dlerror();
    // RTLD_NOW resolves every symbol at load, so unresolved dependencies fail here and not at the
    // first call.
    void* pHandle = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!pHandle) {
        const char* pszReason = dlerror();
        std::string reason = pszReason ? pszReason : "unknown reason";
        // The loader usually starts its reason with the file name: say it once.
        const std::string prefix = openPath + ": ";
        if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
        *pError = path + ": cannot load the plug-in: " + reason;
        return nullptr;
    }

    return Resolve(pHandle, path, pError);
}

std::unique_ptr<PluginLibrary> PluginLibrary::LoadApart(const std::string& path, std::string* pError) {
    dlerror();
    void* pHandle = dlmopen(LM_ID_NEWLM, OpenPath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!pHandle) {
        const char* pszReason = dlerror();
        *pError = path + ": cannot load a copy of the plug-in apart: " + (pszReason ? pszReason : "unknown reason");
        return nullptr;
    }
    return Resolve(pHandle, path, pError);
}

// Looks every entry point up in the loaded library.
std::unique_ptr<PluginLibrary> PluginLibrary::Resolve(void* pHandle, const std::string& path, std::string* pError) {
    std::unique_ptr<PluginLibrary> library(new PluginLibrary(pHandle));
    std::string missing;
    int nMissing = 0;
#define TCAP_ENTRY_POINT(name)                                                        \
    library->api_.name = reinterpret_cast<decltype(&::name)>(Lookup(pHandle, #name)); \
    if (!library->api_.name) missing += (nMissing++ ? ", " : "") + std::string(#name);
// Clock exports are looked up but never counted as missing.
#define TCAP_CLOCK_EXPORT(name) library->api_.name = reinterpret_cast<decltype(&::name)>(Lookup(pHandle, #name));
#include "entry_points.def"
    if (nMissing > 0) {
        *pError = path + ": not a complete tcap plug-in: missing entry point" + (nMissing > 1 ? "s " : " ") + missing;
        return nullptr;
    }
    return library;
}

PluginLibrary::~PluginLibrary() { dlclose(pHandle_); }

bool PluginLibrary::IsMapped(const std::string& path) {
    // RTLD_NOLOAD answers a handle only for a library already loaded, and the reference it adds is
    // dropped at once.
    void* pHandle = dlopen(OpenPath(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (pHandle) dlclose(pHandle);
    return pHandle != nullptr;
}

}  // namespace tcap_host
