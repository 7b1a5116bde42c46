// Full-range BT.601 Y'CbCr, in which verify judges frames per plane as
// quality tools judge a recording: the luma weights, and the matrix in
// whole 1/1024 for the sums that must stay exact. BT.709's weights are
// here too, for the colour mistake that mixes the two.
#ifndef TCAP_HOST_VERIFY_YCBCR_H
#define TCAP_HOST_VERIFY_YCBCR_H

namespace tcap_host {

// The luma weights of red and blue; green has the rest.
struct LumaWeights {
    double kr, kb;
};
constexpr LumaWeights kBt601 = {0.299, 0.114};
constexpr LumaWeights kBt709 = {0.2126, 0.0722};

// Y', Cb and Cr of (blue, green, red) in 1/1024: BT.601's matrix rounded
// (Cb and Cr at half the blue and red differences' spread). Being linear,
// they weigh sums and differences of pixels alike.
constexpr int kYCbCrScale = 1024;
constexpr int kYCbCrWeights[3][3] = {
    // blue, green, red
    {117, 601, 306},    // Y'
    {512, -339, -173},  // Cb
    {-83, -429, 512},   // Cr
};

// Plane `plane` (0 Y', 1 Cb, 2 Cr) of channel values, in 1/1024 (at most
// 1024 * 4 * 255 for a 2x2 group's sums: ints hold it).
constexpr int WeighChannels(int plane, int blue, int green, int red) {
    return kYCbCrWeights[plane][0] * blue + kYCbCrWeights[plane][1] * green + kYCbCrWeights[plane][2] * red;
}

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_YCBCR_H
