/*
 * Turns the judgements verify makes into the text it prints: a line per frame, the run's summary,
 * the fault counts, the colour fit and the frame geometry. The fault table, the Remark enum and
 * the remark texts are all built from faults.def by X-macros. The frame lines and the fault counts
 * therefore walk the faults in the list's order, and a Remark's value indexes its texts. Each
 * formatter reads only its arguments and these constant tables, so they may be called in any
 * order.
 */
#include "verify/verdict_text.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "verify/frame_diff.h"
#include "verify/planes.h"

namespace tcap_host {

namespace {

// Indexed by a byte's offset within its pixel, modulo 3, since the frames store blue, green, red.
const char* const kChannelNames[3] = {"blue", "green", "red"};
// Indexed by v.solidInput; index 0 gives an empty name.
const char* const kSolidNames[4] = {"", "Red", "Green", "Blue"};

// Compares the row length found with a packed row of nWidth * 3 bytes. At width 320 a row of 1024
// bytes reads "rows padded to 1024 bytes, not 960".
std::string StrideDetail(const FrameVerdict& v, int32_t nWidth) {
    char sz[160];
    const int32_t expected = nWidth * 3;
    snprintf(sz, sizeof sz, "rows %s to %d bytes, not %d (wrong stride)", v.rowBytes > expected ? "padded" : "cut", v.rowBytes,
             expected);
    return sz;
}

// Rows above tornRow come from v.d and the rest from tornD: tornRow 120 reads "rows 0-119 … rows
// 120 on". The width is unused but keeps the Detail pointer's signature.
std::string TornDetail(const FrameVerdict& v, int32_t) {
    char sz[160];
    snprintf(sz, sizeof sz, "torn: rows 0-%d from counter %d, rows %d on from counter %d (T1 %d)", v.tornRow - 1, v.d, v.tornRow,
             v.tornD, v.tornT1);
    return sz;
}

// The faults of the list (faults.def) that have bits: the name in the
// "faults:" line, and on a frame's line the name or, where there is one,
// the detail.
const struct FaultName {
    uint32_t bit;
    const char* pszName;
    // May be null; FormatVerdict then prints pszName on the frame's line instead.
    std::string (*Detail)(const FrameVerdict&, int32_t nWidth);
} kFaultNames[] = {
#define TCAP_FRAME_FAULT(identifier, bit, name, detail) {identifier, name, detail},
#include "verify/faults.def"
};

// The other remarks of the list, on a frame's line and in the summary.
enum class Remark {
// The enumerators come from the same TCAP_REMARK lines as kRemarks, in the same order, which Words
// and Counted rely on.
#define TCAP_REMARK(identifier, words, counted) identifier,
#include "verify/faults.def"
};

const struct RemarkText {
    const char* pszWords;    // on a frame's line
    const char* pszCounted;  // in the summary
} kRemarks[] = {
#define TCAP_REMARK(identifier, words, counted) {words, counted},
#include "verify/faults.def"
};

// Casts the enum to an index into kRemarks; this holds only while both come from faults.def in one
// order.
const char* Words(Remark r) { return kRemarks[static_cast<size_t>(r)].pszWords; }
const char* Counted(Remark r) { return kRemarks[static_cast<size_t>(r)].pszCounted; }

// The closing part of a frame's line: how it compares with its painting.
std::string Difference(const FrameVerdict& v, int32_t nWidth, double lossyThreshold, bool bFaults) {
    char sz[160];
    // With a lossy threshold, any difference is given as PSNR, with the "below" remark added when
    // it falls under the threshold.
    if (lossyThreshold > 0) {
        if (v.nDiffBytes == 0) return "exact";
        const bool bBelow = v.psnr < lossyThreshold;
        snprintf(sz, sizeof sz, "PSNR %.1f dB%s%s", v.psnr, bBelow ? ", " : "", bBelow ? Words(Remark::kBelow) : "");
        return sz;
    }
    // In exact mode, a frame with faults but no differing bytes reads "otherwise exact". The PSNR
    // is added only when it is finite, that is, when the recorded bytes still carry error.
    if (v.nDiffBytes == 0) {
        if (!bFaults) return "exact";
        if (isinf(v.psnr)) return "otherwise exact";
        snprintf(sz, sizeof sz, "otherwise exact (PSNR %.1f dB as recorded)", v.psnr);
        return sz;
    }
    // firstDiff is a byte offset in rows of nWidth * 3 bytes. With 3845 at width 320: pixel 1281
    // is (1, 4), and 3845 % 3 = 2 gives red.
    const int64_t pixel = v.firstDiff / 3;
    // Agrees the verb with the count: "1 byte differs", "5 bytes differ".
    snprintf(sz, sizeof sz, "%llu byte%s differ%s, first at pixel (%lld, %lld) %s; PSNR %.1f dB",
             static_cast<unsigned long long>(v.nDiffBytes), v.nDiffBytes == 1 ? "" : "s", v.nDiffBytes == 1 ? "s" : "",
             static_cast<long long>(pixel % nWidth), static_cast<long long>(pixel / nWidth), kChannelNames[v.firstDiff % 3],
             v.psnr);
    return sz;
}

// A frame judged against its closest painting by squared error: its score
// per plane and what sets it apart from coding loss.
void PlaneParts(const FrameVerdict& v, double lossyThreshold, std::vector<std::string>* pParts) {
    char sz[200];
    // The score per plane always comes first; the threshold is named only when the lowest plane
    // falls under it.
    std::string score = FormatPlanePsnr(v.planes);
    if (lossyThreshold > 0 && v.planes.LowestPsnr() < lossyThreshold) {
        snprintf(sz, sizeof sz, ", %s (%.0f dB)", Words(Remark::kBelow), lossyThreshold);
        score += sz;
    }
    pParts->push_back(score);
    // The further parts are each added only when there is something to name: damaged blocks, a
    // colour mistake, or a rival counter.
    if (v.damage.nBlocks > 0) {
        snprintf(sz, sizeof sz, "%s: %d block%s in (%d, %d)-(%d, %d), worst %.1f dB against a typical %.1f dB",
                 Words(Remark::kDamaged), v.damage.nBlocks, v.damage.nBlocks > 1 ? "s" : "", v.damage.x0, v.damage.y0, v.damage.x1, v.damage.y1,
                 v.damage.psnr, v.damage.typicalPsnr);
        pParts->push_back(sz);
    }
    if (!v.colourMistake.empty()) {
        snprintf(sz, sizeof sz, "%s: %s (RGB %.1f dB once undone)", Words(Remark::kColours), v.colourMistake.c_str(),
                 v.colourFixedPsnr);
        pParts->push_back(sz);
    }
    if (v.bAmbiguous) {
        snprintf(sz, sizeof sz, "%s: counter %d fits within %.1f dB, not placed in the sequence", Words(Remark::kAmbiguous), v.rivalD,
                 v.marginDb);
        pParts->push_back(sz);
    }
}

// The tick count found, or the tick counts whose paintings the frame
// cannot tell apart ("T1 900–3100"), padded to a column.
std::string FormatTicks(const FrameVerdict& v) {
    // A range starts from t1Lo, a single tick count is v.t1. nChars counts the en dash as one
    // column although its UTF-8 form is three bytes. So "900–3100" is 8 columns and gets one space
    // to reach 9; longer text gets no padding.
    std::string text = std::to_string(v.t1Lo < v.t1Hi ? v.t1Lo : v.t1);
    size_t nChars = text.size();
    if (v.t1Lo < v.t1Hi) {
        const std::string hi = std::to_string(v.t1Hi);
        text += "\u2013" + hi;
        nChars += 1 + hi.size();
    }
    return text + std::string(nChars < 9 ? 9 - nChars : 0, ' ');
}

}  // namespace

// Checked in order: a colour mistake, then a swap or flip fault, then the lowest plane's PSNR
// against kIdentifiedDb.
std::string Resemblance(const FrameVerdict& v) {
    if (!v.colourMistake.empty()) return "a colour conversion: " + v.colourMistake;
    if (v.faults & (kFaultSwapped | kFaultFlipped)) return "the faults named";
    const double low = v.planes.LowestPsnr();
    if (low >= kIdentifiedDb) return "lossy coding or a conversion through Y'CbCr";
    return "resampling, cropping or another picture";
}

std::string FormatVerdict(uint32_t nIndex, const FrameVerdict& v, int32_t nWidth, double lossyThreshold) {
    char sz[160];
    snprintf(sz, sizeof sz, "frame %4u  ", nIndex);
    std::string line = sz;
    // Frames that have only a closest painting, and unknown frames, return early: their lines
    // carry no fault parts and no difference.
    if (v.kind == FrameKind::kPlasma && v.bClosestOnly) {
        snprintf(sz, sizeof sz, "%s: the closest painting, d %d T1 %d, scores ", Words(Remark::kNotExact), v.d, v.t1);
        return line + sz + FormatPlanePsnr(v.planes) + "; it looks like " + Resemblance(v) + "; without --exact it is judged per plane";
    }
    if (v.kind == FrameKind::kUnknown && v.bClosestOnly) {
        snprintf(sz, sizeof sz, "%s: the closest painting, d %d T1 %d, scores ", Words(Remark::kUnidentified), v.d, v.t1);
        return line + sz + FormatPlanePsnr(v.planes) + ", far below any codec's loss; it looks like " + Resemblance(v);
    }
    if (v.kind == FrameKind::kUnknown) {
        return line + Words(Remark::kUnidentified) +
               ": its top row and left column fit no plasma frame's waves, and no solid colour starts it";
    }
    if (v.kind == FrameKind::kSolid) {
        line += std::string("solid ") + kSolidNames[v.solidInput];
        // Only in exact mode does a solid frame with differing bytes read "not uniform:".
        if (v.nDiffBytes != 0 && lossyThreshold <= 0) line += " not uniform:";
    } else {
        snprintf(sz, sizeof sz, "d %-7d T1 ", v.d);
        line += sz + FormatTicks(v);
    }
    std::vector<std::string> parts;
    // Each fault bit set adds its detail or its name, in the table's order.
    for (const FaultName& fault : kFaultNames) {
        if (v.faults & fault.bit) parts.push_back(fault.Detail ? fault.Detail(v, nWidth) : fault.pszName);
    }
    if (v.bPlanes && lossyThreshold > 0) {
        PlaneParts(v, lossyThreshold, &parts);
    } else {
        // Difference is told whether faults came first, so that no differing bytes reads
        // "otherwise exact" rather than "exact".
        parts.push_back(Difference(v, nWidth, lossyThreshold, !parts.empty()));
    }
    // The first part follows a space, the rest follow "; ".
    for (size_t i = 0; i < parts.size(); ++i) line += (i ? "; " : " ") + parts[i];
    return line;
}

// The counters between the lowest and highest seen that never appeared, less those the unplaced
// frames between account for. Seen {10, 11, 14} spans 5 counters with 2 missing; with
// nUnplacedBetween 1 that leaves 1. It never drops below 0.
uint64_t VerifyTally::Skipped() const {
    if (seen.empty()) return 0;
    const uint64_t missing = static_cast<uint64_t>(*seen.rbegin() - *seen.begin() + 1) - seen.size();
    return missing > nUnplacedBetween ? missing - nUnplacedBetween : 0;
}

std::string FormatSummary(const VerifyTally& t, int32_t nWidth, int32_t nHeight, bool bLossy) {
    char sz[256];
    // Corrupted means neither good nor left unchecked.
    const uint32_t nBad = t.nFrames - t.nGood - t.nNotChecked;
    snprintf(sz, sizeof sz, "summary: %u frame%s %dx%d: %u %s, %u corrupted", t.nFrames, t.nFrames == 1 ? "" : "s", nWidth,
             nHeight, t.nGood, bLossy ? "above the threshold" : "exact", nBad);
    std::string text = sz;
    if (t.nSolid > 0) text += " (" + std::to_string(t.nSolid) + " solid)";
    // The lossy breakdown is printed only when one of its counts is nonzero.
    if (bLossy && t.nBelow + t.nDamaged + t.nColour > 0) {
        snprintf(sz, sizeof sz, " (%u %s, %u %s, %u %s)", t.nBelow, Counted(Remark::kBelow), t.nDamaged, Counted(Remark::kDamaged),
                 t.nColour, Counted(Remark::kColours));
        text += sz;
    }
    if (!t.seen.empty()) {
        snprintf(sz, sizeof sz, "; counters %lld to %lld: %llu %s, %u %s, %u %s", static_cast<long long>(*t.seen.begin()),
                 static_cast<long long>(*t.seen.rbegin()), static_cast<unsigned long long>(t.Skipped()), Counted(Remark::kSkipped),
                 t.nRepeated, Counted(Remark::kRepeated), t.nOutOfOrder, Counted(Remark::kOutOfOrder));
        text += sz;
    }
    if (t.nAmbiguous + t.nUnidentified + t.nNotExact > 0) {
        snprintf(sz, sizeof sz, "; not placed in the sequence: %u %s, %u %s", t.nAmbiguous, Counted(Remark::kAmbiguous), t.nUnidentified,
                 Counted(Remark::kUnidentified));
        text += sz;
        // The not-exact count is appended only when nonzero, after the other two.
        if (t.nNotExact > 0) text += ", " + std::to_string(t.nNotExact) + " " + Counted(Remark::kNotExact);
    }
    if (t.bMixed && t.nPerPlane > 0) {
        // Frames judged byte-exact: those neither judged per plane nor left unchecked.
        const uint32_t nExact = t.nFrames - t.nPerPlane - t.nNotChecked;
        text += "; a lossy recording: " + std::to_string(nExact) + " of " + std::to_string(t.nFrames) + " frames byte-exact, the others judged per plane";
    }
    if (t.nNotChecked > 0) text += "; " + std::to_string(t.nNotChecked) + " not checked (judging fell behind the frames)";
    if (t.nRetaken > 0) text += "; tracking taken up again " + std::to_string(t.nRetaken) + " time" + (t.nRetaken > 1 ? "s" : "");
    // A lossy run with Y-plane scores prints the score per plane; otherwise the PSNR comes from
    // the error summed over all bytes, "infinite" when there is none.
    if (bLossy && t.planes.count[kPlaneY] > 0) {
        text += "; " + FormatPlanePsnr(t.planes);
    } else if (t.totalBytes > 0) {
        const double psnr = Psnr(t.totalSse, t.totalBytes);
        if (isinf(psnr)) {
            text += "; PSNR infinite";
        } else {
            snprintf(sz, sizeof sz, "; PSNR %.1f dB", psnr);
            text += sz;
        }
    }
    return text;
}

std::string FormatFaultCounts(const VerifyTally& t) {
    std::string text;
    // Walks the table so the faults print in the list's order; a fault missing from the tally is
    // skipped.
    for (const FaultName& fault : kFaultNames) {
        const auto it = t.faults.find(fault.bit);
        if (it == t.faults.end()) continue;
        const VerifyTally::FaultCount& count = it->second;
        text += (text.empty() ? "faults: " : "; ") + std::string(fault.pszName) + " in " + std::to_string(count.nFrames) +
                " frame" + (count.nFrames == 1 ? "" : "s") + " from frame " + std::to_string(count.nFirst);
    }
    return text;
}

std::string FormatColourLine(const ColourDiagnosis& d) {
    if (!d.bFitted) return "colours: too few samples to fit";
    char sz[160];
    std::string text = "colours over the run: recorded = " + FormatTransform(d.fitted) + " of painted; ";
    if (!d.mistake.empty()) {
        snprintf(sz, sizeof sz, "%s (RGB %.1f dB as recorded, %.1f once undone)", d.mistake.c_str(), d.psnrAsRecorded,
                 d.psnrMistake);
    } else {
        // Reports how much a free fit gains over the colours as recorded.
        snprintf(sz, sizeof sz, "no usual mistake explains them (a free fit gains %.1f dB): coding loss",
                 d.psnrFitted - d.psnrAsRecorded);
    }
    return text + sz;
}

namespace {

// "rows 0-29 and 210-239 flat black": the bars, named by their lines.
std::string BarsText(const Geometry& g, int32_t nWidth, int32_t nHeight) {
    // The bars are named by their lines: a top bar of 30 in a height of 240 gives "0-29", a bottom
    // bar of 30 gives "210-239". Rows come before columns, joined by " and ".
    std::vector<std::string> rows, columns;
    if (g.top > 0) rows.push_back("0-" + std::to_string(g.top - 1));
    if (g.bottom > 0) rows.push_back(std::to_string(nHeight - g.bottom) + "-" + std::to_string(nHeight - 1));
    if (g.left > 0) columns.push_back("0-" + std::to_string(g.left - 1));
    if (g.right > 0) columns.push_back(std::to_string(nWidth - g.right) + "-" + std::to_string(nWidth - 1));
    std::string text;
    for (const auto& part : {std::make_pair("rows ", rows), std::make_pair("columns ", columns)}) {
        if (part.second.empty()) continue;
        text += (text.empty() ? "" : " and ") + std::string(part.first) + part.second[0];
        if (part.second.size() > 1) text += " and " + part.second[1];
    }
    const uint8_t* c = g.barColour;  // blue, green, red
    char sz[64];
    // All three channels at or under 24 count as black, all at or over 232 as white. Any other
    // colour prints its bytes as R, G, B, reversing their stored order.
    if (std::max({c[0], c[1], c[2]}) <= 24) {
        snprintf(sz, sizeof sz, " flat black");
    } else if (std::min({c[0], c[1], c[2]}) >= 232) {
        snprintf(sz, sizeof sz, " flat white");
    } else {
        snprintf(sz, sizeof sz, " flat colour (R %d, G %d, B %d)", c[2], c[1], c[0]);
    }
    return text + sz;
}

}  // namespace

std::string FormatGeometryLine(const Geometry& g, int32_t nWidth, int32_t nHeight) {
    // The width and height of the picture left between the bars.
    const int32_t w = nWidth - g.left - g.right, h = nHeight - g.top - g.bottom;
    std::string text = "geometry: the frames look ";
    std::string picture = "like the plasma";
    if (g.Bars()) {
        // Bars on both axes read "boxed in", on rows alone "letterboxed", on columns alone
        // "pillarboxed".
        const bool bRows = g.top + g.bottom > 0, bColumns = g.left + g.right > 0;
        text += std::string(bRows && bColumns ? "boxed in" : bRows ? "letterboxed" : "pillarboxed") + ": " +
                BarsText(g, nWidth, nHeight) + "; ";
        picture = "the picture between is the plasma";
    }
    if (g.Scaled()) {
        char sz[200];
        // The source size is the shown size divided by the scale: w 640 at scale 2.00 gives a
        // picture of about 320 across.
        snprintf(sz, sizeof sz, " scaled by about %.2f across and %.2f down (a picture of about %dx%d shown at %dx%d)", g.scaleX, g.scaleY,
                 static_cast<int>(lround(w / g.scaleX)), static_cast<int>(lround(h / g.scaleY)), w, h);
        picture += sz;
    } else {
        picture += ", not scaled";
    }
    text += picture;
    if (g.bOffCorner) text += "; its first pixel is not the painting's first: cropped elsewhere than at the top left";
    return text;
}

}  // namespace tcap_host
