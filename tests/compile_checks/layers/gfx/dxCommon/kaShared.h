// A header of the code shared by the Direct3D back ends.
