#include "event/pictures.h"

namespace yulden {

// ---- The tree scene ----



// ---- The morning's presents ----



}  // namespace yulden
