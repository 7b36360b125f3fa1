#pragma once
// The pictures the score shows, by picture item name ("n8", "u4", "r0", "Sh", "S0"...).

#include "platform/toolkit/toolkit.h"

namespace score {

// The picture item of that name; no picture (a null image) for an empty or unknown name.
Picture scorePicture(const QString &name);

} // namespace score
