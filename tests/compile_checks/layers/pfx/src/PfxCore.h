// A header of the post effects.
