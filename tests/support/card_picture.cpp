// card_picture.cpp - the expected client area, from the card picture.
#include "support/card_picture.h"

namespace testsupport {

Image ExpectedClient(int w, int h)
{
    Image img(w, h, kWindow);
    const MonoPicture &card = CardPicture();
    for (int left : {0, kRightCardX})
        for (int y = 0; y < card.height && y < h; y++)
            for (int x = 0; x < card.width && left + x < w; x++)
                img.At(left + x, y) = card.Black(x, y) ? kInk : kFace;
    return img;
}

}  // namespace testsupport
