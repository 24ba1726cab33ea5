// A public header of a framework layer: the graphics library's public header.
#include <kaGfx/kaCorePublic.h>
