// Whether the test runs under an emulator (qemu), as the test entries that
// start it under one say (TCAP_UNDER_EMULATOR): some frames take minutes
// there that take seconds natively.
#ifndef TCAP_TESTS_EMULATION_H
#define TCAP_TESTS_EMULATION_H

#include <cstdlib>

inline bool UnderEmulator() { return std::getenv("TCAP_UNDER_EMULATOR") != nullptr; }

#endif  // TCAP_TESTS_EMULATION_H
