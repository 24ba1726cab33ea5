// The engine core: its own header.
#include <basken/kaBase.h>
