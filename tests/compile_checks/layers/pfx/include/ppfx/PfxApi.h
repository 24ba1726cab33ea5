// A public header of the post effects.
