// judgement.cpp - the names of the states, and what a verdict makes of
// the exit status.
#include "verdict/judgement.h"

namespace zantbug::verdict {

const char *StateName(CardState s)
{
    switch (s) {
    case CardState::Monochrome: return "monochrome";
    case CardState::Colour: return "colour";
    case CardState::Swapped: return "swapped";
    case CardState::Missing: return "missing";
    case CardState::Other: return "other";
    case CardState::Hidden: return "hidden";
    }
    return "other";
}

int CoverMask::CardPixelsCovered(int cardX, int w, int h) const
{
    int n = 0;
    for (int v = 0; v < h; v++)
        for (int u = 0; u < w; u++)
            n += At(cardX + u, v);
    return n;
}

int ExitStatus(const Verdict &v)
{
    switch (v.outcome) {
    case Outcome::Pass: return 0;
    case Outcome::Fault: return 1;
    case Outcome::NotFound: return 2;
    }
    return 2;
}

}  // namespace zantbug::verdict
