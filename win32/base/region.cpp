// region.cpp - rectangle arithmetic for update and clip regions.
#include "region.h"

#include <algorithm>

namespace w32 {

// Keeps a region as a list of rectangles that do not overlap, by cutting rectangles against one
// another. Add cuts the new rectangle by each stored one and appends what is left, while Subtract
// cuts the stored ones by the given one. Since no pixel is held twice, Area can simply sum.
RECT RectIntersect(const RECT &a, const RECT &b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (RectIsEmpty(r))
        return RECT{0, 0, 0, 0};
    return r;
}

// The bounding box; empty inputs ignored.
static RECT RectUnion(const RECT &a, const RECT &b)
{
    if (RectIsEmpty(a))
        return RectIsEmpty(b) ? RECT{0, 0, 0, 0} : b;
    if (RectIsEmpty(b))
        return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// Append the parts of `r` outside `cut` (at most four bands) to `out`.
static void AppendDifference(const RECT &r, const RECT &cut, std::vector<RECT> &out)
{
    RECT c = RectIntersect(r, cut);
    if (RectIsEmpty(c)) {
        out.push_back(r);
        return;
    }
    // The top and bottom bands take the full width and the side bands only the height of the cut,
    // so the pieces never overlap. Cutting 2,2,4,4 out of 0,0,10,10 leaves 0,0,10,2, then
    // 0,4,10,10, then 0,2,2,4 and 4,2,10,4.
    if (r.top < c.top)
        out.push_back(RECT{r.left, r.top, r.right, c.top});
    if (c.bottom < r.bottom)
        out.push_back(RECT{r.left, c.bottom, r.right, r.bottom});
    if (r.left < c.left)
        out.push_back(RECT{r.left, c.top, c.left, c.bottom});
    if (c.right < r.right)
        out.push_back(RECT{c.right, c.top, r.right, c.bottom});
}

void Region::Add(const RECT &r)
{
    if (RectIsEmpty(r))
        return;
    // Keep the rectangles disjoint: add only what is not covered yet.
    std::vector<RECT> pieces{r};
    for (const RECT &have : rects_) {
        std::vector<RECT> next;
        for (const RECT &p : pieces)
            AppendDifference(p, have, next);
        pieces.swap(next);
        // Nothing left means r was already covered, and rects_ stays untouched.
        if (pieces.empty())
            return;
    }
    rects_.insert(rects_.end(), pieces.begin(), pieces.end());
}

void Region::Subtract(const RECT &r)
{
    if (RectIsEmpty(r))
        return;
    std::vector<RECT> next;
    for (const RECT &have : rects_)
        AppendDifference(have, r, next);
    rects_.swap(next);
}

// Unlike in Add and Subtract, an empty r is no early exit here: it leaves the region empty.
void Region::Intersect(const RECT &r)
{
    std::vector<RECT> next;
    for (const RECT &have : rects_) {
        RECT c = RectIntersect(have, r);
        if (!RectIsEmpty(c))
            next.push_back(c);
    }
    rects_.swap(next);
}

RECT Region::Bounds() const
{
    // RectUnion ignores this empty start, so the box is not stretched to the origin.
    RECT b{0, 0, 0, 0};
    for (const RECT &r : rects_)
        b = RectUnion(b, r);
    return b;
}

long Region::Area() const
{
    long a = 0;
    for (const RECT &r : rects_)
        a += long(r.right - r.left) * (r.bottom - r.top);
    return a;
}

bool Region::Contains(LONG x, LONG y) const
{
    for (const RECT &r : rects_)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return true;
    return false;
}

}  // namespace w32
