// The little-endian field helpers live with the engine foundation.
#pragma once

#include "engine/foundation/little_endian.h"
