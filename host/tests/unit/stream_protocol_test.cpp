// The identity block of tcap-host stream's protocol: what one side encodes
// the other decodes, and a block that is cut, padded or miscounted is
// refused rather than read past its end.
#include "stream/stream_protocol.h"

#include <gtest/gtest.h>

#include <vector>

namespace tcap_stream {
namespace {

Identity Sample() {
    Identity identity;
    identity.vendor = "Quorvane, Inc.";
    identity.description = "Video Test Capture Plugin";
    identity.nVersion = 0x10001000;
    identity.nMediaType = 2;
    identity.nMediaSource = 2;
    identity.inputs = {"Psychadelic", "Red", "Green", "Blue"};
    return identity;
}

TEST(StreamProtocol, IdentityRoundTrips) {
    for (const Identity& sent : {Sample(), Identity()}) {
        Identity received;
        ASSERT_TRUE(DecodeIdentity(EncodeIdentity(sent), &received));
        EXPECT_EQ(received.vendor, sent.vendor);
        EXPECT_EQ(received.description, sent.description);
        EXPECT_EQ(received.nVersion, sent.nVersion);
        EXPECT_EQ(received.nMediaType, sent.nMediaType);
        EXPECT_EQ(received.nMediaSource, sent.nMediaSource);
        EXPECT_EQ(received.inputs, sent.inputs);
    }
}

// Words little-endian whatever the host: the block starts 01 00 00 00 (its
// version), then 00 10 00 10 (Get_Version).
TEST(StreamProtocol, IdentityWordsAreLittleEndian) {
    const std::vector<uint8_t> block = EncodeIdentity(Sample());
    const std::vector<uint8_t> start(block.begin(), block.begin() + 8);
    EXPECT_EQ(start, (std::vector<uint8_t>{1, 0, 0, 0, 0x00, 0x10, 0x00, 0x10}));
    EXPECT_EQ(Code("READ"), 0x44414552u);
}

TEST(StreamProtocol, MalformedIdentitiesAreRefused) {
    const std::vector<uint8_t> block = EncodeIdentity(Sample());
    Identity identity;
    for (size_t n = 0; n < block.size(); ++n) {
        EXPECT_FALSE(DecodeIdentity(std::vector<uint8_t>(block.begin(), block.begin() + static_cast<ptrdiff_t>(n)), &identity))
            << "cut to " << n << " bytes";
    }
    std::vector<uint8_t> padded = block;
    padded.push_back(0);
    EXPECT_FALSE(DecodeIdentity(padded, &identity)) << "a byte after the last name";
    std::vector<uint8_t> counted = block;
    counted[16] = 5;  // the number of inputs: five, but four names follow
    EXPECT_FALSE(DecodeIdentity(counted, &identity)) << "more inputs counted than named";
    counted[16] = 0xff;
    counted[17] = 0xff;
    counted[18] = 0xff;
    counted[19] = 0xff;
    EXPECT_FALSE(DecodeIdentity(counted, &identity)) << "2^32 - 1 inputs counted";
    std::vector<uint8_t> version = block;
    version[0] = 2;
    EXPECT_FALSE(DecodeIdentity(version, &identity)) << "a block of another version";
}

}  // namespace
}  // namespace tcap_stream
