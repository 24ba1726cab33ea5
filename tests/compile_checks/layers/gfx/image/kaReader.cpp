// An image reader.
#include <kaGfx/kaReader.h>
