/* Included before every C source of the field library when it is built for
 * Windows: the library clears memory with bzero, which the Windows C library
 * does not have. */
#ifndef CARVEX_GF_COMPLETE_WINDOWS_H
#define CARVEX_GF_COMPLETE_WINDOWS_H
#include <string.h>
#define bzero(destination, bytes) memset((destination), 0, (bytes))
#endif
