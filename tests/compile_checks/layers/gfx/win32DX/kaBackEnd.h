// A Direct3D back-end header.
