// Exit statuses of tcap-host, for every command.
#ifndef TCAP_HOST_COMMON_EXIT_STATUS_H
#define TCAP_HOST_COMMON_EXIT_STATUS_H

namespace tcap_host {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // the plug-in, a file or a frame went wrong
constexpr int kExitUsage = 2;    // the command line is not understood

}  // namespace tcap_host

#endif  // TCAP_HOST_COMMON_EXIT_STATUS_H
