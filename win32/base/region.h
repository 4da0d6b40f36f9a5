// region.h - rectangles and rectangle-list regions, in device pixels.
//
// A Region is a set of disjoint rectangles: what an update region or a clip
// region needs, and nothing of GDI's region objects. Rectangles are
// half-open: right and bottom are outside.
#pragma once

#include <windows.h>

#include <vector>

namespace w32 {

inline bool RectIsEmpty(const RECT &r) { return r.right <= r.left || r.bottom <= r.top; }
RECT RectIntersect(const RECT &a, const RECT &b);

class Region {
public:
    void Add(const RECT &r);
    void Subtract(const RECT &r);
    void Intersect(const RECT &r);
    void Clear() { rects_.clear(); }
    bool IsEmpty() const { return rects_.empty(); }
    RECT Bounds() const;
    long Area() const;
    bool Contains(LONG x, LONG y) const;
    const std::vector<RECT> &Rects() const { return rects_; }

private:
    std::vector<RECT> rects_;
};

}  // namespace w32
