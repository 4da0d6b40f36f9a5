// env.h - the layer's switches in the environment.
#pragma once

namespace w32 {

// A switch such as W32_HEADLESS_TRACE: on when set to anything but the
// empty string or "0".
bool EnvSwitch(const char *name);

}  // namespace w32
