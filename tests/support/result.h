// result.h - the layer's readers' results as the tests read them.
#pragma once

#include <string>
#include <utility>

#include "base/result.h"

namespace testsupport {

// The value a reader gave back, or `failed` with `why` saying why it
// failed (`why` is empty otherwise).
template <class T>
T ValueOr(w32::Result<T> r, T failed, std::string *why)
{
    why->clear();
    if (!r) {
        *why = r.why();
        return failed;
    }
    return std::move(*r);
}

}  // namespace testsupport
