// The public header of an image reader (its source is in gfx/image).
