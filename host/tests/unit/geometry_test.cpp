// verify's geometry: frames painted by the plug-in's painter, then cropped,
// scaled (bilinear, with the usual pixel-centre alignment) and padded with
// bars here, as a pipeline would; the scale and bars read back, and nothing
// claimed of frames that are not the plasma.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <vector>

#include "test_frames.h"
#include "verify/geometry.h"
#include "verify/size_guess.h"
#include "verify/verdict_text.h"

namespace tcap_host {
namespace {

struct Image {
    int32_t w, h;
    std::vector<uint8_t> bgr;
    const uint8_t* At(int32_t x, int32_t y) const { return &bgr[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3]; }
};

// The w x h area from (x0, y0), scaled bilinearly to ow x oh.
Image CropScale(const Image& in, int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t ow, int32_t oh) {
    Image out{ow, oh, std::vector<uint8_t>(static_cast<size_t>(ow) * static_cast<size_t>(oh) * 3)};
    const auto source = [](int32_t o, int32_t n, int32_t on) {
        return std::min(std::max((o + 0.5) * n / on - 0.5, 0.0), n - 1.0);
    };
    for (int32_t y = 0; y < oh; ++y) {
        const double sy = source(y, h, oh);
        const int32_t y1 = static_cast<int32_t>(sy), y2 = std::min(y1 + 1, h - 1);
        for (int32_t x = 0; x < ow; ++x) {
            const double sx = source(x, w, ow);
            const int32_t x1 = static_cast<int32_t>(sx), x2 = std::min(x1 + 1, w - 1);
            const double fx = sx - x1, fy = sy - y1;
            for (int c = 0; c < 3; ++c) {
                const double top = in.At(x0 + x1, y0 + y1)[c] * (1 - fx) + in.At(x0 + x2, y0 + y1)[c] * fx;
                const double bottom = in.At(x0 + x1, y0 + y2)[c] * (1 - fx) + in.At(x0 + x2, y0 + y2)[c] * fx;
                out.bgr[(static_cast<size_t>(y) * static_cast<size_t>(ow) + static_cast<size_t>(x)) * 3 + static_cast<size_t>(c)] =
                    static_cast<uint8_t>(lround(top * (1 - fy) + bottom * fy));
            }
        }
    }
    return out;
}

// The image inside bars of one grey level: top, bottom, left, right.
Image Pad(const Image& in, int32_t top, int32_t bottom, int32_t left, int32_t right, uint8_t level) {
    const int32_t w = in.w + left + right, h = in.h + top + bottom;
    Image out{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, level)};
    for (int32_t y = 0; y < in.h; ++y) {
        std::copy(in.At(0, y), in.At(0, y) + in.w * 3,
                  out.bgr.begin() + static_cast<std::ptrdiff_t>(((y + top) * static_cast<int64_t>(w) + left) * 3));
    }
    return out;
}

Image Painted(int32_t w, int32_t h, int32_t d, int32_t t1) { return {w, h, Plasma(w, h, d, t1)}; }

// The first w x h pixels' bytes of an image, read as rows w pixels long.
Image Reread(Image in, int32_t w, int32_t h) {
    in.bgr.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    return {w, h, in.bgr};
}

// Scale and bars, read back from frames made as a pipeline makes them.
TEST(Geometry, NamesTheScaleAndTheBars) {
    const struct Case {
        const char* pszWhat;
        Image frame;
        double scaleX, scaleY;
        int32_t top, bottom, left, right;
        bool bOffCorner;
    } kCases[] = {
        // As corpus_recipes.sh makes "scaled" and "letterboxed", at T1 a minute in.
        {"cropped to 7/8 at the top left and scaled back", CropScale(Painted(160, 120, 3, 60100), 0, 0, 140, 105, 160, 120),
         8 / 7.0, 8 / 7.0, 0, 0, 0, 0, false},
        {"scaled to 3/4 height and letterboxed", Pad(CropScale(Painted(160, 120, 7, 60200), 0, 0, 160, 120, 160, 90), 15, 15, 0, 0, 0),
         1, 0.75, 15, 15, 0, 0, false},
        {"halved", CropScale(Painted(640, 480, 40, 90000), 0, 0, 640, 480, 320, 240), 0.5, 0.5, 0, 0, 0, 0, false},
        {"pillarboxed, 4:3 in 16:9", Pad(CropScale(Painted(320, 240, 12, 100000), 0, 0, 320, 240, 240, 180), 0, 0, 40, 40, 16),
         0.75, 0.75, 0, 0, 40, 40, false},
        {"doubled, waves faint", CropScale(Painted(160, 120, 5, 3000), 0, 0, 160, 120, 320, 240), 2, 2, 0, 0, 0, 0, false},
        {"cropped from the middle and scaled", CropScale(Painted(320, 240, 9, 62000), 50, 40, 200, 150, 320, 240), 1.6, 1.6, 0, 0,
         0, 0, true},
        {"stretched across only", CropScale(Painted(240, 180, 2, 70000), 0, 0, 240, 180, 320, 180), 4 / 3.0, 1, 0, 0, 0, 0, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        for (const int noise : {0, 6}) {
            const std::vector<uint8_t> frame = noise ? Noisy(c.frame.bgr, noise, 5) : c.frame.bgr;
            const Geometry g = MeasureGeometry(frame.data(), c.frame.w, c.frame.h);
            EXPECT_TRUE(g.bFound) << "noise " << noise;
            if (!g.bFound) continue;
            EXPECT_NEAR(g.scaleX, c.scaleX, 0.01 * c.scaleX);
            EXPECT_NEAR(g.scaleY, c.scaleY, 0.01 * c.scaleY);
            EXPECT_EQ(g.top, c.top);
            EXPECT_EQ(g.bottom, c.bottom);
            EXPECT_EQ(g.left, c.left);
            EXPECT_EQ(g.right, c.right);
            EXPECT_EQ(g.bOffCorner, c.bOffCorner);
        }
    }
}

// The plasma as painted: found, and nothing to say. Not the plasma: nothing
// found, however it is laid out.
TEST(Geometry, ClaimsNothingOfOtherPictures) {
    const Image painted = Painted(320, 240, 30, 65000);
    const Geometry asPainted = MeasureGeometry(Noisy(painted.bgr, 3, 9).data(), painted.w, painted.h);
    EXPECT_TRUE(asPainted.bFound);
    EXPECT_FALSE(asPainted.Notable());

    Image ramp{320, 240, std::vector<uint8_t>(320 * 240 * 3)};
    for (int32_t y = 0; y < ramp.h; ++y) {
        for (int32_t x = 0; x < ramp.w; ++x) {
            uint8_t* p = &ramp.bgr[(static_cast<size_t>(y) * 320 + static_cast<size_t>(x)) * 3];
            p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = static_cast<uint8_t>(x + y);
        }
    }
    const struct {
        const char* pszWhat;
        Image frame;
    } kOthers[] = {
        {"a colour ramp", ramp},
        {"noise", {320, 240, Noisy(std::vector<uint8_t>(320 * 240 * 3, 128), 100, 3)}},
        {"flat grey", {320, 240, std::vector<uint8_t>(320 * 240 * 3, 128)}},
        {"the plasma read a pixel too wide", Reread(Painted(319, 241, 4, 61000), 320, 240)},
        {"a letterboxed ramp", Pad(CropScale(ramp, 0, 0, 320, 240, 320, 180), 30, 30, 0, 0, 0)},
        {"too small to tell", Painted(20, 20, 4, 61000)},
    };
    for (const auto& other : kOthers) {
        SCOPED_TRACE(other.pszWhat);
        EXPECT_FALSE(MeasureGeometry(other.frame.bgr.data(), other.frame.w, other.frame.h).bFound);
    }
}

// Over a run: an answer only when most frames measured were the plasma and
// all of those agree.
TEST(Geometry, AgreesOverTheRunOrSaysNothing) {
    const Image scaled = CropScale(Painted(160, 120, 3, 60100), 0, 0, 140, 105, 160, 120);
    const Image halved = CropScale(Painted(320, 240, 3, 60100), 0, 0, 320, 240, 160, 120);
    const Image squeezed = CropScale(Painted(160, 120, 7, 60200), 0, 0, 160, 120, 160, 90);
    const Image boxed = Pad(squeezed, 15, 15, 0, 0, 0), boxedLower = Pad(squeezed, 16, 14, 0, 0, 0);
    const std::vector<uint8_t> grey(160 * 120 * 3, 128);
    const struct {
        const char* pszWhat;
        std::vector<const std::vector<uint8_t>*> frames;
        bool bAgreed;
    } kRuns[] = {
        {"all scaled alike", {&scaled.bgr, &scaled.bgr, &scaled.bgr}, true},
        {"one frame grey", {&scaled.bgr, &grey, &scaled.bgr}, true},
        {"mostly grey", {&scaled.bgr, &grey, &grey}, false},
        {"two scales", {&scaled.bgr, &halved.bgr, &scaled.bgr}, false},
        {"bars a line apart", {&boxed.bgr, &boxedLower.bgr}, true},
        {"bars and none", {&boxed.bgr, &scaled.bgr}, false},
        {"none", {}, false},
    };
    for (const auto& run : kRuns) {
        SCOPED_TRACE(run.pszWhat);
        GeometryOverRun over;
        for (const auto* frame : run.frames) {
            if (over.Wants()) over.Add(frame->data(), 160, 120);
        }
        Geometry g;
        EXPECT_EQ(over.Agreed(&g), run.bAgreed);
    }
}

// The line after the summary, for each kind of bars and a crop.
TEST(Geometry, SaysWhatItFound) {
    const auto make = [](int32_t top, int32_t bottom, int32_t left, int32_t right, uint8_t level, double sx, double sy, bool bOff) {
        Geometry g;
        g.bFound = true, g.top = top, g.bottom = bottom, g.left = left, g.right = right, g.scaleX = sx, g.scaleY = sy, g.bOffCorner = bOff;
        std::fill(g.barColour, g.barColour + 3, level);
        return g;
    };
    const struct {
        Geometry g;
        const char* pszLine;
    } kCases[] = {
        {make(0, 0, 0, 0, 0, 320 / 280.0, 240 / 210.0, false),
         "geometry: the frames look like the plasma scaled by about 1.14 across and 1.14 down (a picture of about 280x210 shown at "
         "320x240)"},
        {make(30, 30, 0, 0, 0, 1, 0.75, false),
         "geometry: the frames look letterboxed: rows 0-29 and 210-239 flat black; the picture between is the plasma scaled by about "
         "1.00 across and 0.75 down (a picture of about 320x240 shown at 320x180)"},
        {make(0, 0, 40, 0, 255, 1, 1, false),
         "geometry: the frames look pillarboxed: columns 0-39 flat white; the picture between is the plasma, not scaled"},
        {make(10, 10, 20, 20, 128, 1, 1, true),
         "geometry: the frames look boxed in: rows 0-9 and 230-239 and columns 0-19 and 300-319 flat colour (R 128, G 128, B 128); "
         "the picture between is the plasma, not scaled; its first pixel is not the painting's first: cropped elsewhere than at the "
         "top left"},
    };
    for (const auto& c : kCases) EXPECT_EQ(FormatGeometryLine(c.g, 320, 240), c.pszLine);
}

// The size a recording's first frame proves when verify was told another;
// none from frames that are not the plasma, or solid (the same at any size).
TEST(SizeGuess, ProvesTheSizeByTheFirstFrame) {
    const auto frames = [](int32_t w, int32_t h, int n, int noise) {
        std::vector<uint8_t> bytes;
        for (int32_t d = 1; d <= n; ++d) {
            const std::vector<uint8_t> frame = noise ? Noisy(Plasma(w, h, d, 61000 + 33 * d), noise, 3) : Plasma(w, h, d, 61000 + 33 * d);
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        return bytes;
    };
    const struct {
        const char* pszWhat;
        std::vector<uint8_t> bytes;
        FrameSize given;
        bool bLossy;
        FrameSize proven;  // 0x0: none
        uint64_t nTotalBytes;  // the whole recording's, when more than the bytes kept
    } kCases[] = {
        {"bytes that do not divide", frames(352, 288, 2, 0), {320, 240}, false, {352, 288}, 0},
        {"a quarter of the frame given", frames(320, 240, 2, 0), {160, 120}, false, {320, 240}, 0},
        {"too tall a height given", frames(160, 120, 3, 0), {160, 180}, false, {160, 120}, 0},
        {"coded, with --lossy", frames(320, 240, 2, 2), {640, 480}, true, {320, 240}, 0},
        {"noise", Noisy(std::vector<uint8_t>(320 * 240 * 3 * 2, 128), 100, 1), {160, 120}, false, {0, 0}, 0},
        {"solid", std::vector<uint8_t>(320 * 240 * 3 * 2, 255), {160, 120}, false, {0, 0}, 0},
        // 60 frames' bytes divide at many heights of its width (320, 300,
        // 288 rows...): the usual size is tried before them.
        {"a long recording at a usual size", frames(320, 240, 2, 0), {640, 480}, false, {320, 240}, 60ull * 320 * 240 * 3},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        SizeClues clues;
        clues.given = c.given;
        clues.nTotalBytes = c.nTotalBytes ? c.nTotalBytes : c.bytes.size();
        clues.bLossy = c.bLossy;
        SizeProof proof;
        const bool bProven = ProveFrameSize(c.bytes, clues, &proof);
        EXPECT_EQ(bProven, c.proven.nWidth > 0);
        if (!bProven) continue;
        EXPECT_EQ(SizeText(proof.size), SizeText(c.proven));
        EXPECT_EQ(proof.verdict.d, 1);
    }
}

}  // namespace
}  // namespace tcap_host
