// The geometry of a recording that is the plasma, but not as painted:
// resampled (scaled, or cropped and scaled), or shown inside flat bars
// (letterboxed, pillarboxed). Such a frame is no painting's byte for byte,
// so verify cannot identify it; this says what happened to it instead.
//
// How a scale is read. Pixel (x, y) of a painting reads the palettes at
//   s = x + A sin(x / 20) + y + B sin(y / 20),
// blue at s, green at s + d, red at s + 2d. For a counter d modulo 256 the
// 256 indices give 256 distinct colours, so each recorded pixel gives back
// its index s modulo 256 (the nearest of those colours; d modulo 256 is the
// one whose colours lie nearest the pixels). Along a recorded row, shown
// fx times wider than painted, the indices unwrap to
//   u(X) = X / fx + c + p sin(X / (20 fx)) + q cos(X / (20 fx)),
// c depending on the row, p and q the column wave's amplitude and phase,
// the same in every row. For each fx of a grid, least squares over several
// rows give c, p and q; the fx that leaves the least residue is the scale
// across, if that residue is no more than coding noise. Columns give the
// scale down. A residue above the noise, or a fit no sharper than its
// neighbours on the grid, claims nothing.
#ifndef TCAP_HOST_VERIFY_GEOMETRY_H
#define TCAP_HOST_VERIFY_GEOMETRY_H

#include <stdint.h>

#include <vector>

namespace tcap_host {

struct Geometry {
    bool bFound = false;  // the picture is the plasma, and its scale was fitted
    // Flat rows and columns at each edge, and their colour (blue, green, red).
    int32_t top = 0, bottom = 0, left = 0, right = 0;
    uint8_t barColour[3] = {0, 0, 0};
    // Recorded pixels per painted pixel, across and down, inside the bars.
    double scaleX = 1, scaleY = 1;
    // The picture does not start at the painting's pixel (0, 0): cropped
    // elsewhere than at the top left.
    bool bOffCorner = false;

    bool Scaled() const;
    bool Bars() const { return top + bottom + left + right > 0; }
    // Whether there is anything to say: bars, a scale or an offset crop.
    bool Notable() const { return bFound && (Scaled() || Bars() || bOffCorner); }
};

// Measures one frame (packed bgr24, nWidth x nHeight). bFound false when
// the frame is not the plasma, or too little of it to tell.
Geometry MeasureGeometry(const uint8_t* pFrame, int32_t nWidth, int32_t nHeight);

// The same geometry, within what measuring allows: bars a line apart,
// scales 3% apart.
bool SameGeometry(const Geometry& a, const Geometry& b);

// The geometry of the first few frames that verify could not identify, and
// whether they agree on it.
class GeometryOverRun {
public:
    static constexpr int kMeasured = 4;  // frames measured, at most

    bool Wants() const { return nMeasured_ < kMeasured; }
    void Add(const uint8_t* pFrame, int32_t nWidth, int32_t nHeight);
    // True, with the geometry (the first frame's bars, the frames' mean scales), when
    // more of the frames measured were found to be the plasma than not, and
    // all of those agree with that geometry.
    bool Agreed(Geometry* pOut) const;

private:
    int nMeasured_ = 0;
    std::vector<Geometry> found_;
};

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_GEOMETRY_H
