/* Stands for the Direct3D driver header that winddi.h includes and
 * mingw-w64-common does not carry; the probe needs nothing of it. */
#pragma once
