// A public header of the graphics core.
