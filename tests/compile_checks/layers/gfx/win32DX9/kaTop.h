// The Direct3D 9 back end.
