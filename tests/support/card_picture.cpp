// card_picture.cpp - the expected client area, from the card picture.
#include "support/card_picture.h"

namespace testsupport {

Image ExpectedClient(int w, int h)
{
    Image img(w, h, kWindow);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            img.At(x, y) = zantbug::ExpectedClientColour(x, y);
    return img;
}

}  // namespace testsupport
