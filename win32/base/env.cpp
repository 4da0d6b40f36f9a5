// env.cpp - switches from the environment.
#include "base/env.h"

#include <cstdlib>
#include <cstring>

namespace w32 {

bool EnvSwitch(const char *name)
{
    const char *v = std::getenv(name);
    return v != nullptr && *v != 0 && std::strcmp(v, "0") != 0;
}

}  // namespace w32
