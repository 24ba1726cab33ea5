// An image reader: its public header and the core.
#include "common/kaCoreHeader.h"
#include <kaGfx/kaReader.h>
