// A framework layer: its own header and the engine core.
#include <basken/kaBase.h>
#include <mirrel/kaAttr.h>
