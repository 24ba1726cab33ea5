// A header of the Direct3D back end.
