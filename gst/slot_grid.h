// The times of a capture source's frames: a grid of slots, one frame period
// each, from the running time of the stream's first frame. A frame read in
// time takes the next slot; a source that has fallen too far behind skips
// the slots it missed, whole, and says how many; a new rate starts a new grid
// where the last slot ended, so that running time goes on without a jump.
// Offsets count slots from the start of the stream.
#ifndef TCAP_GST_SLOT_GRID_H
#define TCAP_GST_SLOT_GRID_H

#include <gst/gst.h>

namespace tcap_gst {

class SlotGrid {
public:
    // Begins the stream: no slot taken, the grid's origin set by the first Choose.
    void Reset() { *this = SlotGrid(); }

    // A new frame rate from the next slot on (the first rate, or a change).
    void SetRate(int nRateN, int nRateD);

    // The slot for the frame to be read when the running time is `now`:
    // the next one, unless `now` is `window` or more past its start, when it
    // is the slot that `now` falls in (never, for a window of
    // GST_CLOCK_TIME_NONE). The first call puts slot 0 at `now`.
    // *pLost: how many slots that one skips.
    guint64 Choose(GstClockTime now, GstClockTime window, guint64* pLost);

    // The frame of slot n was delivered: the next slot is the one after. (A
    // frame whose wait was cut short by a flush leaves its slot to be chosen
    // again.)
    void Delivered(guint64 nSlot) { nNext_ = nSlot + 1; }

    // Slot n's start (the buffer's running time) and length.
    GstClockTime Start(guint64 nSlot) const;
    GstClockTime Length(guint64 nSlot) const { return Start(nSlot + 1) - Start(nSlot); }

    // The offset of slot n from the stream's first slot.
    guint64 Offset(guint64 nSlot) const { return nFirstOffset_ + nSlot; }

    GstClockTime Period() const { return Length(0); }

private:
    bool bStarted_ = false;
    GstClockTime origin_ = 0;   // running time of slot 0
    guint64 nNext_ = 0;         // the slot after the last one taken
    guint64 nFirstOffset_ = 0;  // the stream's offset of slot 0
    int nRateN_ = 1;
    int nRateD_ = 1;
};

}  // namespace tcap_gst

#endif  // TCAP_GST_SLOT_GRID_H
