// Shared Direct3D code.
