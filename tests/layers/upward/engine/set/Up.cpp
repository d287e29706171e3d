// A room that reaches up to the operations: what the layer check refuses.
#include "engine/ops/Verify.h"
