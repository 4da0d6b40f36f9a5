// image.h - RGB images for exact pixel tests: PNG in and out, comparison
// that leaves NAME.out.png and NAME.diff.png behind on a mismatch.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/picture.h"

namespace testsupport {

bool ReadPng(const std::string &path, Image *out);
bool WritePng(const std::string &path, const Image &img);

// Where a test may write files: TEST_OUTPUT_DIR/<name>.
std::string OutputPath(const std::string &name);

// Exact comparison. On a mismatch writes <name>.out.png (actual) and
// <name>.diff.png (differing pixels in magenta) to the output folder and
// reports the first differing pixel and the count.
::testing::AssertionResult ImagesEqual(const std::string &name, const Image &expected, const Image &actual);

}  // namespace testsupport
