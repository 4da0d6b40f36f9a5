// verdict_fuzz.cpp - fuzz target: files handed to zantbug-verdict, from the
// PNG and JPEG decoders through finding and judging the cards to the
// sentences, the JSON and the difference picture.
//
// Besides what the sanitizers catch, every input is held to what the tool
// promises (verdict/image_file.h, verdict/verdict.h):
//   - unreadable: no pixels, and a reason;
//   - readable: an image of the size it says, within the limits;
//   - judged: an exit status of 0, 1 or 2, a pass only with both cards
//     monochrome, each card's visible part within 71 x 96 and its mismatch
//     within that part, one JSON object, a difference picture exactly when
//     cards were found.
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "verdict/image_file.h"
#include "verdict/report.h"
#include "verdict/verdict.h"

using namespace zantbug::verdict;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RgbImage img;
    std::string why;
    if (!DecodeImage(data, size, &img, &why)) {
        CHECK(!why.empty());
        CHECK(img.width == 0 && img.rgb.empty());
        return 0;
    }
    CHECK(img.width > 0 && img.height > 0 && img.width <= kMaxImageSide && img.height <= kMaxImageSide);
    CHECK(img.rgb.size() == size_t(img.width) * size_t(img.height) * 3);
    // Judging a large image takes long; its decoding is what is fuzzed then.
    if (size_t(img.width) * size_t(img.height) > (size_t(1) << 20))
        return 0;
    Verdict v = Judge(img);
    int status = ExitStatus(v);
    CHECK(status >= 0 && status <= 2);
    if (v.outcome == Outcome::Pass)
        CHECK(v.left.state == CardState::Monochrome && v.right.state == CardState::Monochrome);
    for (const CardJudgement *c : {&v.left, &v.right}) {
        CHECK(c->visibleWidth >= 0 && c->visibleWidth <= 71 && c->visibleHeight >= 0 && c->visibleHeight <= 96);
        CHECK(c->mismatch >= 0 && c->mismatch <= c->visibleWidth * c->visibleHeight);
    }
    std::string json = VerdictJson(v);
    CHECK(json.front() == '{' && json.back() == '}' && json.find('\n') == std::string::npos);
    CHECK(!VerdictSentence(v).empty());
    RgbImage diff = DiffPicture(img, v);
    CHECK((diff.width > 0) == (v.scale > 0));
    return 0;
}
