// A public header of the core.
