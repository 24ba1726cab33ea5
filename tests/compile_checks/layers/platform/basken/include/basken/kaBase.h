// A public header of the engine core.
