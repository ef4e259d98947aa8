// Release of ROOT's core library that the stand-in provides: 6.22/06.
#ifndef TORVELIN_ROOT_STANDIN_RVERSION_H
#define TORVELIN_ROOT_STANDIN_RVERSION_H

#define ROOT_RELEASE "6.22/06"
#define ROOT_VERSION(major, minor, patch) \
  (((major) << 16) + ((minor) << 8) + (patch))
#define ROOT_VERSION_CODE ROOT_VERSION(6, 22, 6)

#endif
