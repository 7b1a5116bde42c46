// Small text helpers every command uses.
#ifndef TCAP_HOST_COMMON_TEXT_H
#define TCAP_HOST_COMMON_TEXT_H

#include <stdint.h>
#include <stdio.h>

#include <string>

namespace tcap_host {

// Sets *pError to message and answers false: `return Fail(pError, "...")`.
bool Fail(std::string* pError, const std::string& message);

// "640x480".
std::string SizeText(int32_t nWidth, int32_t nHeight);

// A plug-in's string, or "(none)" for null.
std::string Text(const char* psz);

// Whether everything written to pFile so far went out: flushed now, and no
// earlier write failed (the stream's error flag stays set).
bool FlushedOk(FILE* pFile);

}  // namespace tcap_host

#endif  // TCAP_HOST_COMMON_TEXT_H
