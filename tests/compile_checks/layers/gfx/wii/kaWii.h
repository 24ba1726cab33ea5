// A header of the Wii back end.
