// The public header of the post effects' engine extension.
#include <ppfx/PfxApi.h>
