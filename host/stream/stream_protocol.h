// The protocol between GStreamer's tcapsrc and `tcap-host stream PLUGIN`, the
// child that loads a plug-in on tcapsrc's behalf: one of the other ELF class
// (an i386 plug-in in a 64-bit pipeline), or any plug-in with isolate=true,
// so that a crash ends the child and not the pipeline.
//
// The two talk over one stream socket (a two-way pipe), which is the child's
// standard input and standard output. Everything the plug-in or the child
// prints goes to standard error. Both sides run on x86, so every number is a
// 32-bit little-endian word whatever the two processes' ELF classes.
//
//   child  -> parent  a reply to every request, and one unasked first:
//     kReplyIdentity   as soon as the plug-in is loaded: the identity block
//                      below. A plug-in that does not load gets kReplyFailure.
//   parent -> child   requests, each one RequestRecord:
//     kRequestFormat   (width, height, input): ends any session, then
//                      Open_Plugin, Set_Video_Format, Open_Source,
//                      Get_Video_Format, Start_Source. Reply kReplyReady with
//                      the size read back, or kReplyFailure.
//     kRequestFrame    one Read_Packet. Reply kReplyFrame: FrameHeader, then
//                      width * height * 3 bytes of packed BGR; or kReplyFailure.
//   the end           the parent closes its end. The child stops and closes
//                     the plug-in and exits with status 0.
//
// A reply is a ReplyHeader (its code and the length of what follows) and its
// payload. kReplyFailure's payload is one line for people, naming the file
// and what went wrong; the child exits with status 1 after sending it. The
// identity block is five words (the payload's version, Get_Version,
// Get_Media_Type, Get_Media_Source, the number of inputs), then the vendor,
// the description and each input's name, each a NUL-terminated string.
#ifndef TCAP_HOST_STREAM_PROTOCOL_H
#define TCAP_HOST_STREAM_PROTOCOL_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace tcap_stream {

// Four characters read as a little-endian word, so that a dump of the
// stream shows them as text.
constexpr uint32_t Code(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

constexpr uint32_t kRequestFormat = Code("FRMT");
constexpr uint32_t kRequestFrame = Code("READ");
constexpr uint32_t kReplyIdentity = Code("IDNT");
constexpr uint32_t kReplyReady = Code("REDY");
constexpr uint32_t kReplyFrame = Code("FRAM");
constexpr uint32_t kReplyFailure = Code("FAIL");

constexpr uint32_t kIdentityVersion = 1;
// A reply longer than this is not believed (a frame of 2^31 - 1 bytes is the
// largest a plug-in may deliver).
constexpr uint32_t kMaxReplyLength = 0x7fffffffu;

struct RequestRecord {
    uint32_t nCode;
    uint32_t nWidth;   // kRequestFormat only; 0 otherwise
    uint32_t nHeight;  // kRequestFormat only
    uint32_t nInput;   // kRequestFormat only
};
static_assert(sizeof(RequestRecord) == 16, "four words on both ELF classes");

struct ReplyHeader {
    uint32_t nCode;
    uint32_t nLength;  // bytes that follow
};
static_assert(sizeof(ReplyHeader) == 8, "two words on both ELF classes");

// kReplyReady's payload: the size the plug-in reports after Set_Video_Format.
struct ReadyRecord {
    uint32_t nWidth;
    uint32_t nHeight;
};
static_assert(sizeof(ReadyRecord) == 8, "two words on both ELF classes");

// The start of kReplyFrame's payload.
struct FrameHeader {
    uint32_t nTimestamp;  // the packet's ulTimestamp, ms
    uint32_t nDataSize;   // the packet's ulDataSize (the pixels that follow)
};
static_assert(sizeof(FrameHeader) == 8, "two words on both ELF classes");

// What a host learns of a plug-in without opening it.
struct Identity {
    std::string vendor;
    std::string description;
    int32_t nVersion = 0;
    int32_t nMediaType = 0;
    int32_t nMediaSource = 0;
    std::vector<std::string> inputs;
};

// The identity as kReplyIdentity's payload, and back. Parse answers false
// for a block that is cut short or malformed.
std::vector<uint8_t> EncodeIdentity(const Identity& identity);
bool DecodeIdentity(const std::vector<uint8_t>& payload, Identity* pIdentity);

// Whole reads and writes on a blocking descriptor, retried after signals.
// ReadAll answers false at the end of the stream or on an error; WriteAll
// never raises SIGPIPE (a closed peer is an error, errno EPIPE).
bool ReadAll(int fd, void* pData, size_t nBytes);
bool WriteAll(int fd, const void* pData, size_t nBytes);

// A header and its payload in one go.
bool WriteReply(int fd, uint32_t nCode, const void* pPayload, size_t nLength);

}  // namespace tcap_stream

#endif  // TCAP_HOST_STREAM_PROTOCOL_H
