// A header of the graphics core.
