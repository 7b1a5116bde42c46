// What a pipeline did to the colours: a least-squares fit of recorded
// colours against painted ones, recorded = M painted + c (3x3 plus offset,
// in R'G'B'), over samples of many frames, and the usual mistake it
// explains, if any: red and blue swapped, limited-range video read as full
// range or the reverse, BT.709 read as BT.601 or the reverse, a level shift.
#ifndef TCAP_HOST_VERIFY_COLOUR_FIT_H
#define TCAP_HOST_VERIFY_COLOUR_FIT_H

#include <stdint.h>

#include <string>
#include <vector>

namespace tcap_host {

// recorded[i] = sum_j m[i][j] painted[j] + m[i][3], channels red, green, blue.
struct ColourTransform {
    double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};

// A named mistake: its transform, and the words verify prints for it.
struct ColourMistake {
    const char* pszName = "";
    ColourTransform transform;
};

// The mistakes the fit is tested against (level shifts aside).
const std::vector<ColourMistake>& ColourMistakes();

struct ColourDiagnosis {
    bool bFitted = false;         // enough samples, a solvable fit
    ColourTransform fitted;
    double psnrAsRecorded = 0;    // dB, of the samples, RGB
    double psnrFitted = 0;        // after undoing the fitted transform
    std::string mistake;          // empty: none named
    double psnrMistake = 0;       // with the named mistake applied to the painting
};

class ColourFit {
public:
    // Samples 2x2 averages of both frames (packed bgr24, the same size) on a
    // grid of about nWanted points per frame.
    void Add(const uint8_t* pRecorded, const uint8_t* pPainted, int32_t nWidth, int32_t nHeight, int nWanted = 4096);

    size_t Samples() const { return recorded_.size() / 3; }

    // Fits, and names the mistake that explains the samples about as well
    // as the free fit does and far better than the painting as it is.
    ColourDiagnosis Diagnose() const;

private:
    std::vector<float> recorded_, painted_;  // red, green, blue per sample
};

// The transform as verify prints it: three rows "R' = 0.86 R + ... + 16.0".
std::string FormatTransform(const ColourTransform& t);

}  // namespace tcap_host

#endif  // TCAP_HOST_VERIFY_COLOUR_FIT_H
