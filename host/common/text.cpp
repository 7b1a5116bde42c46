/*
 * Helpers the commands share: setting an error while answering false, size text, null-safe strings
 * and a flush check.
 */
#include "common/text.h"

namespace tcap_host {

bool Fail(std::string* pError, const std::string& message) {
    *pError = message;
    return false;
}

std::string SizeText(int32_t nWidth, int32_t nHeight) { return std::to_string(nWidth) + "x" + std::to_string(nHeight); }

std::string Text(const char* psz) { return psz ? psz : "(none)"; }

// The ferror test also catches an earlier write that failed, which fflush alone would not report.
bool FlushedOk(FILE* pFile) { return fflush(pFile) == 0 && ferror(pFile) == 0; }

}  // namespace tcap_host
