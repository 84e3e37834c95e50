#pragma once

// The scenes' pictures and texts held as data: tables that the scenes walk.

#include <array>
#include <string_view>

#include "event/scene.h"

namespace yulden {

// ---- The tree scene ----



// ---- The morning's presents ----



}  // namespace yulden
