#include "slot_grid.h"

namespace tcap_gst {

void SlotGrid::SetRate(int nRateN, int nRateD) {
    if (bStarted_) {
        // The new grid starts where the next slot of the old one would have.
        origin_ = Start(nNext_);
        nFirstOffset_ += nNext_;
        nNext_ = 0;
    }
    nRateN_ = nRateN;
    nRateD_ = nRateD;
}

GstClockTime SlotGrid::Start(guint64 nSlot) const {
    return origin_ + gst_util_uint64_scale(nSlot, static_cast<guint64>(nRateD_) * GST_SECOND,
                                           static_cast<guint64>(nRateN_));
}

guint64 SlotGrid::Choose(GstClockTime now, GstClockTime window, guint64* pLost) {
    *pLost = 0;
    if (!bStarted_) {
        bStarted_ = true;
        origin_ = now;
    }
    guint64 nSlot = nNext_;
    if (GST_CLOCK_TIME_IS_VALID(window) && now >= Start(nNext_) + window) {
        // The slot that `now` falls in: the scaling rounds down, and the
        // slot after may start at `now` exactly.
        nSlot = gst_util_uint64_scale(now - origin_, static_cast<guint64>(nRateN_),
                                      static_cast<guint64>(nRateD_) * GST_SECOND);
        if (Start(nSlot + 1) <= now) ++nSlot;
        *pLost = nSlot - nNext_;
    }
    return nSlot;
}

}  // namespace tcap_gst
